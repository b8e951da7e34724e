#pragma once
// The installation dialogue: drive, computer and GPIB board questions, the
// copy of the distribution tree, and the start-up files.
#include <filesystem>
#include <iosfwd>

#include "install/inst_input.h"

namespace vrx::install {

struct Settings {
    std::filesystem::path drives;  // directory holding one subdirectory per drive
    std::filesystem::path source;  // where "VRX20.ADJ" is found (empty: current directory)
};

// Runs the installation from start to end; returns the program's exit
// status: 0 when installed, 1 on every failure.
[[nodiscard]] int run_install(AnswerReader& in, std::ostream& out, const Settings& settings);

}  // namespace vrx::install
