// The help index and help files: parsing, loading, topics and the viewer's
// fall-backs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "executive/os_env.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_foot.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// The topic limit is 20 characters: "Introduction to Help" just fits, and the 21 of "Twenty-one
// chars xxxx" give too_long. Words after the file name are ignored.
TEST(HelpIndexLine, Parse)
{
    struct Case {
        const char* line;
        IndexParse result;
        const char* topic;
        const char* file;
    } cases[] = {
        {"\"Introduction to Help\"  intro", IndexParse::entry, "Introduction to Help", "intro"},
        {"  \"A\" a extra", IndexParse::entry, "A", "a"},
        {"# comment", IndexParse::skip, "", ""},
        {"   ", IndexParse::skip, "", ""},
        {"", IndexParse::skip, "", ""},
        {"\"Twenty-one chars xxxx\" f", IndexParse::too_long, "", ""},
        {"\"No close quote f", IndexParse::malformed, "", ""},
        {"\"No file\"", IndexParse::malformed, "", ""},
        {"bare words", IndexParse::malformed, "", ""},
    };
    for (const auto& c : cases) {
        IndexLine out;
        EXPECT_EQ(parse_index_line(c.line, &out), c.result) << c.line;
        // The topic and file are compared for entries alone; the empty strings in the other cases
        // are fillers.
        if (c.result == IndexParse::entry) {
            EXPECT_EQ(out.topic, c.topic);
            EXPECT_EQ(out.file, c.file);
        }
    }
}

// The letter is returned in lower case, so #R gives 'r', and 0 marks a line to be shown as text.
// #n, #r and #t take their argument from between quotes, while #g takes a bare word.
TEST(HelpFileLine, Directives)
{
    struct Case {
        const char* line;
        char kind;
        const char* arg;
    } cases[] = {
        {"#n \"Next One\"", 'n', "Next One"},
        {"  #R \"Rel\" trailing", 'r', "Rel"},
        {"#t \"Topic\"", 't', "Topic"},
        {"#k any keywords", 'k', ""},
        {"#g picture.pcx", 'g', "picture.pcx"},
        {"#g", 'g', ""},
        {"#n no quotes", 'n', ""},
        {"plain text", 0, ""},
        {"# 1 not a directive", 0, ""},
        {"#x unknown letter", 0, ""},
    };
    for (const auto& c : cases) {
        // Preset so that the cases expecting an empty argument prove that parse_directive cleared
        // it.
        std::string arg = "unchanged";
        EXPECT_EQ(parse_directive(c.line, &arg), c.kind) << c.line;
        if (c.kind != 0) {
            EXPECT_EQ(arg, c.arg) << c.line;
        }
    }
}

// Joins the runs and drops their highlighting, so that a test can compare the text as it appears
// on the screen.
std::string plain(const std::vector<HelpRun>& runs)
{
    std::string s;
    for (const auto& r : runs)
        s += r.text;
    return s;
}

TEST(HelpFileLine, FormattingCutsTabsAndHighlights)
{
    bool high = false;
    const std::string shown = plain(format_help_line(std::string(90, 'w'), &high));
    // A line over 75 characters keeps its first 75 and gets a $ as the mark of the cut; exactly 75
    // pass unmarked.
    EXPECT_EQ(shown, std::string(75, 'w') + "$");
    EXPECT_EQ(plain(format_help_line(std::string(75, 'w'), &high)), std::string(75, 'w'));

    // Tab stops stand 8 columns apart: after "a" in column 0 the tab fills 7 columns, and at the
    // start of a line it fills 8.
    EXPECT_EQ(plain(format_help_line("a\tb", &high)), "a       b");
    EXPECT_EQ(plain(format_help_line("\tx", &high)), "        x");

    // \H switches highlighting on and off and is not shown itself, so two of them split the line
    // into three runs and leave high false.
    const auto runs = format_help_line("one \\Htwo\\H three", &high);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "one ");
    EXPECT_FALSE(runs[0].high);
    EXPECT_EQ(runs[1].text, "two");
    EXPECT_TRUE(runs[1].high);
    EXPECT_FALSE(high);

    // An open highlight holds on the next line.
    (void)format_help_line("\\Hstart", &high);
    // The flag belongs to the caller and carries the state from line to line, so a new text has to
    // start with it false.
    EXPECT_TRUE(high);
    EXPECT_TRUE(format_help_line("more", &high).front().high);
    high = false;
    EXPECT_EQ(plain(format_help_line("bell\x07", &high)), "bell?");
}

// Gives each test its own small help directory and a known start. The topic list, settings, queued
// keys and run state belong to the whole process, so without the resets one test would leak into
// the next.
class HelpFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test programs that run at the same time out of each other's
        // directory.
        root_ = fs::temp_directory_path() / ("vrx-help-" + std::to_string(getpid()));
        // This is where the settings below lead: drive C under VRXDRIVES is the directory c, and
        // \files on it holds help.
        help_ = root_ / "c" / "files" / "help";
        fs::create_directories(help_);
        setenv("VRXDRIVES", root_.c_str(), 1);
        setenv("VRXDRIVE", "C", 1);
        ctl().files = "\\files";
        help_reset();
        clear_error();
        clear_queued_keys();
        run().run_state = SELECT_DUT;
        write("system.idx",
              "# system topics\n"
              "\"Introduction to Help\" intro\n"
              "\"Second\" second\n");
        write("intro.hlp", "#t \"Introduction to Help\"\n#n \"Second\"\nWelcome.\n");
        write("second.hlp", "#r \"Introduction to Help\"\nPage one.\n");
    }
    // Undoes SetUp, including the run state, which one test changes to RUN_TESTS.
    void TearDown() override
    {
        help_reset();
        ctl().files.clear();
        clear_queued_keys();
        unsetenv("VRXDRIVES");
        unsetenv("VRXDRIVE");
        fs::remove_all(root_);
        run().run_state = SELECT_DUT;
    }
    // Replaces a file of the same name, which lets a test swap SetUp's index for its own. The
    // temporary stream closes at the end of the statement, so the text can be read by the next
    // call.
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(help_ / name, std::ios::binary) << text;
    }
    fs::path root_, help_;
};

TEST_F(HelpFiles, SystemIndexLoadsNewestFirstAndDutIndexReplacesItsPart)
{
    ASSERT_EQ(help_load_index("system"), 0) << current_error_text();
    ASSERT_EQ(help_topics().size(), 2u);
    // Each entry goes in front of those already loaded, so the last line of the index comes first.
    EXPECT_EQ(help_topics()[0].name, "Second");
    EXPECT_EQ(help_topics()[1].name, "Introduction to Help");

    write("VRX24.idx", "\"VRX24 gain\" gain\n\"VRX24 skew\" skew\n");
    write("VRX28.idx", "\"VRX28 gain\" gain28\n");
    ASSERT_EQ(help_load_index("VRX24"), 0) << current_error_text();
    EXPECT_EQ(help_topics().size(), 4u);
    EXPECT_EQ(help_topics()[0].name, "VRX24 skew");
    ASSERT_EQ(help_load_index("VRX28"), 0) << current_error_text();
    // Two system topics and two of VRX24 made four. VRX28 takes the place of the VRX24 pair with
    // its single topic, which leaves three, the system topics still at the end.
    ASSERT_EQ(help_topics().size(), 3u);
    EXPECT_EQ(help_topics()[0].name, "VRX28 gain");
    EXPECT_EQ(help_topics()[2].name, "Introduction to Help");
}

TEST_F(HelpFiles, BrokenIndexesFailWithTheirMessage)
{
    struct Case {
        const char* content;
        const char* message;
    } cases[] = {
        {"\"Twenty-one chars xxxx\" f\n", "HELP ERROR-> TOPIC NAME TOO LONG IN bad.idx FILE."},
        {"\"Escape\" ..\n", "HELP ERROR-> BAD TOPIC LINE IN bad.idx FILE."},
        {"\"Unclosed intro\n", "HELP ERROR-> BAD TOPIC LINE IN bad.idx FILE."},
    };
    ASSERT_EQ(help_load_index("system"), 0);
    for (const auto& c : cases) {
        // The good line comes first so that the failure happens after an entry was read. The count
        // of 2 afterwards shows that it was taken out again and the system topics were kept.
        write("bad.idx", std::string("\"Good\" good\n") + c.content);
        EXPECT_EQ(help_load_index("bad"), -1) << c.content;
        EXPECT_STREQ(current_error_text(), c.message);
        // Nothing of a broken file stays in the list.
        EXPECT_EQ(help_topics().size(), 2u);
    }
    EXPECT_EQ(help_load_index("absent"), -1);
    EXPECT_STREQ(current_error_text(), "HELP ERROR-> CAN'T OPEN absent.idx FILE");
    EXPECT_EQ(help_load_index("../system"), -1);
}

TEST_F(HelpFiles, TopicsMustBeInTheList)
{
    ASSERT_EQ(help_load_index("system"), 0);
    EXPECT_EQ(help_set_topic("Second"), 0);
    EXPECT_EQ(help_current_topic(), "Second");
    EXPECT_EQ(help_set_topic("Nowhere"), -1);
    EXPECT_STREQ(current_error_text(), "HELP ERROR-> TOPIC (Nowhere) IS NOT IN THE TOPIC LIST");
    // A refused topic leaves the one before it current.
    EXPECT_EQ(help_current_topic(), "Second");
}

TEST_F(HelpFiles, HelpCanBeDisabledOnlyWhileATestRuns)
{
    ASSERT_EQ(help_load_index("system"), 0);
    help_disable();
    // SELECT_DUT is not a running test, so the request is refused: help stays on and the reason is
    // recorded as an error.
    EXPECT_TRUE(help_enabled());
    EXPECT_STREQ(current_error_text(), "HELP ERROR -> HELP CAN'T BE DISABLED");

    run().run_state = RUN_TESTS;
    help_disable();
    EXPECT_FALSE(help_enabled());
    EXPECT_EQ(footer_key_code(1), 0);
    // While disabled, switching topics does nothing and is no error.
    EXPECT_EQ(help_set_topic("Nowhere"), 0);
    // Building the footer again must not bring the help key back while help is disabled.
    footer_init();
    EXPECT_EQ(footer_key_code(1), 0);
    help_enable();
    // help_enable puts the key back by itself, with no footer_init after it.
    EXPECT_EQ(footer_key_code(1), FKEY_HELP);
    EXPECT_EQ(footer_key_code(2), FKEY_INTERRUPT);
}

TEST_F(HelpFiles, ViewerFallsBackToTheIntroductionAndRestoresTheTopic)
{
    write("system.idx",
          "\"Introduction to Help\" intro\n\"Second\" second\n\"Empty\" empty\n\"Gone\" gone\n");
    // This file holds directives but no text, which is what makes the viewer fall back.
    write("empty.hlp", "#t \"Empty\"\n#r \"Second\"\n");
    ASSERT_EQ(help_load_index("system"), 0);
    ASSERT_EQ(help_set_topic("Empty"), 0);
    // "ERROR - FILE HAS NO TEXT" and the fall-back notice each take a
    // RETURN; then the introduction is shown, and E leaves.
    queue_keys("\r\rE");
    help_run();
    // The queue serves as the check on the number of pop-ups: a key left over means that the
    // viewer left sooner than the sequence expects.
    EXPECT_FALSE(keys_queued());
    // The viewer ended on the introduction, but the topic set by the caller must be current again.
    EXPECT_EQ(help_current_topic(), "Empty");
    EXPECT_EQ(footer_key_code(1), FKEY_HELP);

    // A topic whose file is missing, then NEXT from the introduction and
    // PREVIOUS back, then leave.
    ASSERT_EQ(help_set_topic("Gone"), 0);
    queue_keys("\r\rNPE");
    help_run();
    EXPECT_FALSE(keys_queued());
    EXPECT_EQ(help_current_topic(), "Gone");
}

TEST_F(HelpFiles, ViewerLeavesWhenTheIntroductionItselfIsBroken)
{
    // "Nowhere" is not in the index, which makes the #n directive invalid. As the introduction is
    // itself the fall-back, the viewer has nothing left to show and leaves without an E.
    write("intro.hlp", "#n \"Nowhere\"\ntext\n");
    ASSERT_EQ(help_load_index("system"), 0);
    ASSERT_EQ(help_set_topic(HELP_INTRO), 0);
    // The invalid directive, then "TOP HELP FILE DOES NOT EXIST".
    queue_keys("\r\r");
    help_run();
    EXPECT_FALSE(keys_queued());
}

TEST_F(HelpFiles, ABreakOutOfAScreenPutsItsTopicBack)
{
    write("system.idx",
          "\"Introduction to Help\" intro\n\"Second\" second\n"
          "\"Display Control Var.\" intro\n\"Looping Criteria\" intro\n");
    ASSERT_EQ(help_load_index("system"), 0) << current_error_text();
    ASSERT_EQ(help_set_topic(HELP_INTRO), 0);
    // Needed for the break keys below to arrive as a BreakSignal.
    accept_breaks(true);
    struct Case {
        const char* what;
        const char* keys;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*screen)();
    } cases[] = {
        {"help viewer after NEXT", "N", [] { help_run(); }},
        {"control variables", "", [] { display_control_variables(); }},
        {"looping criteria of a test list", "3*", [] { (void)select_list({"A", "B", "C"}); }},
    };
    for (const auto& c : cases) {
        queue_keys(c.keys);
        // Queued after the case's own keys, so the break comes from inside the screen those keys
        // lead to. In the first case N has already moved the viewer to "Second", so there is a
        // changed topic to put back.
        queue_key(key::CTRL_C);
        EXPECT_THROW(c.screen(), BreakSignal) << c.what;
        EXPECT_EQ(help_current_topic(), HELP_INTRO) << c.what;
        // Leftover keys or a pending break would disturb the next case.
        clear_queued_keys();
        clear_break();
    }
    // The help key's break shows the help of the screen it was pressed on,
    // and the screens it unwound have their own topics back.
    footer_init();
    key_hook_arm();
    queue_key(key::f(1));
    EXPECT_THROW(display_control_variables(), BreakSignal);
    EXPECT_EQ(help_current_topic(), HELP_INTRO);
    // The two topics differ here: the current one is restored while the screen unwinds, and the
    // break topic remembers where the key was pressed. help_run uses it and then clears it.
    EXPECT_EQ(help_break_topic(), "Display Control Var.");
    help_run();  // no operator: it shows the page and leaves
    EXPECT_EQ(help_break_topic(), "");
    EXPECT_EQ(help_current_topic(), HELP_INTRO);
    clear_queued_keys();
    clear_break();
    key_hook_arm();
    // TearDown does not reset the break setting or the footer, so this test has to do it.
    accept_breaks(false);
    footer_init();
}

TEST_F(HelpFiles, ShippedHelpIsComplete)
{
    // Every topic the station's screens switch to is in the shipped index,
    // and every shipped file displays without a directive error.
    const fs::path shipped = fs::path(VRX_SOURCE_DIR) / "station" / "help";
    // Copied over SetUp's files, so shipped files replace those of the same name.
    for (const auto& entry : fs::directory_iterator(shipped))
        fs::copy_file(entry.path(), help_ / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    ASSERT_EQ(help_load_index("system"), 0) << current_error_text();
    for (const char* topic :
         {"Introduction to Help", "Setting system time", "Selecting DUT type", "Get Serial Number",
          "Select test sequence", "Sequence mode", "Start Partial Seq.", "Select Test List",
          "Looping Criteria", "Interrupt menu", "What to Do Next", "Display Control Var.",
          "Change Control Var."}) {
        EXPECT_EQ(help_set_topic(topic), 0) << topic;
        queue_keys("E");
        help_run();
        EXPECT_FALSE(keys_queued()) << topic << ": a pop-up took the key";
        clear_queued_keys();
    }
    // Each DUT type's own topics display too.
    for (const char* type : {"VRX21", "VRX24", "VRX28", "VRX29"}) {
        // Loading a type's index replaces that of the type before, so each round sees the system
        // topics and its own. The type name must itself be a topic.
        ASSERT_EQ(help_load_index(type), 0) << type << ": " << current_error_text();
        EXPECT_EQ(help_set_topic(type), 0) << type;
        queue_keys("E");
        help_run();
        EXPECT_FALSE(keys_queued()) << type << ": a pop-up took the key";
        clear_queued_keys();
    }
    // No text line is so long that the viewer cuts it.
    for (const auto& entry : fs::directory_iterator(shipped)) {
        if (entry.path().extension() != ".hlp")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        // Kept for the whole file, since a highlight can run over several lines, and started
        // afresh for the next.
        bool high = false;
        for (int n = 1; std::getline(in, line); ++n) {
            const auto runs = format_help_line(line, &high);
            // Depends on format_help_line giving the cut mark a run of its own. A help line whose
            // last run is a lone $ would be reported as well.
            EXPECT_TRUE(runs.empty() || runs.back().text != "$")
                << entry.path().filename().string() << ":" << n << " is cut";
        }
    }
}

}  // namespace
}  // namespace vrx
