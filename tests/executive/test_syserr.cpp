/*
 * Exercises the executive's recorded error, its string and path helpers, the system file search,
 * the file registry and the PC clock check by calling them directly. The recorded error, the
 * registry, the search list in ctl() and the station clock are shared by the whole process, so
 * tests that depend on one clear or set it before they look. The file tests work in a temporary
 * tree that the environment presents as drive C. Failures are mostly checked in pairs: the return
 * value, then the text left in the recorded error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "executive/os_env.h"
#include "executive/syserr.h"
#include "platform/clock.h"
#include "ui/keyboard.h"

using namespace vrx;
namespace fs = std::filesystem;

TEST(RecordedErrors, KeepsAtMost76CharactersAndIsPendingUntilCleared)
{
    clear_error();
    EXPECT_EQ(record_error("%s", std::string(100, 'x').c_str()), -1);
    EXPECT_EQ(std::string(current_error_text()), std::string(76, 'x'));
    EXPECT_TRUE(error_pending());
    clear_error();
    EXPECT_FALSE(error_pending());
    EXPECT_EQ(record_error("CAN'T OPEN %s", "x"), -1);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN x");
}

TEST(RecordedErrors, EachErrorIsShownOnceAndNothingRecordedShowsTheDefault)
{
    clear_error();
    (void)record_error("LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
    // The return value tells the two states apart: 0 when this call took the error, 8 when it had
    // been taken before. The show_system_error() call in between must leave that state alone, or
    // the next call would give 0 again.
    EXPECT_EQ(show_error("T"), 0);  // no screen: drawn nowhere, but taken
    EXPECT_EQ(show_system_error(), -1);
    EXPECT_EQ(show_error("T"), 8);  // shown already, nothing new
    clear_error();
    EXPECT_EQ(show_error("T"), 0);
    EXPECT_STREQ(current_error_text(), "ERROR STRING IS NOT SET");
}

TEST(Strings, UpperCaseSkipWordsAndRevisions)
{
    std::string s = "john q public 1";
    to_upper(s);
    EXPECT_EQ(s, "JOHN Q PUBLIC 1");
    EXPECT_STREQ(skip_words("  one two  three", 2), "three");
    // Running out of words gives an empty string and not null; EXPECT_STREQ would fail on null.
    EXPECT_STREQ(skip_words("one", 3), "");

    // A revision needs the Revision keyword between two dollar signs, otherwise there is none. The
    // keyword without a number counts as 0.0, and a lone major number gets a minor of 0, so 7
    // becomes 7.0.
    struct Case {
        const char* text;
        std::optional<std::string> revision;
    } cases[] = {
        {"$Revision: 1.7 $", "1.7"},
        {"$Revision$", "0.0"},
        {"no dollar here", std::nullopt},
        {"$only one", std::nullopt},
        {"$Id: x $", std::nullopt},
        {"xx $Revision: 12.345 $ yy", "12.345"},
        {"$Revision:3.1$", "3.1"},
        {"$Revision: 7 $", "7.0"},
        // Too long for an int: held at the limit, not wrapped round.
        {"$Revision: 4294967297.2 $", "2147483647.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_revision(c.text), c.revision) << c.text;
}

TEST(Paths, MakePathJoinsInDosForm)
{
    // Exactly one backslash joins the parts whether or not they bring their own, and an empty sub
    // adds none. A name starting with "./" or "/" drops both root and sub, so "./x.seq" under help
    // gives ".\x.seq".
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

namespace {

// A DOS path such as \vorevud\a is looked up here as root/c/vorevud/a. The process id in the
// directory name keeps test processes running at the same time out of each other's trees.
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
        // A search list left by an earlier test would be looked in first and change which file is
        // found.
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
    void put(const fs::path& rel, const std::string& text) { std::ofstream(root / "c" / rel) << text; }
    // The newline stays in the result, so expected strings end in \n. A null stream gives "",
    // which lets a failed open show up as a plain mismatch.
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

// Each stage adds a file in a place searched earlier and leaves the former ones there, so only the
// order can change the answer: the ctl().files directory, then the DUT's, then control. The path
// reported spells the name as asked for, even when the file on disk is vrx24.con.
TEST_F(StationRoot, SystemFilesAreSearchedInOrderWithoutRegardToCase)
{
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
    // In the message this long name is cut to its last component with the leading slash.
    const std::string longname = "/a/very/long/directory/name/that/goes/on/and/on/file-name.txt";
    EXPECT_EQ(open_system_file(longname, nullptr, "", &path, "r"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN /file-name.txt ");
}

TEST_F(StationRoot, ADutNameThatWouldLeaveTheRootOpensNothing)
{
    // The file exists in control, where a good DUT name would fall through to it. A null result
    // therefore shows that the bad name ends the search and is not merely skipped.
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
    // The registry no longer holds this pointer, so the second close is refused with an error.
    EXPECT_EQ(VEXACLOSE(f[1]), -1);
    EXPECT_STREQ(current_error_text(), "VEXACLOSE: INVALID FILE POINTER");
    // The close above freed a slot, so this refusal comes from the mode and not from a full
    // registry; "rb" then takes the slot.
    EXPECT_EQ(registry_open("\\vorevud\\a", "rt"), nullptr);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN \\vorevud\\a : INVALID MODE SPECIFIED");
    EXPECT_NE(registry_open("\\vorevud\\a", "rb"), nullptr);
    EXPECT_EQ(close_all_files(), 0);
    EXPECT_EQ(registry_open_count(), 0);
}

TEST(ClockCheck, AnAnswerTooLongForItsFieldIsRefusedNotWrappedRound)
{
    set_station_clock(std::make_unique<VirtualClock>(std::time_t{1772442000}, false, 10));
    const std::time_t before = station_clock().time_of_day();
    reset_clock_check();
    // F7's code, a month that wraps round to 1 in 32 bits, then no change
    // and RETURN to go on.
    queue_keys("D4294967297/15/1997\r\r\r");
    check_pc_clock();
    // An empty queue shows that every typed key was consumed, including those meant for the
    // questions after the refused date.
    EXPECT_FALSE(keys_queued());
    std::tm tm_before{}, tm_after{};
    const std::time_t after = station_clock().time_of_day();
    localtime_r(&before, &tm_before);
    localtime_r(&after, &tm_after);
    // Had the month wrapped, the clock would now stand in January 1997, with tm_year 97 and tm_mon
    // 0.
    EXPECT_EQ(tm_after.tm_year, tm_before.tm_year);
    EXPECT_EQ(tm_after.tm_mon, tm_before.tm_mon);

    // A date as typed is still taken.
    reset_clock_check();
    queue_keys("D2/28/1997\r\r");
    check_pc_clock();
    const std::time_t set = station_clock().time_of_day();
    std::tm tm_set{};
    localtime_r(&set, &tm_set);
    // tm_year counts from 1900 and tm_mon from 0, so 2/28/1997 reads back as 97, 1 and 28.
    EXPECT_EQ(tm_set.tm_year, 97);
    EXPECT_EQ(tm_set.tm_mon, 1);
    EXPECT_EQ(tm_set.tm_mday, 28);
    reset_clock_check();
}

// The date check looks at each field by itself: day 30 passes even for February, while day 32 and
// month 13 fail.
TEST(ClockCheckRules, DatesAndTimesAcceptedAsTyped)
{
    EXPECT_TRUE(valid_clock_date(2, 30, 1997));  // handed to the system as typed
    EXPECT_FALSE(valid_clock_date(13, 1, 1997));
    EXPECT_FALSE(valid_clock_date(1, 1, 1979));
    EXPECT_FALSE(valid_clock_date(1, 32, 2000));
    EXPECT_TRUE(valid_clock_time(23, 59, 59));
    EXPECT_FALSE(valid_clock_time(24, 0, 0));
    EXPECT_FALSE(valid_clock_time(0, 60, 0));
}
