/*
 * Checks how DOS style names become host paths and how they are built and vetted. Drives are
 * directories below the one named by VRXDRIVES, and VRXDRIVE gives the drive for a path without a
 * letter. The fixture makes a small tree in mixed case and sets both variables, since the lookup
 * must find files however their names are spelled.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dospath.h"
#include "platform/error.h"

using namespace vrx;
namespace fs = std::filesystem;

namespace {

struct DrivesTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        // The process number keeps test programs running at the same time apart; a tree left under
        // the same number is removed first.
        root = fs::temp_directory_path() / ("vrx-dospath-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "VorEvud" / "VRX24");
        fs::create_directories(root / "d");
        std::ofstream(root / "c" / "VorEvud" / "VRX24" / "Vrx24.con") << "x";
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "c", 1);
    }
    void TearDown() override
    {
        fs::remove_all(root);
        unsetenv("VRXDRIVES");
        unsetenv("VRXDRIVE");
    }
};

}  // namespace

TEST_F(DrivesTest, MapsDrivesRootsAndRelativePaths)
{
    // Parts that exist take the spelling on disk, so VRX24.CON becomes Vrx24.con; parts that do
    // not, such as the file on drive d, keep the spelling asked for. Relative names get no drive,
    // only forward slashes.
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"\\vorevud\\VRX24\\VRX24.CON", (root / "c/VorEvud/VRX24/Vrx24.con").string()},
        {"d:\\VRX28\\B010123.DLF", (root / "d/VRX28/B010123.DLF").string()},
        {"D:\\", (root / "d").string()},
        {".\\tempdata", "./tempdata"},
        {"vexa.seq", "vexa.seq"},
        {"/etc/hostname", "/etc/hostname"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_path(c.dos), c.host) << c.dos;
    EXPECT_TRUE(dos_exists("\\VOREVUD\\vrx24\\vrx24.CON"));
    EXPECT_FALSE(dos_exists("\\vorevud\\VRX28\\VRX28.CON"));
}

TEST_F(DrivesTest, DefaultDriveIsC)
{
    unsetenv("VRXDRIVE");
    EXPECT_EQ(current_drive(), 'C');
    // A value that is no letter counts as none, and C is used.
    setenv("VRXDRIVE", "1", 1);
    EXPECT_EQ(current_drive(), 'C');
}

TEST(PathNames, OutsideNamesThatWouldChangeAPathAreRefused)
{
    // Two dots are refused anywhere, even in "x..y", as are separators, the colon and control
    // characters; blanks and hyphens pass.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"B010123", true}, {"VRX24", true}, {"SN 12-A", true},
        {"", false},       {"..", false},   {"../x", false},
        {"A\\B", false},   {"a/b", false},  {"C:", false},
        {"x..y", false},   {"\x01x", false}, {".", false},
    };
    for (const auto& c : cases) {
        clear_error();
        EXPECT_EQ(check_path_name(c.name, "SERIAL NUMBER"), c.ok ? 0 : -1) << c.name;
        if (!c.ok) {
            // The message names the field as the caller called it.
            EXPECT_TRUE(std::string(current_error_text()).find("SERIAL NUMBER") != std::string::npos);
        }
    }
}

TEST(Paths, MakePathJoinsInDosForm)
{
    // One separator is put between parts whether or not they bring their own, and an empty middle
    // part adds none. A name starting with "./" or "/" ignores root and middle part.
    struct Case {
        const char *root, *sub, *name, *path;
    } cases[] = {
        {"\\vorevud\\", "help", "a.idx", "\\vorevud\\help\\a.idx"},
        {"\\vorevud", "help\\", "a.idx", "\\vorevud\\help\\a.idx"},
        {"\\vorevud\\", "", "g_config", "\\vorevud\\g_config"},
        {"\\vorevud\\", "help", "./x.seq", ".\\x.seq"},
        {"\\vorevud\\", "help", "/abs/x", "\\abs\\x"},
        {"d:/", "VRX28", "B1.DLF", "d:\\VRX28\\B1.DLF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_path(c.root, c.sub, c.name), c.path);
}

