/*
 * Points VRXPRINTER at a file in a scratch directory and asks for the state as that file changes.
 * Order matters: the read-only check needs the file that open_printer created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/printer.h"

using namespace vrx;
namespace fs = std::filesystem;

TEST(Printer, StateFollowsTheTargetItNames)
{
    // The process id keeps simultaneous runs out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("vrx-printer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "lp.txt";
    setenv("VRXPRINTER", target.c_str(), 1);
    EXPECT_EQ(printer_state("lpt1"), PrinterState::on_line);  // can be created
    std::FILE* f = open_printer("lpt1");
    ASSERT_NE(f, nullptr);
    std::fputs("page\n", f);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(target));
    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod(target.c_str(), 0444);
        EXPECT_EQ(printer_state("lpt1"), PrinterState::off_line);
    }
    // The parent directory does not exist, so the file cannot be created.
    setenv("VRXPRINTER", (dir / "missing" / "lp.txt").c_str(), 1);
    EXPECT_EQ(printer_state("lpt1"), PrinterState::unavailable);
    unsetenv("VRXPRINTER");
    fs::remove_all(dir);
}
