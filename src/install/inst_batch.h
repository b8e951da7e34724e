#pragma once
// What the installer leaves in the installed directory to start the station:
// ADJ20.BAT, as on the DOS station, and adj20.sh, its Linux counterpart.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vrx::install {

inline constexpr const char* kSeries = "20";
inline constexpr const char* kInstallDir = "VRX20.ADJ";
inline constexpr const char* kBatchFile = "ADJ20.BAT";
inline constexpr const char* kShellFile = "adj20.sh";
inline constexpr const char* kCtl386Gpib = "SET GPIB0=PC2 1 5 87";

enum class Board { pcii = 1, pciia = 2 };

// "SET GPIB0=PC2A 0 7 2" from the board type, DMA channel, interrupt, switch.
std::string gpib_line(Board board, int dma, int irq, int sw);

// The lines of ADJ20.BAT, without line ends.
std::vector<std::string> batch_lines(const std::string& gpib);

// What adj20.sh needs to know of the installation.
struct ShellSetup {
    std::filesystem::path install_dir;  // host path of the installed directory
    std::filesystem::path drives;       // the VRXDRIVES in force at install time
    char drive;                         // the drive installed on
    std::string gpib;                   // the "SET GPIB0=..." line
};

// The text of adj20.sh: the variables of ADJ20.BAT with host paths, the
// drive mapping, the simulated station when one is installed, then vrxcal,
// then the variables cleared again; its status is vrxcal's.
std::string shell_script(const ShellSetup& s);

// `s` as one word for a POSIX shell, whatever it holds.
std::string sh_quote(const std::string& s);

// Creates or replaces `path` with `text` and gives it `mode`; 0, or -1 with
// `problem` set.
[[nodiscard]] int write_text_file(const std::filesystem::path& path, const std::string& text,
                                  mode_t mode, std::string& problem);

}  // namespace vrx::install
