// The operator interface in an 80 x 25 terminal, screen by screen: the
// frame, boxes, prompts, menus, the adjustment bar and the help viewer, run
// by the screen demo program and read back through the terminal emulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "station_fixture.h"
#include "terminal.h"

namespace vrx::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VRX_BIN_DIR) + "/vrx_uidemo";

class UiScreen : public ::testing::Test {
protected:
    // Starts the demo on one screen; the result file is in the working dir.
    Terminal& start(const std::string& screen, int rows = 25, const char* lang = "C.UTF-8",
                    const char* term = "xterm")
    {
        Options o;
        o.argv = {kDemo, screen, (station_.work() / "result.txt").string()};
        o.env = station_.env();
        o.env.emplace_back("LANG", lang);
        o.env.emplace_back("LC_ALL", lang);
        o.cwd = station_.work().string();
        o.rows = rows;
        o.term = term;
        term_ = std::make_unique<Terminal>(o);
        return *term_;
    }
    // Polls until the cells from (r, c) read `text`.
    bool wait_text_at(int r, int c, const std::string& text)
    {
        for (int tries = 0; tries < 1500; ++tries) {
            if (term_->text_at(r, c, static_cast<int>(text.size())) == text)
                return true;
            (void)term_->wait_for("\x01", 10ms);
        }
        return false;
    }
    std::string result() { return StationFixture::read(station_.work() / "result.txt"); }
    // Ends the program and returns its exit status.
    int finish() { return term_->wait_exit(15s); }

    StationFixture station_;
    std::unique_ptr<Terminal> term_;
};

TEST_F(UiScreen, FrameHeaderAndFooterSitAtTheirPlaces)
{
    Terminal& t = start("frame");
    ASSERT_TRUE(t.wait_for("THE FRAME IS UP")) << t.screen();
    // Header fields: label then value, left window from column 3, right from 41.
    EXPECT_EQ(t.text_at(1, 3, 17), "USER NAME: JOHN Q");
    EXPECT_EQ(t.text_at(2, 3, 35), "DUT NAME : VRX24-A-VERY-LONG-DU ...");
    EXPECT_EQ(t.text_at(3, 3, 11), "SEQUENCE : ");
    EXPECT_EQ(t.text_at(1, 41, 13), "STATION  : PC");
    EXPECT_EQ(t.text_at(2, 41, 18), "SERIAL # : B010101");
    EXPECT_EQ(t.text_at(3, 41, 11), "TEST LIST: ");
    EXPECT_EQ(t.text_at(4, 41, 11), "TEST NAME: ");
    EXPECT_EQ(t.text_at(4, 3, 11), "           ");  // LOOPING stays blank until shown
    // The footer: key names on row 21 at x + 2 of each 10-column block
    // (from column 1), labels below.
    EXPECT_EQ(t.text_at(21, 3, 4), " F1 ");
    EXPECT_EQ(t.text_at(22, 1, 8), "  HELP  ");
    EXPECT_EQ(t.text_at(21, 13, 4), " F2 ");
    EXPECT_EQ(t.text_at(22, 11, 8), " INTER- ");
    EXPECT_EQ(t.text_at(23, 11, 8), "  RUPT  ");
    // The double-line frame.
    EXPECT_EQ(t.text_at(0, 0, 2), "╔═");
    EXPECT_EQ(t.text_at(5, 0, 2), "╠═");
    EXPECT_EQ(t.text_at(20, 79, 1), "╣");
    EXPECT_EQ(t.text_at(24, 0, 1), "╚");
    EXPECT_EQ(t.text_at(12, 0, 1), "║");
    // The box waits on the input line for RETURN.
    EXPECT_TRUE(t.wait_for_row(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.type("x");
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "key 13\n");
}

TEST_F(UiScreen, FrameWithoutUnicodeStillHasLines)
{
    Terminal& t = start("frame", 25, "C");
    ASSERT_TRUE(t.wait_for("THE FRAME IS UP")) << t.screen();
    EXPECT_NE(t.text_at(0, 1, 1), " ") << t.screen();
    EXPECT_NE(t.text_at(5, 40, 1), " ");
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
}

TEST_F(UiScreen, MessageBoxWaitsForReturnOnly)
{
    Terminal& t = start("message");
    ASSERT_TRUE(t.wait_for("FIRST LINE OF THE MESSAGE")) << t.screen();
    EXPECT_TRUE(t.wait_for("SECOND TITLE LINE"));
    t.type("abc ");
    t.key(Key::Down);
    // Still waiting: the message is up and nothing was written.
    EXPECT_TRUE(t.wait_for("PRESS RETURN KEY TO CONTINUE", 1s));
    EXPECT_TRUE(t.running());
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "returned\n");
}

TEST_F(UiScreen, InterruptKeyBreaksIntoAWaitingBox)
{
    Terminal& t = start("message");
    ASSERT_TRUE(t.wait_for("PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.key(Key::F2);
    EXPECT_EQ(finish(), 4);
    EXPECT_EQ(result(), "break interrupt key\n");
}

TEST_F(UiScreen, InterruptKeyInAScrollingPauseLeavesTheWorkAreaStill)
{
    Terminal& t = start("scroll");
    // Paged output stops after its eleventh line.
    ASSERT_TRUE(t.wait_for("SCROLLED LINE 11")) << t.screen();
    ASSERT_TRUE(t.wait_for("PRESS RETURN KEY TO CONTINUE")) << t.screen();
    EXPECT_EQ(t.screen().find("SCROLLED LINE 12"), std::string::npos);
    t.key(Key::F2);
    EXPECT_EQ(finish(), 4);
    EXPECT_EQ(result(), "scrolls no\nbreak interrupt key\n");
}

TEST_F(UiScreen, HangUpEndsTheWaitInsteadOfSpinning)
{
    Terminal& t = start("message");
    ASSERT_TRUE(t.wait_for("PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.close_input();
    const int status = finish();
    EXPECT_NE(status, -1) << "still running after the terminal went away";
    // SIGHUP may end it before it writes; if it wrote, it was the hang-up.
    const std::string r = result();
    if (!r.empty()) {
        EXPECT_EQ(r, "break hangup\n");
    }
}

TEST_F(UiScreen, StringEntryWithEditingKeys)
{
    Terminal& t = start("string");
    ASSERT_TRUE(t.wait_for("INPUT:")) << t.screen();
    t.type("jhon");
    t.key(Key::Backspace);
    t.key(Key::Backspace);
    t.key(Key::Backspace);
    t.type("ohn doe");
    ASSERT_TRUE(t.wait_for_row(19, "INPUT: john doe")) << t.row(19);
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "answer [john doe]\n");
}

TEST_F(UiScreen, StringEntryKeepsControlCharactersForItsCallerAndRefusesOverlongInput)
{
    Terminal& t = start("string");
    ASSERT_TRUE(t.wait_for("INPUT:")) << t.screen();
    // Control characters are kept (echoed as '?') for the caller to refuse;
    // a function key is no character.
    t.send("a\x01\x02");
    ASSERT_TRUE(t.wait_for("INPUT: a??")) << t.screen();
    t.key(Key::F9);
    t.type(std::string(70, 'b'));
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "answer [a\x01\x02" + std::string(57, 'b') + "]\n");
}

TEST_F(UiScreen, NumberEntry)
{
    Terminal& t = start("number");
    ASSERT_TRUE(t.wait_for("ENTER A NUMBER")) << t.screen();
    t.type("-");
    t.key(Key::Enter);  // no digit yet: refused
    t.type("x2.5e40");  // x and the 0 are refused
    ASSERT_TRUE(t.wait_for_row(19, "INPUT: -2.5e4")) << t.row(19);
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "number -25000\n");
}

TEST_F(UiScreen, MenuPickedWithArrowsOnAMonochromeTerminal)
{
    // vt100 has no colours: marked lines are in reverse video. Each prompt
    // discards keys typed ahead, so every arrow waits for the new mark.
    Terminal& t = start("menu", 25, "C.UTF-8", "vt100");
    ASSERT_TRUE(t.wait_for("ENTER SELECTION NUMBER:")) << t.screen();
    // Twelve items: two columns of six from row 1 of the work area.
    EXPECT_EQ(t.text_at(9, 18, 7), "1.ITEM ");
    EXPECT_EQ(t.text_at(14, 18, 7), "6.ITEM ");
    EXPECT_EQ(t.text_at(9, 42, 7), "7.ITEM ");
    auto marked = [&](int row, int col) {
        for (int tries = 0; tries < 300 && !t.is_reverse(row, col); ++tries)
            (void)t.wait_for("\x01", 10ms);
        return t.is_reverse(row, col);
    };
    ASSERT_TRUE(marked(9, 18));
    t.key(Key::Down);
    ASSERT_TRUE(marked(10, 18)) << t.screen();
    EXPECT_FALSE(t.is_reverse(9, 18));
    t.key(Key::Down);
    ASSERT_TRUE(marked(11, 18));
    t.key(Key::Up);
    ASSERT_TRUE(marked(10, 18));
    t.key(Key::Down);
    ASSERT_TRUE(marked(11, 18));
    t.key(Key::Down);
    ASSERT_TRUE(marked(12, 18));
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "index 3\n");
}

TEST_F(UiScreen, MenuPickedByNumber)
{
    Terminal& t = start("menu");
    ASSERT_TRUE(t.wait_for("ENTER SELECTION NUMBER:")) << t.screen();
    t.type("13");  // 13 is no item: the 3 is refused
    ASSERT_TRUE(t.wait_for_row(19, "ENTER SELECTION NUMBER: 1")) << t.row(19);
    t.key(Key::Backspace);
    t.type("11");
    ASSERT_TRUE(t.wait_for_row(19, "ENTER SELECTION NUMBER: 11")) << t.row(19);
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "index 10\n");
}

TEST_F(UiScreen, LongMenuPagesWithSpace)
{
    Terminal& t = start("menu40");
    ASSERT_TRUE(t.wait_for("PRESS SPACE KEY FOR NEXT PAGE")) << t.screen();
    EXPECT_EQ(t.screen().find("31.ITEM 31"), std::string::npos);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("31.ITEM 31")) << t.screen();
    t.type("35");
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "index 34\n");
}

TEST_F(UiScreen, AdjustmentBarMovesBetweenItsLimits)
{
    Terminal& t = start("adjbar");
    ASSERT_TRUE(t.wait_for("FAST")) << t.screen();
    // The bar: rows 3-5 of the work area (screen rows 11-13) from column 7
    // (screen column 8); the marker starts on the centre, column 37.
    ASSERT_TRUE(wait_text_at(12, 38, "*")) << t.screen();
    EXPECT_EQ(t.text_at(12, 8, 3), "---");
    EXPECT_EQ(t.text_at(12, 38, 1), "*");
    EXPECT_EQ(t.text_at(11, 38, 1), "*");
    EXPECT_NE(t.row(14).find("-100"), std::string::npos);
    t.key(Key::F8);  // +10
    ASSERT_TRUE(t.wait_for_row(12, "*")) << t.screen();
    for (int i = 0; i < 5; ++i)
        t.key(Key::F8);  // stops at 60
    t.key(Key::F6);      // -1: 59
    t.key(Key::F7);      // +1: 60
    t.key(Key::F3);      // not a step key: ignored
    // Wait until the marker stands at the right end.
    for (int tries = 0; tries < 100 && t.text_at(12, 68, 1) != "*"; ++tries)
        (void)t.wait_for("never shown", 50ms);
    EXPECT_EQ(t.text_at(12, 68, 1), "*") << t.screen();
    EXPECT_EQ(t.text_at(12, 38, 1), "-");
    for (int i = 0; i < 7; ++i)
        t.key(Key::F5);  // -10 each, stops at 0
    for (int tries = 0; tries < 100 && t.text_at(12, 8, 1) != "*"; ++tries)
        (void)t.wait_for("never shown", 50ms);
    EXPECT_EQ(t.text_at(12, 8, 1), "*") << t.screen();
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    const std::string r = result();
    EXPECT_NE(r.find("pos 40\n"), std::string::npos) << r;
    EXPECT_NE(r.find("pos 59\npos 60\n"), std::string::npos) << r;
    EXPECT_NE(r.find("final 0\n"), std::string::npos) << r;
}

TEST_F(UiScreen, TestListSavedAndRecalledInANewRun)
{
    {
        Terminal& t = start("list");
        ASSERT_TRUE(t.wait_for("ENTER LIST:")) << t.screen();
        t.type("1,3-5");
        t.key(Key::F7);  // SAVE LIST
        ASSERT_TRUE(t.wait_for("LIST SAVED")) << t.screen();
        t.key(Key::Enter);
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(result(), "list 1,3-5\n");
    }
    EXPECT_EQ(StationFixture::read(station_.work() / "vexa.seq"), "1,3-5");
    {
        Terminal& t = start("list");
        ASSERT_TRUE(t.wait_for("ENTER LIST:")) << t.screen();
        t.key(Key::F8);  // RECALL LIST
        ASSERT_TRUE(t.wait_for_row(19, "ENTER LIST: 1,3-5")) << t.row(19);
        t.key(Key::Enter);
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(result(), "list 1,3-5\n");
    }
}

TEST_F(UiScreen, HelpViewerFollowsItsLinksAndLeavesWithF1)
{
    Terminal& t = start("help");
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Introduction to Help")) << t.screen();
    EXPECT_TRUE(t.wait_for("PREVIOUS: none"));
    EXPECT_TRUE(t.wait_for("NEXT: Using Help"));
    ASSERT_TRUE(wait_text_at(21, 73, " F8 ")) << t.screen();  // the footer is drawn last
    EXPECT_EQ(t.text_at(22, 11, 8), "        ");  // no HELP INTRO from the introduction

    t.key(Key::F4);  // NEXT
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Using Help")) << t.screen();
    EXPECT_TRUE(t.wait_for("PREVIOUS: Introduction to Help"));
    EXPECT_TRUE(t.wait_for("THE HELP VIEWER AND ITS KEYS"));

    t.key(Key::F3);  // PREVIOUS
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Introduction to Help")) << t.screen();
    t.key(Key::F7);  // SCROLL DOWN to the second page
    ASSERT_TRUE(t.wait_for("WHAT THE STATION DOES")) << t.screen();
    t.key(Key::F6);
    ASSERT_TRUE(t.wait_for("WELCOME TO THE VRX20")) << t.screen();

    t.key(Key::F5);  // RELATED
    ASSERT_TRUE(t.wait_for("SELECT RELATED TOPIC")) << t.screen();
    ASSERT_TRUE(t.wait_for("Interrupt menu"));
    t.type("3");  // 1 Do Nothing, 2 Using Help, 3 Interrupt menu
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Interrupt menu")) << t.screen();
    EXPECT_TRUE(t.wait_for("AFTER AN INTERRUPT"));

    t.key(Key::F8);  // GO TO TOPIC
    ASSERT_TRUE(t.wait_for("SELECT TOPIC TO BE DISPLAYED")) << t.screen();
    ASSERT_TRUE(t.wait_for("Setting system time")) << t.screen();
    const std::string menu = t.screen();
    const auto at = menu.find(". Setting system time");
    ASSERT_NE(at, std::string::npos) << menu;
    // The item's number is what stands before ". Setting system time".
    auto start_of_number = menu.rfind(' ', at);
    const std::string number = menu.substr(start_of_number + 1, at - start_of_number - 1);
    t.type(number);
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Setting system time")) << t.screen();
    EXPECT_TRUE(t.wait_for("CHECKING THE DATE AND TIME"));

    t.key(Key::F1);  // EXIT HELP
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "left help at Introduction to Help\n");
}

TEST_F(UiScreen, BrokenHelpFileShowsItsMessageAndFallsBack)
{
    const fs::path index = station_.station() / "help" / "system.idx";
    station_.write(index, StationFixture::read(index) + "\"Broken topic\" broken\n");
    station_.write(station_.station() / "help" / "broken.hlp", "#t \"Broken topic\"\n#k only directives\n");
    station_.set_env("UIDEMO_TOPIC", "Broken topic");
    Terminal& t = start("help");
    ASSERT_TRUE(t.wait_for("ERROR - FILE HAS NO TEXT")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("BEEN DEFAULTED TO HELP INTRODUCTION")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("HELP TOPIC: Introduction to Help")) << t.screen();
    t.key(Key::F1);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "left help at Broken topic\n");
}

TEST_F(UiScreen, BrokenHelpIndexShowsItsMessage)
{
    station_.write(station_.station() / "help" / "system.idx",
                   "\"A topic name that is far too long\" intro\n");
    Terminal& t = start("help");
    ASSERT_TRUE(t.wait_for("TOPIC NAME TOO LONG IN system.idx FILE")) << t.screen();
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(result().find("HELP ERROR-> TOPIC NAME TOO LONG"), std::string::npos);
}

TEST_F(UiScreen, OperatorNameIsAskedAndShownInTheHeader)
{
    station_.set_env("OPER", "");
    Terminal& t = start("operator");
    ASSERT_TRUE(t.wait_for("Enter your FIRST and LAST name.")) << t.screen();
    EXPECT_TRUE(t.wait_for("Do not use double quote ( \" ) character."));
    t.type("bad \"name\"");
    ASSERT_TRUE(wait_text_at(19, 2, "INPUT: bad")) << t.screen();
    t.key(Key::Enter);  // refused: asked again, on an empty input line
    ASSERT_TRUE(wait_text_at(19, 2, "INPUT:     ")) << t.screen();
    EXPECT_TRUE(t.wait_for("A NAME IS AT MOST 50 PRINTABLE ASCII CHARACTERS, WITHOUT A DOUBLE QUOTE"))
        << t.screen();
    // A letter outside ASCII is refused the same way, not dropped.
    t.settle();
    t.send("jos\xC3\xA9 q");  // UTF-8, as the keyboard sends an accented letter
    ASSERT_TRUE(wait_text_at(19, 2, "INPUT: jos?? q")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(wait_text_at(19, 2, "INPUT:     ")) << t.screen();
    t.type("john q public");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("NAME TAKEN")) << t.screen();
    EXPECT_EQ(t.text_at(1, 3, 17), "USER NAME: JOHN Q");
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "name [JOHN Q]\n");
}

TEST_F(UiScreen, ControlVariablesScreenShowsTheSettings)
{
    station_.set_env("VEXAFAIL", "restart");
    station_.set_env("VEXATRACE", "gd");
    Terminal& t = start("controls");
    ASSERT_TRUE(t.wait_for("CURRENT VEXA GLOBAL AND ENVIRONMENT VARIABLES")) << t.screen();
    EXPECT_TRUE(t.wait_for("* VEXAFAIL : ABORT")) << t.screen();
    EXPECT_TRUE(t.wait_for("* VEXATRACE: GD"));
    EXPECT_TRUE(t.wait_for("CHG CONT"));
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result(), "returned\n");
}

TEST_F(UiScreen, ColourSettingsReachTheScreen)
{
    // 30: bright text (bold); 136: bright and blink together, reverse video;
    // 300 is out of range and keeps the default (no bold, no reverse).
    station_.set_env("VEXACHARCOLOR", "30");
    station_.set_env("VEXAHIGHCOLOR", "136");
    station_.set_env("VEXAWARNCOLOR", "300");
    Terminal& t = start("frame");
    ASSERT_TRUE(t.wait_for("THE FRAME IS UP")) << t.screen();
    ASSERT_TRUE(wait_text_at(21, 3, " F1 "));
    EXPECT_TRUE(t.is_bold(1, 3));      // header label, ordinary text
    EXPECT_TRUE(t.is_reverse(21, 4));  // key name, highlight
    EXPECT_FALSE(t.is_reverse(1, 3));
    t.key(Key::Enter);
    EXPECT_EQ(finish(), 0);

    station_.set_env("VEXACHARCOLOR", "300");
    station_.set_env("VEXAHIGHCOLOR", "x");
    Terminal& d = start("frame");
    ASSERT_TRUE(d.wait_for("THE FRAME IS UP")) << d.screen();
    ASSERT_TRUE(wait_text_at(21, 3, " F1 "));
    EXPECT_FALSE(d.is_bold(1, 3));
    EXPECT_FALSE(d.is_reverse(21, 4));
    d.key(Key::Enter);
    EXPECT_EQ(finish(), 0);
}

// A 16 x 8 picture, red on the left half and blue on the right.
std::string two_colour_pcx()
{
    std::string f(128, '\0');
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = 15;
    f[10] = 7;
    f[65] = 1;
    f[66] = 16;
    for (int y = 0; y < 8; ++y) {
        f += std::string(8, '\x01');
        f += std::string(8, '\x02');
    }
    f += '\x0c';
    std::string palette(768, '\0');
    palette[3] = '\xff';
    palette[8] = '\xff';
    return f + palette;
}

TEST_F(UiScreen, HelpPictureIsShownAndTheViewerComesBack)
{
    const fs::path help = station_.station() / "help";
    station_.write(help / "system.idx",
                   StationFixture::read(help / "system.idx") + "\"Picture topic\" picture\n");
    station_.write(help / "picture.hlp",
                   "#t \"Picture topic\"\nFRONT PANEL, TEXT PAGE\n#g panel.pcx\n#g absent.pcx\n");
    station_.write(station_.station() / "graphics" / "panel.pcx", two_colour_pcx());
    station_.set_env("UIDEMO_TOPIC", "Picture topic");
    Terminal& t = start("help");
    ASSERT_TRUE(t.wait_for("FRONT PANEL, TEXT PAGE")) << t.screen();
    ASSERT_TRUE(wait_text_at(21, 63, " F7 ")) << t.screen();
    t.key(Key::F7);  // the picture page
    ASSERT_TRUE(t.wait_for("▀▀▀▀")) << t.screen();
    EXPECT_EQ(t.screen().find("HELP TOPIC"), std::string::npos);
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PICTURE: panel.pcx")) << t.screen();
    EXPECT_TRUE(t.wait_for("HELP TOPIC: Picture topic"));
    t.key(Key::F7);  // a picture that is not there
    ASSERT_TRUE(t.wait_for("NOT A VALID .pcx FILE -> absent.pcx")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PICTURE: absent.pcx")) << t.screen();
    t.key(Key::F1);
    EXPECT_EQ(finish(), 0);
}

TEST_F(UiScreen, SmallTerminalGetsAClearMessage)
{
    Terminal& t = start("frame", 24);
    EXPECT_TRUE(t.wait_for("vrxcal needs a terminal of at least 80 columns and 25 rows")) << t.screen();
    // The message is longer than a row: its end wraps onto the next one.
    EXPECT_TRUE(t.wait_for("80 x 24")) << t.screen();
    EXPECT_EQ(finish(), 3);
    EXPECT_EQ(result(), "no screen\n");
}

}  // namespace
}  // namespace vrx::e2e
