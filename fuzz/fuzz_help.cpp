// The help index, help-file, picture and station-name readers: any
// bytes load, are refused with a recorded error, or show their message; the
// viewer (without an operator) never crashes on them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "ui/help.h"
#include "ui/menu_init.h"
#include "ui/os_display_pcx.h"

namespace {

std::filesystem::path help_dir()
{
    static const std::filesystem::path dir = [] {
        const auto root = std::filesystem::temp_directory_path() /
                          ("vrx-fuzz-help-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "c" / "files" / "help");
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "C", 1);
        return root / "c" / "files" / "help";
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Line by line, as index lines, directives and shown text.
    bool high = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        vrx::IndexLine entry;
        (void)vrx::parse_index_line(line, &entry);
        std::string arg;
        (void)vrx::parse_directive(line, &arg);
        (void)vrx::format_help_line(line, &high);
        start = end + 1;
    }

    // As a help picture.
    {
        vrx::PcxImage img;
        (void)vrx::decode_pcx(std::vector<std::uint8_t>(data, data + size), "fuzz.pcx", &img);
    }

    // The same bytes as sysn_cfg.
    if (std::FILE* f = std::tmpfile()) {
        std::fwrite(data, 1, size, f);
        std::rewind(f);
        std::string name;
        vrx::read_station_name(f, 1, name);
        std::fclose(f);
    }

    // As the system index, and as the introduction's help file.
    const auto dir = help_dir();
    vrx::ctl().files = "\\files";
    std::ofstream(dir / "system.idx", std::ios::binary) << text;
    vrx::help_reset();
    (void)vrx::help_load_index("system");
    std::ofstream(dir / "system.idx", std::ios::binary) << "\"Introduction to Help\" intro\n";
    std::ofstream(dir / "intro.hlp", std::ios::binary) << text;
    vrx::help_reset();
    if (vrx::help_load_index("system") == 0 && vrx::help_set_topic(vrx::HELP_INTRO) == 0)
        vrx::help_run();
    return 0;
}
