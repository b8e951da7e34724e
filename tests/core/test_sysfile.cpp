/*
 * Opens station files by their backslash paths and checks which file is found, which path is
 * reported and which error text is left. Each test runs on a freshly made directory tree: the
 * fixture points the two drive variables at it, and empties the shared search setting and the
 * error text first, since they would carry over from test to test. Tests then write files into the
 * tree and change that setting to steer the search, or fill the table of open files to reach its
 * limit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/settings.h"
#include "core/sysfile.h"
#include "platform/error.h"

using namespace vrx;
namespace fs = std::filesystem;

namespace {

struct StationRoot : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vrx-sysfile-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "VRX20.ADJ");
        fs::create_directories(root / "c" / "vorevud" / "VRX24");
        fs::create_directories(root / "c" / "vorevud" / "control");
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "C", 1);
        ctl().files.clear();
        clear_error();
    }
    void TearDown() override
    {
        fs::remove_all(root);
        ctl().files.clear();
        unsetenv("VRXDRIVES");
        unsetenv("VRXDRIVE");
        (void)close_all_files();
    }
    // A path reported as \vorevud\a is root/c/vorevud/a on disk. The directory must be one that
    // SetUp made, as the stream does not create it.
    void put(const fs::path& rel, const std::string& text) { std::ofstream(root / "c" / rel) << text; }
    static std::string first_line(std::FILE* f)
    {
        char buf[80] = {};
        if (!f || !std::fgets(buf, sizeof buf, f))
            return "";
        std::fclose(f);
        return buf;
    }
};

}  // namespace

TEST_F(StationRoot, SystemFilesAreSearchedInOrderWithoutRegardToCase)
{
    // Files are added from the last place searched to the first, so each new one must win over
    // those already there. The name on disk may differ in case, but the path reported keeps the
    // spelling asked for.
    put("vorevud/control/VRX24.CON", "control\n");
    std::string path;
    EXPECT_EQ(first_line(open_system_file("VRX24.CON", "VRX24", "control", &path, "r")), "control\n");
    EXPECT_EQ(path, "\\vorevud\\control\\VRX24.CON");

    put("vorevud/VRX24/vrx24.con", "dut\n");
    EXPECT_EQ(first_line(open_system_file("VRX24.CON", "VRX24", "control", &path, "r")), "dut\n");
    EXPECT_EQ(path, "\\vorevud\\VRX24\\VRX24.CON");

    put("VRX20.ADJ/Vrx24.Con", "files\n");
    ctl().files = "\\VRX20.ADJ";
    EXPECT_EQ(first_line(open_system_file("VRX24.CON", "VRX24", "control", &path, "r")), "files\n");
    EXPECT_EQ(path, "\\VRX20.ADJ\\VRX24.CON");
}

TEST_F(StationRoot, AMissingFileRecordsCantOpenWithTheLastPathTried)
{
    std::string path;
    EXPECT_EQ(open_system_file("g_config", nullptr, "", &path, "r"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN g_config ");
    EXPECT_EQ(path, "\\vorevud\\g_config");
    const std::string longname = "/a/very/long/directory/name/that/goes/on/and/on/file-name.txt";
    EXPECT_EQ(open_system_file(longname, nullptr, "", &path, "r"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN /file-name.txt ");
}

TEST_F(StationRoot, ADutNameThatWouldLeaveTheRootOpensNothing)
{
    // This file lies in the control directory, where the search would find it; a null result
    // therefore comes from the DUT name, not from a missing file.
    put("vorevud/control/x.CON", "x\n");
    for (const char* bad : {"..", "../VRX24", "A\\B", "a/b"}) {
        std::string path;
        clear_error();
        EXPECT_EQ(open_system_file("x.CON", bad, "control", &path, "r"), nullptr) << bad;
        EXPECT_NE(std::string(current_error_text()).find("DUT NAME"), std::string::npos) << bad;
    }
}

TEST_F(StationRoot, RegistryHoldsThreeFilesAndChecksModes)
{
    put("vorevud/a", "a");
    std::FILE* f[3];
    for (auto& slot : f) {
        slot = registry_open("\\vorevud\\a", "r");
        ASSERT_NE(slot, nullptr);
    }
    EXPECT_EQ(registry_open_count(), 3);
    EXPECT_EQ(registry_open("\\vorevud\\a", "r"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN \\vorevud\\a : TOO MANY FILES OPEN");
    EXPECT_EQ(VEXACLOSE(f[1]), 0);
    EXPECT_EQ(VEXACLOSE(f[1]), -1);
    EXPECT_STREQ(current_error_text(), "VEXACLOSE: INVALID FILE POINTER");
    // f[1] has given its slot back, so this refusal is for the mode and not for the limit of
    // three.
    EXPECT_EQ(registry_open("\\vorevud\\a", "rt"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN \\vorevud\\a : INVALID MODE SPECIFIED");
    EXPECT_NE(registry_open("\\vorevud\\a", "rb"), nullptr);
    EXPECT_EQ(close_all_files(), 0);
    EXPECT_EQ(registry_open_count(), 0);
}

