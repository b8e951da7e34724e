// Where each choice of the interrupt and sequence-completed menus leads, and
// what the control-variable change menu does to the variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run.h"
#include "core/settings.h"
#include "executive/exec_state.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"

using namespace vrx;

// RUN_TESTS gets the full list and the other states get its first six entries. FORWARD and
// RE-START therefore have to stay at the end of the list, or the prefix taken below no longer
// matches.
TEST(InterruptMenu, StateFourOffersAllEightSelections)
{
    const std::vector<std::string> all = {
        " RETURN <RE-RUN>",    " BACK UP <ONE MENU>", " BACK UP <TOP MENU>",
        " LEAVE <GOOD BYE>",   " RE-DRAW SCREEN",     " DISPLAY / CHANGE CONTROL VARIABLES",
        " FORWARD <NEXT TEST>", " RE-START <TEST #>",
    };
    EXPECT_EQ(interrupt_items(RUN_TESTS), all);
    for (int state : {SELECT_DUT, SETUP_DUT, SEQ_START, PARTIAL_START, SEQ_COMPLETED})
        EXPECT_EQ(interrupt_items(state), std::vector<std::string>(all.begin(), all.begin() + 6)) << state;
}

// Each row feeds a choice, a state, the log-changed flag and a run mode to interrupt_outcome() and
// compares what comes back. The table is the full statement of where a choice leads, so a change
// to the transitions needs a change to a row here.
TEST(InterruptMenu, EveryChoiceLeadsToItsState)
{
    using K = InterruptOutcome;
    // The first four fields are input and the rest are expected. `mark`, `advance` and `pick`
    // stand for mark_interrupted, advance and pick_restart in the outcome.
    struct Case {
        int choice, state;
        bool log_changed;
        int run_mode;
        K::Kind kind;
        int next;
        bool mark, advance, pick;
    };
    // A changed log mode overrides the target that would otherwise apply: RE-RUN from RUN_TESTS
    // goes to SEQ_START instead of RUN_TESTS, and RE-START does the same and drops its test
    // choice. BACK UP <ONE MENU> from RUN_TESTS also depends on the run mode: mode 2 returns to
    // PARTIAL_START, mode 1 to SEQ_START, and mode 2 with a changed log to SEQ_START. FORWARD and
    // RE-START are offered only in RUN_TESTS, so in SEQ_START they just bring the menu back.
    const Case cases[] = {
        // RETURN <RE-RUN>: the interrupted state again, unless the log mode
        // changed while a run was being set up or running.
        {INT_RERUN, SELECT_DUT, false, 0, K::next_state, SELECT_DUT, false, false, false},
        {INT_RERUN, SEQ_START, true, 0, K::next_state, SEQ_START, false, false, false},
        {INT_RERUN, SEQ_COMPLETED, true, 0, K::next_state, SEQ_COMPLETED, false, false, false},
        {INT_RERUN, RUN_TESTS, false, 0, K::next_state, RUN_TESTS, false, false, false},
        {INT_RERUN, RUN_TESTS, true, 0, K::next_state, SEQ_START, false, false, false},
        {INT_RERUN, PARTIAL_START, true, 2, K::next_state, SEQ_START, false, false, false},
        // RE-START <TEST #>: the same, choosing the test first.
        {INT_RESTART, RUN_TESTS, false, 0, K::next_state, RUN_TESTS, false, false, true},
        {INT_RESTART, RUN_TESTS, true, 0, K::next_state, SEQ_START, false, false, false},
        {INT_RESTART, SEQ_START, false, 0, K::menu_again, 0, false, false, false},
        // BACK UP <ONE MENU>
        {INT_BACK_ONE, SELECT_DUT, false, 0, K::no_place, 0, true, false, false},
        {INT_BACK_ONE, SETUP_DUT, false, 0, K::next_state, SELECT_DUT, true, false, false},
        {INT_BACK_ONE, SEQ_START, false, 0, K::next_state, SETUP_DUT, true, false, false},
        {INT_BACK_ONE, PARTIAL_START, false, 2, K::next_state, SEQ_START, true, false, false},
        {INT_BACK_ONE, SEQ_COMPLETED, false, 0, K::next_state, SEQ_START, true, false, false},
        {INT_BACK_ONE, RUN_TESTS, false, 2, K::next_state, PARTIAL_START, true, false, false},
        {INT_BACK_ONE, RUN_TESTS, true, 2, K::next_state, SEQ_START, true, false, false},
        {INT_BACK_ONE, RUN_TESTS, false, 1, K::next_state, SEQ_START, true, false, false},
        // BACK UP <TOP MENU>
        {INT_BACK_TOP, RUN_TESTS, false, 0, K::next_state, SELECT_DUT, true, false, false},
        {INT_BACK_TOP, SEQ_START, false, 0, K::next_state, SELECT_DUT, true, false, false},
        // LEAVE, RE-DRAW, control variables
        {INT_LEAVE, SEQ_START, false, 0, K::leave, 0, false, false, false},
        {INT_REDRAW, RUN_TESTS, false, 0, K::menu_again, 0, false, false, false},
        {INT_CONTROL, SELECT_DUT, false, 0, K::menu_again, 0, false, false, false},
        // FORWARD <NEXT TEST>
        {INT_FORWARD, RUN_TESTS, false, 0, K::next_state, RUN_TESTS, true, true, false},
        {INT_FORWARD, RUN_TESTS, true, 0, K::next_state, SEQ_START, true, true, false},
        {INT_FORWARD, SEQ_START, false, 0, K::menu_again, 0, false, false, false},
    };
    for (const auto& c : cases) {
        // The rows share the same checks, so the trace adds the inputs to a failure message to
        // tell which row failed.
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << " state " << c.state << " log "
                                        << c.log_changed << " mode " << c.run_mode);
        const InterruptOutcome out = interrupt_outcome(c.choice, {c.state, c.log_changed, c.run_mode, 2});
        EXPECT_EQ(out.kind, c.kind);
        // A next state has meaning only for the next_state kind. In the rows for menu_again, leave
        // and no_place the 0 is a filler and is not compared.
        if (c.kind == K::next_state) {
            EXPECT_EQ(out.next, c.next);
        }
        // The flags are checked for every kind, not just for next_state. BACK UP from SELECT_DUT
        // has no place to go, for example, and still marks the test as interrupted.
        EXPECT_EQ(out.mark_interrupted, c.mark);
        EXPECT_EQ(out.advance, c.advance);
        EXPECT_EQ(out.pick_restart, c.pick);
    }
    // RE-DRAW and the control variables both give menu_again in the table. These two flags are
    // what tells them apart, so they are checked on their own.
    EXPECT_TRUE(interrupt_outcome(INT_REDRAW, {SEQ_START, false, 0, 2}).redraw);
    EXPECT_TRUE(interrupt_outcome(INT_CONTROL, {SEQ_START, false, 0, 2}).show_control);
}

TEST(InterruptMenu, OneSequenceHasNoSequenceMenuToGoBackTo)
{
    // The second argument is the number of sequences. With one there is no choice to make in
    // SETUP_DUT, so backing up from SEQ_START, which gives SETUP_DUT, has to carry on to
    // SELECT_DUT. With two it stops at SETUP_DUT, and a state other than SETUP_DUT, here
    // SEQ_START, passes through unchanged.
    EXPECT_EQ(interrupt_result(SETUP_DUT, 1), SELECT_DUT);
    EXPECT_EQ(interrupt_result(SETUP_DUT, 2), SETUP_DUT);
    EXPECT_EQ(interrupt_result(SEQ_START, 1), SEQ_START);
}

TEST(InterruptMenu, LeavingARunClosesTheSequence)
{
    // `result` is the state being entered and `state` the one that was interrupted, in the same
    // order as the arguments of interrupt_closes_sequence().
    struct Case {
        int result, state, run_mode;
        bool closes;
    };
    // What counts is whether the move abandons a sequence that has begun. From PARTIAL_START the
    // run mode decides: going back to SEQ_START closes the sequence in mode 2 but not in mode 0.
    // From RUN_TESTS, a move to PARTIAL_START in mode 2 stays within the sequence and leaves it
    // open.
    const Case cases[] = {
        {RUN_TESTS, RUN_TESTS, 0, false},        // the same test again
        {SEQ_START, RUN_TESTS, 0, true},
        {SELECT_DUT, RUN_TESTS, 1, true},
        {PARTIAL_START, RUN_TESTS, 2, false},    // the next test list of the same sequence
        {SEQ_START, PARTIAL_START, 2, true},
        {SEQ_START, PARTIAL_START, 0, false},    // nothing has run yet
        {SETUP_DUT, SEQ_START, 0, false},
        {SEQ_START, SEQ_COMPLETED, 0, false},    // the end menu closed it already
    };
    for (const auto& c : cases)
        EXPECT_EQ(interrupt_closes_sequence(c.result, c.state, c.run_mode), c.closes)
            << c.result << " from " << c.state << " mode " << c.run_mode;
}

TEST(CompletedMenu, ItemsFollowTypesSequencesAndSameFamily)
{
    // `types` and `sequences` are counts of what can be chosen. SELECT NEW DEVICE needs more than
    // one type, and SELECT NEW TEST SEQUENCE more than one sequence.
    struct Case {
        int types, sequences;
        bool family;
        std::vector<std::string> texts;
    };
    // The fourth position holds SELECT NEW DEVICE with two types but SELECT NEW TEST SEQUENCE with
    // one type and two sequences, so a position alone does not identify a choice. With `family`
    // set, the list shrinks to three items with their own wording, even though both counts are 2.
    const Case cases[] = {
        {2, 2, false,
         {" LEAVE <GOOD BYE>", " RE-RUN SEQUENCE", " TEST ANOTHER VRX24", " SELECT NEW DEVICE",
          " SELECT NEW TEST SEQUENCE"}},
        {1, 2, false, {" LEAVE <GOOD BYE>", " RE-RUN SEQUENCE", " TEST ANOTHER VRX24", " SELECT NEW TEST SEQUENCE"}},
        {2, 1, false, {" LEAVE <GOOD BYE>", " RE-RUN SEQUENCE", " TEST ANOTHER VRX24", " SELECT NEW DEVICE"}},
        {1, 1, false, {" LEAVE <GOOD BYE>", " RE-RUN SEQUENCE", " TEST ANOTHER VRX24"}},
        {2, 2, true, {" LEAVE <GOOD BYE>", " RE-RUN SEQUENCE MODE", " TEST ANOTHER FAMILY"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        // Only the text is compared, in menu order, so an item that is missing, added or moved
        // fails the whole row.
        for (const auto& item : completed_items("VRX24", c.types, c.sequences, c.family))
            texts.push_back(item.text);
        EXPECT_EQ(texts, c.texts) << c.types << " types, " << c.sequences << " sequences";
    }
}

TEST(CompletedMenu, ChoicesGiveStateAndSelectionFlags)
{
    // `types` is part of the input because DONE_NEW_SEQUENCE treats new_dut_type differently by
    // count: with two types it stays 1, with one it is cleared to 0. new_unit stays 1 in both.
    struct Case {
        CompletedAction action;
        int types;
        int next;
        int new_dut_type, new_unit;
    };
    // Flags going in: new_dut_type 1, new_unit 1.
    const Case cases[] = {
        {DONE_LEAVE, 2, LEAVE, 1, 1},
        {DONE_RERUN, 2, SEQ_START, 1, 1},
        {DONE_ANOTHER_UNIT, 2, SELECT_DUT, 0, 0},
        {DONE_ANOTHER_FAMILY, 2, SELECT_DUT, 1, 1},
        {DONE_NEW_DEVICE, 2, SELECT_DUT, 1, 1},
        {DONE_NEW_SEQUENCE, 2, SETUP_DUT, 1, 1},
        {DONE_NEW_SEQUENCE, 1, SETUP_DUT, 0, 1},  // the fourth item with one DUT type
    };
    for (const auto& c : cases) {
        // Both flags go in as 1 so that a cleared flag shows up as 0. Only DONE_ANOTHER_UNIT
        // clears both.
        const CompletedOutcome out = completed_outcome(c.action, c.types, 1, 1);
        EXPECT_EQ(out.next_state, c.next) << c.action;
        EXPECT_EQ(out.new_dut_type, c.new_dut_type) << c.action;
        EXPECT_EQ(out.new_unit, c.new_unit) << c.action;
    }
    // Test another unit after a new-device choice keeps the type and the sequence.
    const CompletedOutcome another = completed_outcome(DONE_ANOTHER_UNIT, 2, 1, 1);
    EXPECT_EQ(another.new_dut_type, 0);
    EXPECT_EQ(another.new_unit, 0);
}

namespace {

// ctl() and exec() hand out state shared by the whole process, and these tests overwrite it. The
// fixture copies it beforehand and puts it back afterwards, so that no test depends on the order
// in which they run. A test that changes a further part of exec() has to have that part saved here
// too.
struct ControlVariableTest : ::testing::Test {
    ControlVariables saved;
    LoopingCriteria saved_criteria;
    void SetUp() override
    {
        saved = ctl();
        saved_criteria = exec().looping_criteria;
    }
    void TearDown() override
    {
        ctl() = saved;
        exec().looping_criteria = saved_criteria;
    }
    // apply_control_value() takes a position, so this finds the position by the item's exact text,
    // leading blanks included: " 10" has one and "  4" has two. Tests then keep working when items
    // are moved.
    static int item(ControlVariable v, const char* text)
    {
        const auto items = control_value_items(v);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == text)
                return static_cast<int>(i);
        }
        // ADD_FAILURE records the failure without leaving the function, which a fatal assertion
        // could not do here because the function returns a value. The 0 returned is the entry that
        // changes nothing.
        ADD_FAILURE() << "no item " << text;
        return 0;
    }
};

}  // namespace

TEST_F(ControlVariableTest, TraceItemsSetExactlyTheirFlags)
{
    // `item` is the menu entry with its leading blank and `text` is what trace_text must hold,
    // without it. ON and GOLD set the same four flags but keep different texts.
    struct Case {
        const char* item;
        const char* text;
        bool d, g, l, o;
    };
    const Case cases[] = {
        {" ON", "ON", true, true, true, true},   {" OFF", "OFF", false, false, false, false},
        {" GD", "GD", true, true, false, false}, {" OL", "OL", false, false, true, true},
        {" GOLD", "GOLD", true, true, true, true}, {" L", "L", false, false, true, false},
    };
    for (const auto& c : cases) {
        // Each item starts from cleared flags, so a flag that is found set was set by this item.
        // OFF starts from all set instead, as otherwise it would pass without doing anything.
        ctl().trace_d = ctl().trace_g = ctl().trace_l = ctl().trace_o = false;
        if (std::string(c.item) == " OFF")
            ctl().trace_d = ctl().trace_g = ctl().trace_l = ctl().trace_o = true;
        EXPECT_TRUE(apply_control_value(CV_TRACE, item(CV_TRACE, c.item), false));
        EXPECT_EQ(ctl().trace_text, c.text);
        EXPECT_EQ(ctl().trace_d, c.d) << c.item;
        EXPECT_EQ(ctl().trace_g, c.g) << c.item;
        EXPECT_EQ(ctl().trace_l, c.l) << c.item;
        EXPECT_EQ(ctl().trace_o, c.o) << c.item;
    }
    EXPECT_EQ(control_value_items(CV_TRACE).size(), 18u);
}

TEST_F(ControlVariableTest, DontChangeLeavesEveryValue)
{
    // The values differ from the defaults, so a reset to defaults would be noticed as well as a
    // changed value.
    ctl().trace_text = "GD";
    ctl().hardcopy = "FAIL";
    ctl().leep_text = "3";
    ctl().log_mode = LOG_DEBUG;
    ctl().log_text = "DEBUG";
    // Position 0 is the entry that leaves the value alone. CV_FAIL is not in this list because its
    // position 0 still acts on the running criteria, which is checked in
    // LeepFailAndLogTakeTheirValues.
    for (ControlVariable v : {CV_TRACE, CV_HARDCOPY, CV_LEEP, CV_LOG})
        EXPECT_TRUE(apply_control_value(v, 0, false));
    EXPECT_EQ(ctl().trace_text, "GD");
    EXPECT_EQ(ctl().hardcopy, "FAIL");
    EXPECT_EQ(ctl().leep_text, "3");
    EXPECT_EQ(ctl().log_mode, LOG_DEBUG);
    EXPECT_EQ(ctl().log_text, "DEBUG");
}

TEST_F(ControlVariableTest, HardcopyNeedsAPrinterOnLine)
{
    // The last argument says whether the printer is on line. A mode that needs the printer is
    // refused with false when it is not, and hardcopy then drops to OFF instead of keeping the
    // earlier NORMAL.
    EXPECT_TRUE(apply_control_value(CV_HARDCOPY, item(CV_HARDCOPY, " NORMAL"), true));
    EXPECT_EQ(ctl().hardcopy, "NORMAL");
    EXPECT_FALSE(apply_control_value(CV_HARDCOPY, item(CV_HARDCOPY, " FAIL"), false));
    EXPECT_EQ(ctl().hardcopy, "OFF");
    // Set back to NORMAL so that the change to OFF can be seen. Choosing OFF needs no printer and
    // is therefore accepted.
    ctl().hardcopy = "NORMAL";
    EXPECT_TRUE(apply_control_value(CV_HARDCOPY, item(CV_HARDCOPY, " OFF"), false));
    EXPECT_EQ(ctl().hardcopy, "OFF");
}

TEST_F(ControlVariableTest, LeepFailAndLogTakeTheirValues)
{
    // The menu pads its numbers with blanks, but the stored text must not carry them: "  4"
    // becomes "4".
    EXPECT_TRUE(apply_control_value(CV_LEEP, item(CV_LEEP, " 10"), false));
    EXPECT_EQ(ctl().leep_text, "10");
    EXPECT_TRUE(apply_control_value(CV_LEEP, item(CV_LEEP, "  4"), false));
    EXPECT_EQ(ctl().leep_text, "4");

    struct FailCase {
        const char* item;
        int action;
        const char* text;
    };
    for (const FailCase& c : {FailCase{" ABORT", 2, "ABORT"}, FailCase{" CONTINUE", 1, "CONTINUE"},
                              FailCase{" ASK", 0, "ASK"}}) {
        // 7 is none of the expected actions, so a value left over from before cannot pass for a
        // new one.
        exec().looping_criteria.action = 7;
        apply_control_value(CV_FAIL, item(CV_FAIL, c.item), false);
        EXPECT_EQ(ctl().fail_action, c.action);
        EXPECT_EQ(ctl().fail_text, c.text);
        EXPECT_EQ(exec().looping_criteria.action, c.action);
    }
    // Even without a change the running criteria take the default action.
    ctl().fail_action = 2;
    exec().looping_criteria.action = 0;
    // Position 0 keeps fail_action at 2, and that 2 must still replace the 0 in the criteria.
    apply_control_value(CV_FAIL, 0, false);
    EXPECT_EQ(exec().looping_criteria.action, 2);

    struct LogCase {
        const char* item;
        int mode;
        const char* text;
    };
    // Mode and text have to change together. The names differ for ON, which selects LOG_NORMAL.
    for (const LogCase& c : {LogCase{" ON", LOG_NORMAL, "ON"}, LogCase{" OFF", LOG_OFF, "OFF"},
                             LogCase{" DEBUG", LOG_DEBUG, "DEBUG"}, LogCase{" FAIL", LOG_FAIL, "FAIL"}}) {
        apply_control_value(CV_LOG, item(CV_LOG, c.item), false);
        EXPECT_EQ(ctl().log_mode, c.mode) << c.item;
        EXPECT_EQ(ctl().log_text, c.text);
    }
}
