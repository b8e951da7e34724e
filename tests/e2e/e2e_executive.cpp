// The executive as an operator meets it: start-up and the clock check, the
// interrupt key in a menu and in a running test, signals and a terminal that
// goes away.
#include <gtest/gtest.h>

#include <csignal>

#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

// Stand-ins of subsystems this build does not have yet announce themselves in
// system-error boxes at start-up; an operator acknowledges each.
void acknowledge_errors(Terminal& t, const char* until)
{
    const auto end = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < end) {
        if (t.wait_for(until, 300ms))
            return;
        if (t.screen().find("VEXA SYSTEM ERROR") != std::string::npos) {
            t.key(Key::Enter);
            (void)t.wait_gone("VEXA SYSTEM ERROR", 3s);
        }
    }
    FAIL() << "still no '" << until << "':\n" << t.screen();
}

Options vrxcal(const StationFixture& s, const char* program = "vrxcal")
{
    return Options{.argv = {std::string(VRX_BIN_DIR) + "/" + program},
                   .env = s.env(),
                   .cwd = s.work().string()};
}

}  // namespace

TEST(ExecutiveStartUp, ShowsTheClockCheckAndTakesANewDate)
{
    StationFixture station;
    Terminal t(vrxcal(station));
    acknowledge_errors(t, "Verify date/time");
    EXPECT_TRUE(t.wait_for("PC Date:  03/02/2026"));
    EXPECT_TRUE(t.wait_for("PC Time:  09:00:00"));
    EXPECT_NE(t.row(6).find("Verify date/time; Press F7 to reset the date,"), std::string::npos);
    EXPECT_NE(t.screen().find("DATE"), std::string::npos);

    t.key(Key::F7);
    ASSERT_TRUE(t.wait_for("ENTER NEW DATE IN THE FORMAT \"mm/dd/yyyy\"."));
    t.type("13/01/1997");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("NEW DATE IS NOT VALID")) << t.screen();
    // The prompt drops keys typed before it: wait until it is back.
    ASSERT_TRUE(t.wait_for_row(19, "INPUT:"));
    // A day the month does not have is refused too, not moved on to March.
    t.type("2/30/1997");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("NEW DATE IS NOT VALID")) << t.screen();
    ASSERT_TRUE(t.wait_for_row(19, "INPUT:"));
    t.settle();
    EXPECT_EQ(t.screen().find("03/02/1997"), std::string::npos) << t.screen();
    t.type("2/28/1997");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PC Date:  02/28/1997")) << t.screen();

    t.key(Key::F8);
    ASSERT_TRUE(t.wait_for("NOTE: THIS IS A 24 HOUR TIME."));
    t.type("25:00:00");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("NEW TIME IS NOT VALID"));
    ASSERT_TRUE(t.wait_for_row(19, "INPUT:"));
    t.type("13:45:10");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PC Time:  13:45:1")) << t.screen();

    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_gone("Verify date/time"));
    EXPECT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST")) << t.screen();
}

TEST(ExecutiveInterrupt, F2InAMenuOpensTheInterruptMenuAndLeaveEndsCleanly)
{
    StationFixture station;
    Terminal t(vrxcal(station));
    acknowledge_errors(t, "Verify date/time");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST"));
    t.key(Key::F2);
    acknowledge_errors(t, "THESE ARE THE INTERRUPT SELECTIONS");
    // The operator is not asked for a name again, the clock check does not
    // come back: the menu is where the interrupt lands.
    EXPECT_EQ(t.screen().find("Verify date/time"), std::string::npos);
    ASSERT_TRUE(t.wait_for("LEAVE <GOOD BYE>"));
    t.type("4");
    t.key(Key::Enter);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(ExecutiveInterrupt, ATerminalThatGoesAwayEndsTheProgram)
{
    StationFixture station;
    Terminal t(vrxcal(station));
    acknowledge_errors(t, "Verify date/time");
    t.close_input();
    const int status = t.wait_exit(20s);
    EXPECT_NE(status, -1) << "still running after the hang-up";
    EXPECT_EQ(status, 1);
}

TEST(ExecutiveInterrupt, ATerminalThatGoesAwayDuringStartUpEndsTheProgram)
{
    StationFixture station;
    // Without the system's help index start-up shows an error box and goes
    // on; the terminal goes away while that box waits.
    std::filesystem::remove(station.station() / "help" / "system.idx");
    Terminal t(vrxcal(station));
    ASSERT_TRUE(t.wait_for("HELP ERROR-> CAN'T OPEN system.idx FILE")) << t.screen();
    t.close_input();
    const int status = t.wait_exit(20s);
    EXPECT_NE(status, -1) << "still running after the hang-up";
    EXPECT_EQ(status, 1);
}

TEST(ExecutiveInterrupt, TheInterruptKeyBeforeTheReturnPointIsNotTaken)
{
    StationFixture station;
    std::filesystem::remove(station.station() / "help" / "system.idx");
    Terminal t(vrxcal(station));
    ASSERT_TRUE(t.wait_for("HELP ERROR-> CAN'T OPEN system.idx FILE")) << t.screen();
    t.key(Key::F2);
    t.key(Key::Enter);
    acknowledge_errors(t, "Verify date/time");
    EXPECT_EQ(t.screen().find("THESE ARE THE INTERRUPT SELECTIONS"), std::string::npos) << t.screen();
    // Once past the return point the key is taken.
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST")) << t.screen();
    t.key(Key::F2);
    acknowledge_errors(t, "THESE ARE THE INTERRUPT SELECTIONS");
    t.type("4");
    t.key(Key::Enter);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(ExecutiveInterrupt, SigtermInAMenuShowsTheSignalThenTheInterruptMenu)
{
    StationFixture station;
    Terminal t(vrxcal(station));
    acknowledge_errors(t, "Verify date/time");
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST"));
    t.signal(SIGTERM);
    ASSERT_TRUE(t.wait_for("SYSTEM INTERRUPT")) << t.screen();
    ASSERT_TRUE(t.wait_for("SIGNAL NUMBER-> 15"));
    t.key(Key::Enter);
    acknowledge_errors(t, "THESE ARE THE INTERRUPT SELECTIONS");
    EXPECT_TRUE(t.running());
}

TEST(ExecutiveStartUp, ATooSmallTerminalIsToldSo)
{
    StationFixture station;
    Options o = vrxcal(station);
    o.rows = 20;
    o.cols = 70;
    Terminal t(o);
    EXPECT_TRUE(t.wait_for("80 columns and 25 rows")) << t.screen();
    EXPECT_EQ(t.wait_exit(10s), 1);
}

TEST(ExecutiveScreen, AResizeBelow80x25IsToldAndBackAt80x25TheWholeFrameIsDrawnAgain)
{
    StationFixture station;
    Terminal t(vrxcal(station));
    acknowledge_errors(t, "Verify date/time");
    ASSERT_TRUE(t.wait_for("PC Date:  03/02/2026"));
    t.resize(20, 70);
    ASSERT_TRUE(t.wait_for("80 columns and 25 rows")) << t.screen();
    EXPECT_TRUE(t.wait_for("70 x 20")) << t.screen();
    // A key the operator cannot see the answer to is not taken.
    t.key(Key::Enter);
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for("Verify date/time")) << t.screen();
    t.settle();  // the repaint is under way
    EXPECT_EQ(t.screen().find("80 columns and 25 rows"), std::string::npos) << t.screen();
    // The whole frame: header, the clock box, the footer's keys and the
    // border down the right side.
    EXPECT_NE(t.row(1).find("USER NAME: TEST OPERATOR"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("PC Date:  03/02/2026"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(21).find(" F2 "), std::string::npos) << t.screen();
    EXPECT_NE(t.row(22).find("INTER-"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(21).find(" F8 "), std::string::npos) << t.screen();
    for (int r : {0, 5, 12, 20, 24})
        EXPECT_NE(t.text_at(r, 79, 1), " ") << "row " << r << ":\n" << t.screen();
    // And the station goes on as before.
    t.key(Key::Enter);
    EXPECT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST")) << t.screen();
    t.resize(30, 100);  // larger is as good
    t.key(Key::F2);
    acknowledge_errors(t, "THESE ARE THE INTERRUPT SELECTIONS");
    t.type("4");
    t.key(Key::Enter);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(ExecutiveStartUp, ATerminalThatCannotAddressTheCursorIsRefused)
{
    StationFixture station;
    Options o = vrxcal(station);
    o.term = "dumb";
    Terminal t(o);
    EXPECT_TRUE(t.wait_for("can't use the terminal type \"dumb\": it cannot move the cursor")) << t.screen();
    EXPECT_EQ(t.wait_exit(10s), 1);
}
