// DUT, sequence and mode selection as an operator meets them, from start-up:
// the DUT type menu of the station's dutlist, the serial number, the
// sequence menu and SEQUENCE_LIST, the run mode with its looping criteria,
// the partial start and the test list, the interrupt and end menus, and the
// bad inputs that must lead back to a menu.
//
// Runs go to `vrxcal` where selection and the DUT preparation are what is
// looked at. Where tests must run and wait, the runs use vrx_exec_station,
// vrxcal with the DUT link on the simulated DUT, the DUT preparation and
// calibration start answering success and every test waiting for the
// operator.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "operator_steps.h"
#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

// RETURN for the waiting bench test, once its prompt is up.
void finish_bench_test(Terminal& t)
{
    ASSERT_TRUE(t.wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.key(Key::Enter);
}

std::string twelve_tests_control()
{
    std::string entries, tests;
    for (int i = 1; i <= 12; ++i) {
        entries += (i > 1 ? ", t" : "t") + std::to_string(i) + " = spc";
    }
    return "control ( identify ( version \"$Revision: 3.1 $\" )\n"
           "sequence = ADJ ( " + entries + " )\nsequence = PV ( p1 = spc, p2 = spc )\n"
           "sequence = MQC ( m1 = diags )\n)\n";
}

}  // namespace

TEST(SelectionE2E, TypeMenuSerialNumberAndSequenceMenu)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "# the station's types\n\nVRX21 remark\nVRX24\n");
    s.set_env("OPER", "");
    Terminal t(program(s, "vrxcal"));
    // The operator's name: the first two words, upper-cased, in the header.
    ASSERT_TRUE(reach(t, "Enter your FIRST and LAST name.")) << t.screen();
    answer(t, "INPUT:", "john q public");
    ASSERT_TRUE(t.wait_for("USER NAME: JOHN Q")) << t.screen();
    start_up(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST (DUT)")) << t.screen();
    EXPECT_TRUE(t.wait_for("1.VRX21"));
    EXPECT_TRUE(t.wait_for("2.VRX24"));
    EXPECT_EQ(t.screen().find("3."), std::string::npos) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("DUT NAME : VRX24")) << t.screen();

    // Not the DUT's serial number: confirmed, then kept as typed (the DUT
    // keeps its own), non-standard.
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    answer(t, "INPUT:", "A12");
    ASSERT_TRUE(t.wait_for("Current Serial Number is A12")) << t.screen();
    ASSERT_TRUE(t.wait_for("Is this correct?")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("DUT Serial Number: B010123, User Entered Serial Number: A12")) << t.screen();
    EXPECT_TRUE(t.wait_for("DUT Serial Number and User Entered Serial Number do not match")) << t.screen();
    ASSERT_TRUE(t.wait_for("Do you want to change DUT serial number?")) << t.screen();
    ASSERT_TRUE(t.wait_for_row(19, "Enter choice")) << t.screen();
    t.type("2");  // No
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("SERIAL # : A12")) << t.screen();

    // A non-standard serial number: no automatic choice, the menu.
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    EXPECT_TRUE(t.wait_for("1.ADJ"));
    EXPECT_TRUE(t.wait_for("2.PV"));
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SEQUENCE : PV")) << t.screen();
    // The DUT preparation: the warm-up text, the temperature and (TMODE
    // letter a) the humidity, then the run mode.
    ASSERT_TRUE(t.wait_for("Let the VRX24 warm up for 20 minutes")) << t.screen();
    acknowledge(t);
    ASSERT_TRUE(t.wait_for("PLEASE ENTER THE TEMPERATURE IN DEGREES CENTIGRADE")) << t.screen();
    answer(t, "INPUT:", "23");
    ASSERT_TRUE(t.wait_for("PLEASE ENTER THE RELATIVE HUMIDITY PERCENTAGE")) << t.screen();
    answer(t, "INPUT:", "45");
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE", 30s)) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, OneTypeGoesStraightToTheSerialNumber)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    Terminal t(program(s, "vrxcal"));
    start_up(t);
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    EXPECT_EQ(t.screen().find("PLEASE SELECT DEVICE UNDER TEST"), std::string::npos);
    EXPECT_TRUE(t.wait_for("DUT NAME : VRX24")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, ControlFileErrorLeadsToTheInterruptMenu)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX21\nVRX24\n");
    s.write(s.station() / "VRX21.CON",
            "control ( identify ( version \"$Revision: 1.1 $\" )\nsequence = ADJ ( a = spc b = spc )\n)\n");
    Terminal t(program(s, "vrxcal"));
    start_up(t);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST (DUT)")) << t.screen();
        choose(t, 1);
        // Chosen again, the file is checked again: the same message.
        ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR")) << t.screen();
        EXPECT_TRUE(t.wait_for("CONTROL ERROR-> LINE (2) -  SEQ BLOCK EXPECTED ')' OR ','")) << t.screen();
        acknowledge(t);
        ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
        choose(t, 3);  // BACK UP <TOP MENU>
    }

    // A type whose file opened is not checked again when chosen again: the
    // file going bad on disk in between goes unnoticed until the type changes.
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST (DUT)")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    s.write(s.station() / "VRX24.CON", "garbage\n");
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 3);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST (DUT)")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    EXPECT_EQ(t.screen().find("CONTROL ERROR"), std::string::npos) << t.screen();
}

TEST(SelectionE2E, BadDutlistLineAndBadSequenceListLeadBackToAMenu)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX21\n   \nVRX24\n");
    Terminal t(program(s, "vrxcal"));
    start_up(t);
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR")) << t.screen();
    EXPECT_TRUE(t.wait_for("VEXA ERROR-> MISSING INSTRUMENT NAME IN DUTLIST FILE (   )")) << t.screen();
    acknowledge(t);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();

    StationFixture s2;
    s2.write(s2.station() / "dutlist", "VRX24\n");
    s2.set_env("SEQUENCE_LIST", "1x");
    Terminal t2(program(s2, "vrxcal"));
    start_up(t2);
    enter_dut_serial(t2);
    ASSERT_TRUE(t2.wait_for("VEXA SYSTEM ERROR")) << t2.screen();
    EXPECT_TRUE(t2.wait_for("SEQUENCE_LIST MAY HOLD ONLY DIGITS")) << t2.screen();
    acknowledge(t2);
    ASSERT_TRUE(t2.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t2.screen();
    choose(t2, 2);  // BACK UP <ONE MENU> from state 1: the DUT selection
    ASSERT_TRUE(t2.wait_for("Enter DUT Serial Number")) << t2.screen();
    t2.key(Key::F2);
    ASSERT_TRUE(reach(t2, "THESE ARE THE INTERRUPT SELECTIONS:")) << t2.screen();
    choose(t2, 4);
    EXPECT_EQ(t2.wait_exit(20s), 0) << t2.screen();
}

TEST(SelectionE2E, SequenceListOneRunModeLoopingAndTheInterruptMenuInARun)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    s.set_env("SEQUENCE_LIST", "1");
    Terminal t(program(s, "vrx_exec_station"));
    start_up(t);
    enter_dut_serial(t);
    // A standard serial number and one digit: PV without a menu.
    ASSERT_TRUE(t.wait_for("SEQUENCE : PV")) << t.screen();
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE")) << t.screen();
    EXPECT_EQ(t.screen().find("PLEASE SELECT SEQUENCE"), std::string::npos);
    EXPECT_TRUE(t.wait_for(" RUN PARTIAL SEQUENCE"));
    EXPECT_TRUE(t.wait_for(" SELECT TEST(S)"));

    // '*' confirms the mode and opens the looping editor.
    ASSERT_TRUE(t.wait_for_prompt(19, "ENTER SELECTION NUMBER:")) << t.screen();
    t.type("1");
    ASSERT_TRUE(t.wait_for_row(19, "ENTER SELECTION NUMBER: 1")) << t.screen();
    t.type("*");
    ASSERT_TRUE(t.wait_for("\"*\" INDICATES DEFAULT VALUES")) << t.screen();
    answer(t, "ENTER LOOPING SPECIFICATIONS:", "5x");
    ASSERT_TRUE(t.wait_for("TEST LIST: FULL SEQUENCE")) << t.screen();
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    EXPECT_TRUE(t.wait_for("LOOPING  : 1 OF 5, ABORT ON FAIL")) << t.screen();
    EXPECT_TRUE(t.wait_for("TEST NAME: pfchk")) << t.screen();
    // Every test of the PV in turn, then the first again in the next pass.
    std::vector<std::string> next = StationFixture::shipped_tests("VRX24", "PV");
    next.push_back(next.front());
    for (std::size_t i = 1; i < next.size(); ++i) {
        finish_bench_test(t);
        ASSERT_TRUE(t.wait_for("TEST NAME: " + next[i])) << t.screen();
    }
    ASSERT_TRUE(t.wait_for("LOOPING  : 2 OF 5, ABORT ON FAIL")) << t.screen();

    // F2 in a running test: all eight selections; FORWARD skips the test.
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    EXPECT_TRUE(t.wait_for("FORWARD <NEXT TEST>")) << t.screen();
    EXPECT_TRUE(t.wait_for("RE-START <TEST #>")) << t.screen();
    choose(t, 7);
    ASSERT_TRUE(t.wait_for("TEST NAME: spc")) << t.screen();
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    ASSERT_NO_FATAL_FAILURE(shipping_warning(t));
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, SequenceListTwentyPartialStartAndCancelledTestList)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    s.write(s.station() / "VRX24.CON", twelve_tests_control());
    s.set_env("SEQUENCE_LIST", "20");
    Terminal t(program(s, "vrx_exec_station"));
    start_up(t);
    enter_serial(t, "B010123");
    // The third and the first sequence, in that order.
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    EXPECT_TRUE(t.wait_for("1.MQC"));
    EXPECT_TRUE(t.wait_for("2.ADJ"));
    EXPECT_EQ(t.screen().find("PV"), std::string::npos) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SEQUENCE : ADJ")) << t.screen();

    // Partial from the last of the twelve tests.
    ASSERT_TRUE(t.wait_for(" RUN PARTIAL SEQUENCE")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SELECT FIRST TEST IN SEQUENCE")) << t.screen();
    EXPECT_TRUE(t.wait_for("12.t12"));
    choose(t, 12);
    ASSERT_TRUE(t.wait_for("TEST LIST: 12")) << t.screen();
    ASSERT_TRUE(t.wait_for("TEST NAME: t12")) << t.screen();
    finish_bench_test(t);
    // A partial run of ADJ cannot ship.
    ASSERT_NO_FATAL_FAILURE(shipping_warning(t));
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    EXPECT_TRUE(t.wait_for("TEST ANOTHER VRX24")) << t.screen();
    EXPECT_TRUE(t.wait_for("SELECT NEW TEST SEQUENCE")) << t.screen();
    EXPECT_EQ(t.screen().find("SELECT NEW DEVICE"), std::string::npos) << t.screen();
    choose(t, 2);  // RE-RUN SEQUENCE

    // Partial from test 5, broken into and backed up to the mode menu.
    ASSERT_TRUE(t.wait_for(" RUN PARTIAL SEQUENCE")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SELECT FIRST TEST IN SEQUENCE")) << t.screen();
    choose(t, 5);
    ASSERT_TRUE(t.wait_for("TEST LIST: 5-12")) << t.screen();
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 2);  // BACK UP <ONE MENU>: the run mode again, the sequence ended
    ASSERT_NO_FATAL_FAILURE(shipping_warning(t));

    // Selected tests: garbage is refused as typed, F3 cancels the list and
    // the sequence ends at once.
    ASSERT_TRUE(t.wait_for(" SELECT TEST(S)")) << t.screen();
    choose(t, 3);
    ASSERT_TRUE(t.wait_for("SPECIFY TEST(S) TO BE RUN")) << t.screen();
    ASSERT_TRUE(t.wait_for_prompt(19, "ENTER LIST:")) << t.screen();
    t.type(",");
    ASSERT_TRUE(t.wait_for("Enter a comma-separated series of selection numbers.")) << t.screen();
    t.key(Key::F3);
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    choose(t, 1);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, HelpKeyInTheModeMenuShowsHelpAndComesBack)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    Terminal t(program(s, "vrx_exec_station"));
    start_up(t);
    enter_dut_serial(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    choose(t, 1);
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "HELP TOPIC: Sequence mode")) << t.screen();
    t.key(Key::F1);  // EXIT HELP
    ASSERT_TRUE(t.wait_gone("HELP TOPIC:")) << t.screen();
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE")) << t.screen();
    EXPECT_EQ(t.screen().find("THESE ARE THE INTERRUPT SELECTIONS"), std::string::npos) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 2);  // BACK UP <ONE MENU> from state 2: the sequence menu
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, NoDutTypesEndsTheProgramWithItsMessage)
{
    for (const char* content : std::array<const char*, 2>{"# only a comment\n\n", nullptr}) {
        SCOPED_TRACE(content ? "comments only" : "no dutlist");
        StationFixture s;
        if (content)
            s.write(s.station() / "dutlist", content);
        else
            std::filesystem::remove(s.station() / "dutlist");
        Terminal t(program(s, "vrxcal"));
        ASSERT_TRUE(reach(t, "VEXA ERROR-> NO DUTS EITHER IN dutlist FILE OR IN DutList STRUCTURE")) << t.screen();
        acknowledge(t);
        // An orderly end: the terminal is given back and the program exits.
        EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
    }
}

TEST(SelectionE2E, ControlFileWithoutRevisionEndsTheProgram)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    s.write(s.station() / "VRX24.CON", "control ( sequence = ADJ ( a = spc ) sequence = PV ( b = spc ) )\n");
    Terminal t(program(s, "vrxcal"));
    start_up(t);
    enter_serial(t, "B010123");
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    choose(t, 1);
    ASSERT_TRUE(t.wait_for("VEXA ERROR-> CAN'T FIND SEQUENCE VERSION NUMBER")) << t.screen();
    t.key(Key::Enter);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, AfterHelpOnTheModeAndPartialMenusEachLaterScreenHasItsOwnHelp)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    Terminal t(program(s, "vrx_exec_station"));
    start_up(t);
    enter_dut_serial(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    choose(t, 1);
    ASSERT_TRUE(t.wait_for(" RUN PARTIAL SEQUENCE")) << t.screen();
    // Help on the run-mode menu, then on the partial start.
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "HELP TOPIC: Sequence mode")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(t.wait_gone("HELP TOPIC:")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SELECT FIRST TEST IN SEQUENCE")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "HELP TOPIC: Start Partial Seq.")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(t.wait_for("SELECT FIRST TEST IN SEQUENCE")) << t.screen();
    choose(t, 1);
    // Help during the test: the help of the run, not of a menu left before.
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "HELP TOPIC: ")) << t.screen();
    t.settle();
    EXPECT_NE(t.screen().find("HELP TOPIC: Introduction to Help"), std::string::npos) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 7);  // FORWARD <NEXT TEST>, through the sequence to its end menu
    for (int test = 0; test < 16 && !t.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA", 1s); ++test) {
        if (t.wait_for("BENCH TEST WAITS FOR THE OPERATOR", 2s))
            finish_bench_test(t);
    }
    ASSERT_NO_FATAL_FAILURE(shipping_warning(t));
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(reach(t, "HELP TOPIC: ")) << t.screen();
    t.settle();
    EXPECT_NE(t.screen().find("HELP TOPIC: Introduction to Help"), std::string::npos) << t.screen();
    t.key(Key::F1);
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    choose(t, 1);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

TEST(SelectionE2E, ASerialNumberThatBreaksTheRuleIsRefusedWithWhyAndTheRule)
{
    StationFixture s;
    s.write(s.station() / "dutlist", "VRX24\n");
    Terminal t(program(s, "vrxcal"));
    start_up(t);
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    const struct {
        const char* typed;
        const char* why;
    } refused[] = {
        {"B01\x02" "B0101", "HOLDS A CONTROL CHARACTER OR A LETTER OUTSIDE ASCII"},
        {"a'b", "HOLDS A BLANK, A QUOTE, / \\ OR :"},
        {"a..b", "STARTS WITH A DOT OR HOLDS TWO DOTS IN A ROW"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.typed);
        ASSERT_TRUE(t.wait_for_row(19, "INPUT:")) << t.screen();
        t.settle();
        t.send(r.typed);
        t.key(Key::Enter);
        ASSERT_TRUE(t.wait_for(r.why)) << t.screen();
        EXPECT_TRUE(t.wait_for("A SERIAL NUMBER IS 1 TO 9 PRINTABLE ASCII CHARACTERS WITH NO BLANK,"));
        EXPECT_EQ(t.screen().find("Current Serial Number is"), std::string::npos) << t.screen();
        acknowledge(t);
        ASSERT_TRUE(t.wait_gone(r.why)) << t.screen();
    }
    answer(t, "INPUT:", "B010101");
    EXPECT_TRUE(t.wait_for("Current Serial Number is B010101")) << t.screen();
}
