// DUT-type list, serial-number form, SEQUENCE_LIST, looping field and the
// partial-run list text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/settings.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "platform/error.h"

using namespace vrx;
namespace fs = std::filesystem;

namespace {

// A drive C with a system-file directory \st that VEXAFILES points at.
struct DutlistTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vrx-dutlist-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "st");
        // Together with ctl().files these resolve the list to root/c/st/dutlist: VRXDRIVES is the
        // directory that holds the drives, VRXDRIVE the drive in use.
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "c", 1);
        ctl().files = "\\st";
        clear_error();
        reset_exec_state();
    }
    void TearDown() override
    {
        ctl().files.clear();
        fs::remove_all(root);
        unsetenv("VRXDRIVES");
        unsetenv("VRXDRIVE");
    }
    // Replaces the whole file. Binary mode keeps the line ends of a case as written on any
    // platform.
    void write_dutlist(const std::string& content)
    {
        std::ofstream(root / "c" / "st" / "dutlist", std::ios::binary) << content;
    }
};

}  // namespace

TEST_F(DutlistTest, NamingLinesGiveTheirFirstWord)
{
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"comment, empty line, remark", "# station types\n\nVRX21 remark\nVRX24\n", {"VRX21", "VRX24"}},
        {"indented comment and name", "   # x\n\tVRX28  4 ch\n", {"VRX28"}},
        {"DOS line ends", "# c\r\n\r\nVRX21\r\nVRX29 x\r\n", {"VRX21", "VRX29"}},
        {"no final line end", "VRX24", {"VRX24"}},
        // Only the first 100 characters of a line count: the tail of a long
        // remark must not become a type of its own.
        {"long remark", "VRX21 " + std::string(150, 'r') + " VRX99\nVRX24\n", {"VRX21", "VRX24"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without the types of the previous one, so that count_duts and
        // duts_from_file speak for the file just written.
        reset_exec_state();
        write_dutlist(c.content);
        std::vector<std::string> names;
        ASSERT_EQ(read_dutlist(&names), static_cast<int>(c.names.size())) << current_error_text();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(count_duts(), static_cast<int>(c.names.size()));
        EXPECT_TRUE(duts_from_file());
    }
}

// One bad line fails the whole file: the list comes back empty, without the valid VRX21 read
// before it and without the stale entry. A line of blanks is an error although an empty line is
// skipped, and a name that is .. or holds a slash is refused because it becomes part of file
// names.
TEST_F(DutlistTest, BadLinesFailWithTheirMessage)
{
    struct Case {
        std::string content;
        const char* error;
    };
    const Case cases[] = {
        {"VRX21\n   \nVRX24\n", "VEXA ERROR-> MISSING INSTRUMENT NAME IN DUTLIST FILE (   )"},
        {"VRX21\n..\n", "VEXA ERROR-> DUT NAME (..) CAN'T BE USED IN A FILE NAME"},
        {"x/VRX21 remark\n", "VEXA ERROR-> DUT NAME (x/VRX21) CAN'T BE USED IN A FILE NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_dutlist(c.content);
        std::vector<std::string> names = {"stale"};
        EXPECT_EQ(read_dutlist(&names), -1);
        EXPECT_STREQ(current_error_text(), c.error);
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(DutlistTest, MissingDutlistIsACantOpen)
{
    std::vector<std::string> names;
    EXPECT_EQ(read_dutlist(&names), -1);
    EXPECT_NE(std::string(current_error_text()).find("CAN'T OPEN"), std::string::npos);
}

TEST(SerialNumber, TheHelpStatesTheRuleTheRefusalShows)
{
    // The help file must hold each rule line word for word. If it cannot be opened the text stays
    // empty and each search fails, so a missing file does not pass unnoticed.
    std::ifstream in(std::string(VRX_SOURCE_DIR) + "/station/help/serial.hlp");
    std::stringstream text;
    text << in.rdbuf();
    for (const char* line : SERIAL_NUMBER_RULE)
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

// Each character is one index counted from 0, so "20" with three sequences gives {2, 0} in the
// order typed, and 9 is the highest index that can be named. "012" is refused for its length:
// three digits for two sequences.
TEST(SequenceList, DigitsNameSequencesInOrder)
{
    struct Case {
        const char* text;
        int count;
        int rc;
        std::vector<int> indexes;
        const char* error;
    };
    const Case cases[] = {
        {"1", 2, 0, {1}, nullptr},
        {"20", 3, 0, {2, 0}, nullptr},
        {"", 2, 0, {}, nullptr},
        {"012", 2, -1, {}, "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE > than CONTROL FILE"},
        {"1a", 3, -1, {}, "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST MAY HOLD ONLY DIGITS"},
        {" 1", 3, -1, {}, "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST MAY HOLD ONLY DIGITS"},
        {"5", 2, -1, {}, "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST NAMES NO SEQUENCE 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clear_error();
        // The old entry has to vanish in each case, a refused text included, so that a caller does
        // not go on with indexes of an earlier list.
        std::vector<int> out = {9};
        EXPECT_EQ(parse_sequence_list(c.text, c.count, &out), c.rc);
        EXPECT_EQ(out, c.indexes);
        if (c.error) {
            EXPECT_STREQ(current_error_text(), c.error);
        }
    }
}

// Pass 0 means that no pass is under way and drops the "n OF" part. {1, -1, 0} would leave the
// field empty under default action 0, but with default action 2 its own action differs and the
// full text appears.
TEST(LoopingField, TextFollowsCountActionAndStopOn)
{
    struct Case {
        LoopingCriteria criteria;
        int pass;
        int default_action;
        const char* text;
    };
    const Case cases[] = {
        {{1, -1, 0}, 0, 0, ""},  // the defaults clear the field
        {{1, -1, 2}, 1, 2, ""},
        {{5, -1, 2}, 2, 0, "2 OF 5, ABORT ON FAIL"},
        {{5, -1, 2}, 0, 0, "5, ABORT ON FAIL"},
        {{3, -1, 1}, 1, 0, "1 OF 3"},  // continue names no result
        {{-1, 0, 0}, 0, 0, "INFINITE, ASK ON PASS"},
        {{-1, 0, 0}, 3, 0, "3 OF INF. , ASK ON PASS"},
        {{1, -1, 0}, 1, 2, "1 OF 1, ASK ON FAIL"},  // not the default action
        {{1, 0, 0}, 0, 0, "1, ASK ON PASS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looping_text(c.criteria, c.pass, c.default_action), c.text)
            << c.criteria.loop_count << " " << c.criteria.stop_on << " " << c.criteria.action << " pass "
            << c.pass;
    }
}

// The range ends at the last test of the sequence: starting at 5 of 12 gives "5-12". When the
// first test is also the last, a single number replaces the range.
TEST(PartialRun, ListTextRunsFromTheChosenTest)
{
    EXPECT_EQ(partial_list_text(12, 12), "12");
    EXPECT_EQ(partial_list_text(5, 12), "5-12");
    EXPECT_EQ(partial_list_text(1, 12), "1-12");
    EXPECT_EQ(partial_list_text(1, 1), "1");
}
