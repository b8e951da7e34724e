/*
 * Decides where the main loop goes after an interrupt, a failing handler or a finished sequence,
 * and lets the operator change the control variables. For the interrupt and completed menus, a
 * function that touches no shared state turns the choice into an outcome record; the driver shows
 * the menu, carries the record out and returns the next run state. The drivers share the run list
 * and test statuses in exec() and the log mode in ctl(). interrupt_menu remembers the log mode it
 * found, so a sequence is closed under that mode even if the operator has changed it.
 */
#include "executive/os_menus.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "executive/exec_state.h"
#include "executive/os_env.h"
#include "executive/os_main.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/printer.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_badj.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_init.h"
#include "ui/menu_select.h"

namespace vrx {

namespace {

// The position is the InterruptChoice value, as the index from select_one goes straight to
// interrupt_outcome. The two items for RUN_TESTS must stay last, because interrupt_items cuts the
// list after six.
constexpr const char* INTERRUPT_ITEMS[] = {
    " RETURN <RE-RUN>",    " BACK UP <ONE MENU>",
    " BACK UP <TOP MENU>", " LEAVE <GOOD BYE>",
    " RE-DRAW SCREEN",     " DISPLAY / CHANGE CONTROL VARIABLES",
    " FORWARD <NEXT TEST>", " RE-START <TEST #>",
};

// One changeable variable with its value menu. The position in items is the choice number that
// apply_control_value gets, and position 0 must stay the one that changes nothing.
struct ValueTable {
    ControlVariable variable;
    const char* title;
    std::vector<const char*> items;
};

const std::vector<ValueTable>& value_tables()
{
    // Built once, on the first call, and const afterwards, so the pointers value_table hands out
    // stay valid.
    static const std::vector<ValueTable> tables = {
        {CV_TRACE, "SELECT THE NEW VALUE FOR VEXATRACE",
         {" DON'T CHANGE", " ON", " OFF", " G", " O", " L", " D", " GO", " GL", " GD", " OL", " OD",
          " LD", " GOL", " GOD", " GLD", " OLD", " GOLD"}},
        {CV_HARDCOPY, "SELECT THE NEW VALUE FOR VEXAHARDCOPY",
         {" DON'T CHANGE", " NORMAL", " FAIL", " OFF"}},
        {CV_LEEP, "SELECT THE NEW VALUE FOR VEXALEEP",
         {"  DON'T CHANGE", "  1", "  2", "  3", "  4", "  5", "  6", "  7", "  8", " 9", " 10"}},
        {CV_FAIL, "SELECT THE NEW VALUE FOR VEXAFAIL", {" DON'T CHANGE", " ASK", " CONTINUE", " ABORT"}},
        {CV_LOG, "SELECT THE NEW VALUE FOR VEXALOG", {" DON'T CHANGE", " ON", " OFF", " DEBUG", " FAIL"}},
    };
    return tables;
}

// Null for CV_NONE and for a number without a table; callers take that as nothing to change.
const ValueTable* value_table(ControlVariable variable)
{
    for (const auto& t : value_tables()) {
        if (t.variable == variable)
            return &t;
    }
    return nullptr;
}

// The menu items are indented for display, but the stored values are not: " ON" becomes "ON".
std::string without_leading_blanks(const char* item)
{
    std::string text = item;
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// Marks the test the run list was at as interrupted.
void mark_current_interrupted()
{
    if (exec().run_cursor_done())
        return;
    // The run list holds test numbers from 1 and test_status counts from 0, so test 3 sets entry
    // 2. The value 2 makes sequence_result report END_OPERATOR, unless an earlier entry has
    // failed.
    const int number = exec().run_list[exec().run_cursor];
    if (number >= 1 && static_cast<std::size_t>(number) <= exec().test_status.size())
        exec().test_status[static_cast<std::size_t>(number - 1)] = 2;
}

// The restore steps before the menu is shown.
void restore_for_menu()
{
    keyboard_cooked();
    reset_danger_instruments();
    hide_adjust_bar();  // also clears the work window
    screen_redraw();
}

}  // namespace

// ---- the interrupt menu -----------------------------------------------------------------

std::vector<std::string> interrupt_items(int state)
{
    const int n = state == RUN_TESTS ? 8 : 6;
    return {INTERRUPT_ITEMS, INTERRUPT_ITEMS + n};
}

// Changes nothing itself: the flags tell interrupt_menu what to carry out, and next counts only
// when kind is next_state.
InterruptOutcome interrupt_outcome(int choice, const InterruptContext& ctx)
{
    InterruptOutcome out{InterruptOutcome::next_state};
    const bool in_run = ctx.state == PARTIAL_START || ctx.state == RUN_TESTS;
    switch (choice) {
    case INT_RESTART:
        if (ctx.state != RUN_TESTS)
            return {InterruptOutcome::menu_again};
        [[fallthrough]];
    case INT_RERUN:
        // The same state is resumed unless the log mode changed during a run. In that case a
        // RE-START also loses its test pick, since pick_restart stays false and the sequence
        // begins again at SEQ_START.
        if (!ctx.log_mode_changed || !in_run) {
            out.pick_restart = choice == INT_RESTART;
            out.next = ctx.state;
        } else {
            out.next = SEQ_START;  // reopen the sequence under the new log mode
        }
        return out;
    case INT_BACK_ONE:
        out.mark_interrupted = true;
        switch (ctx.state) {
        case SELECT_DUT: out.kind = InterruptOutcome::no_place; break;
        case SETUP_DUT: out.next = SELECT_DUT; break;
        case SEQ_START: out.next = SETUP_DUT; break;
        case PARTIAL_START:
        case SEQ_COMPLETED: out.next = SEQ_START; break;
        case RUN_TESTS:
            // PARTIAL_START is one menu back only in MODE_SELECT with the log mode untouched; any
            // other run mode, or a changed log mode, goes back to SEQ_START.
            out.next = !ctx.log_mode_changed && ctx.run_mode == MODE_SELECT ? PARTIAL_START : SEQ_START;
            break;
        default: out.next = SELECT_DUT; break;
        }
        return out;
    case INT_BACK_TOP:
        out.mark_interrupted = true;
        out.next = SELECT_DUT;
        return out;
    case INT_LEAVE:
        return {InterruptOutcome::leave};
    case INT_REDRAW:
        out.kind = InterruptOutcome::menu_again;
        out.redraw = true;
        return out;
    case INT_CONTROL:
        out.kind = InterruptOutcome::menu_again;
        out.show_control = true;
        return out;
    case INT_FORWARD:
        if (ctx.state != RUN_TESTS)
            return {InterruptOutcome::menu_again};
        out.mark_interrupted = true;
        out.advance = true;
        out.next = ctx.log_mode_changed ? SEQ_START : RUN_TESTS;
        return out;
    default:
        return {InterruptOutcome::menu_again};
    }
}

// Applies to a plain RETURN as well: a menu opened in SETUP_DUT with one sequence resumes at
// SELECT_DUT.
int interrupt_result(int result, int sequence_count)
{
    return result == SETUP_DUT && sequence_count == 1 ? SELECT_DUT : result;
}

// A sequence counts as open in RUN_TESTS, and in PARTIAL_START under MODE_SELECT. Staying in the
// state, or going back to PARTIAL_START in that mode, keeps it open: RUN_TESTS to SEQ_START gives
// true, RUN_TESTS to PARTIAL_START under MODE_SELECT gives false.
bool interrupt_closes_sequence(int result, int state, int run_mode)
{
    if (result == state)
        return false;
    if (!(state == RUN_TESTS || (state == PARTIAL_START && run_mode == MODE_SELECT)))
        return false;
    return !(result == PARTIAL_START && run_mode == MODE_SELECT);
}

std::int16_t interrupt_menu(std::int16_t end_code)
{
    restore_for_menu();
    const int state = run().run_state;
    // Set only when empty. If an earlier menu was left before its reset, the mode it remembered
    // still counts, so a change made there is not forgotten.
    if (!exec().menu_log_mode)
        exec().menu_log_mode = ctl().log_mode;
    const std::int16_t saved_log_mode = *exec().menu_log_mode;

    // A key_source of 1 is a request for help. It is cleared before help runs, so the next entry
    // does not open help again.
    if (key_source == 1) {
        key_source = 0;
        help_run();
        // Help asked for from the menu after the log mode was changed there:
        // back to the menu, which decides where the run goes.
        if (state != RUN_TESTS && ctl().log_mode == saved_log_mode) {
            exec().menu_log_mode.reset();
            return static_cast<std::int16_t>(state);
        }
    }

    cntl_free();
    const HelpTopicKeeper keep;
    const std::string previous_topic = help_current_topic();
    // Enabled first: a test that switched help off would otherwise keep its
    // own topic over the menu (switching does nothing while help is off).
    help_enable();
    (void)help_set_topic("Interrupt menu");
    // run_proc calls logtf after a test's procedure to match its logth; a break out of the test
    // skips that call, so it is made here with the interrupt's end code. A failure is shown and
    // the menu still opens.
    if (state == RUN_TESTS && logtf(end_code) == -1)
        (void)show_system_error();

    const std::vector<std::string> items = interrupt_items(state);
    int result = state;
    for (bool chosen = false; !chosen;) {
        show_title("THESE ARE THE INTERRUPT SELECTIONS:");
        const int choice = select_one(items, 0, 0);
        clear_title();
        // Rebuilt for each choice, because the control-variable screen may have changed the log
        // mode in the meantime. A mode changed and then set back counts as unchanged.
        const InterruptContext ctx{state, ctl().log_mode != saved_log_mode, run().test_mode,
                                   static_cast<int>(run().dut.sequences.size())};
        const InterruptOutcome out = interrupt_outcome(choice, ctx);
        if (out.mark_interrupted || out.show_control || out.kind == InterruptOutcome::no_place)
            (void)help_restore_topic(previous_topic);
        if (out.mark_interrupted) {
            // The mark comes before the cursor step, both in one critical section. With the cursor
            // at entry 2, entry 2 is marked and entry 3 is next; the other order would mark the
            // test that has yet to run.
            CriticalSection cs;
            mark_current_interrupted();
            if (out.advance && !exec().run_cursor_done())
                ++exec().run_cursor;
        }
        switch (out.kind) {
        case InterruptOutcome::no_place:
            show_line_wait("NO PLACE TO BACK UP TO");
            (void)help_set_topic("Interrupt menu");
            break;
        case InterruptOutcome::leave:
            (void)reset_all();
            // The program ends under the log mode remembered at the start, not one chosen in this
            // menu. terminate_system never returns, so the case needs no break.
            ctl().log_mode = saved_log_mode;
            exec().menu_log_mode.reset();
            terminate_system(end_code);
        case InterruptOutcome::menu_again:
            if (out.redraw)
                screen_redraw();
            if (out.show_control) {
                display_control_variables();
                (void)help_set_topic("Interrupt menu");
            }
            break;
        case InterruptOutcome::next_state:
            // A failed pick is shown, but the menu is left all the same and the run goes on to
            // out.next.
            if (out.pick_restart && select_restart_test() == -1)
                (void)show_system_error();
            result = out.next;
            chosen = true;
            break;
        }
    }

    exec().menu_log_mode.reset();
    // The one-sequence rule comes first, so that the test for closing the sequence sees the state
    // the main loop will really enter.
    result = interrupt_result(result, static_cast<int>(run().dut.sequences.size()));
    if (interrupt_closes_sequence(result, state, run().test_mode)) {
        const std::int16_t current_log_mode = ctl().log_mode;
        // The sequence is closed under the mode it was run with, then the new mode takes over. If
        // LOG_NORMAL was changed to LOG_OFF, end_sequence still sees LOG_NORMAL and the next
        // sequence gets LOG_OFF.
        ctl().log_mode = saved_log_mode;
        const int rc = end_sequence(end_code);
        ctl().log_mode = current_log_mode;
        if (rc == -1)
            (void)show_system_error();
    }
    if (help_restore_topic(previous_topic) == -1)
        (void)show_system_error();
    return static_cast<std::int16_t>(result);
}

// ---- the sequence-completed menu ----------------------------------------------------------

std::vector<CompletedItem> completed_items(const std::string& dut_name, int dut_type_count,
                                           int sequence_count, bool same_family)
{
    // This list replaces the usual one whole, whatever the two counts are.
    if (same_family) {
        return {{" LEAVE <GOOD BYE>", DONE_LEAVE},
                {" RE-RUN SEQUENCE MODE", DONE_RERUN},
                {" TEST ANOTHER FAMILY", DONE_ANOTHER_FAMILY}};
    }
    // Each text carries its action because the optional items shift: SELECT NEW TEST SEQUENCE is
    // at index 3 with one DUT type and at index 4 with several.
    std::vector<CompletedItem> items = {{" LEAVE <GOOD BYE>", DONE_LEAVE},
                                        {" RE-RUN SEQUENCE", DONE_RERUN},
                                        {" TEST ANOTHER " + dut_name, DONE_ANOTHER_UNIT}};
    if (dut_type_count > 1)
        items.push_back({" SELECT NEW DEVICE", DONE_NEW_DEVICE});
    if (sequence_count > 1)
        items.push_back({" SELECT NEW TEST SEQUENCE", DONE_NEW_SEQUENCE});
    return items;
}

CompletedOutcome completed_outcome(CompletedAction action, int dut_type_count,
                                   std::int16_t new_dut_type, std::int16_t new_unit)
{
    switch (action) {
    case DONE_LEAVE: return {LEAVE, new_dut_type, new_unit, false};
    case DONE_RERUN: return {SEQ_START, new_dut_type, new_unit, false};
    // The next unit of the same type: only its serial number is asked, and
    // the sequence stays chosen (setup_dut keeps it when new_unit is 0).
    case DONE_ANOTHER_UNIT: return {SELECT_DUT, 0, 0, true};
    case DONE_ANOTHER_FAMILY: return {SELECT_DUT, new_dut_type, new_unit, false};
    case DONE_NEW_DEVICE: return {SELECT_DUT, 1, 1, true};
    case DONE_NEW_SEQUENCE:
        // With one DUT type the fourth item is this one and keeps the type.
        if (dut_type_count > 1)
            return {SETUP_DUT, new_dut_type, new_unit, true};
        return {SETUP_DUT, 0, 1, true};
    }
    // Reached only by a value outside the enum, which is treated as leaving.
    return {LEAVE, new_dut_type, new_unit, false};
}

std::int16_t sequence_completed()
{
    const std::int16_t result = sequence_result();
    if (end_sequence(result) == -1)
        (void)show_system_error();
    // run_proc leaves this note when the disk check stops a loop. It is shown after end_sequence,
    // as its text says the sequence is closed, and is taken out of exec() first so that it appears
    // once.
    if (!exec().loop_stop_note.empty()) {
        const Lines note = std::move(exec().loop_stop_note);
        exec().loop_stop_note.clear();
        show_title("LOOPING STOPPED", nullptr);
        show_warning(note);
        clear_title();
    }
    header_clear(HDR_TEST_NAME);
    header_clear(HDR_TEST_LIST);
    header_clear(HDR_LOOPING);
    show_title("SEQUENCE COMPLETED");

    // Only the presence of the variable counts; SAME_FAMILY=0 turns it on too. A pass with
    // standard_serial() at 1 then skips the menu.
    const bool same_family = std::getenv("SAME_FAMILY") != nullptr;
    if (same_family && result == END_PASS && standard_serial() == 1)
        return SELECT_DUT;

    const std::vector<CompletedItem> items =
        completed_items(run().dut.name, dut_type_count(), static_cast<int>(run().dut.sequences.size()), same_family);
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    // The remembered choice may come from a longer list: index 4 of five items falls back to 0
    // when three are offered.
    if (exec().completed_choice >= static_cast<int>(items.size()))
        exec().completed_choice = 0;
    const int choice = select_one(texts, exec().completed_choice, 0);
    // No valid choice leaves the flags and the remembered choice alone and stays in state 5.
    if (choice < 0 || choice >= static_cast<int>(items.size()))
        return SEQ_COMPLETED;
    exec().completed_choice = choice;
    const CompletedOutcome out =
        completed_outcome(items[static_cast<std::size_t>(choice)].action, dut_type_count(), exec().new_dut_type, exec().new_unit);
    exec().new_dut_type = out.new_dut_type;
    exec().new_unit = out.new_unit;
    if (out.clear_title)
        clear_title();
    return static_cast<std::int16_t>(out.next_state);
}

// ---- the control-variable change menu ---------------------------------------------------

std::vector<std::string> control_variable_items()
{
    // The order must follow ControlVariable, as change_control_variable casts the chosen index to
    // that type.
    return {" NO CHANGES", " VEXATRACE", " VEXAHARDCOPY", " VEXALEEP", " VEXAFAIL", " VEXALOG"};
}

std::vector<std::string> control_value_items(ControlVariable variable)
{
    const ValueTable* t = value_table(variable);
    if (!t)
        return {};
    return {t->items.begin(), t->items.end()};
}

bool apply_control_value(ControlVariable variable, int choice, bool printer_on_line)
{
    ControlVariables& cv = ctl();
    const ValueTable* t = value_table(variable);
    // Choice 0 and a choice outside the table both leave the variable as it is.
    const bool changes = t && choice > 0 && choice < static_cast<int>(t->items.size());
    const std::string value = changes ? without_leading_blanks(t->items[static_cast<std::size_t>(choice)]) : "";
    bool accepted = true;
    switch (variable) {
    case CV_TRACE:
        if (changes) {
            cv.trace_text = value;
            // ON and OFF need their own tests because both contain the letter O, which would
            // otherwise switch trace_o on. The other values are read by letter: GOD sets trace_g,
            // trace_o and trace_d and clears trace_l.
            const bool all = value == "ON";
            const bool none = value == "OFF";
            auto has = [&](char c) { return all || (!none && value.find(c) != std::string::npos); };
            cv.trace_d = has('D');
            cv.trace_g = has('G');
            cv.trace_l = has('L');
            cv.trace_o = has('O');
        }
        break;
    case CV_HARDCOPY:
        if (changes) {
            if (value == "OFF" || printer_on_line) {
                cv.hardcopy = value;
            } else {
                // A refused choice does not keep the former setting; NORMAL without a printer
                // gives OFF and a false return.
                cv.hardcopy = "OFF";
                accepted = false;
            }
        }
        break;
    case CV_LEEP:
        if (changes)
            cv.leep_text = value;
        break;
    case CV_FAIL:
        if (changes) {
            // ASK, CONTINUE and ABORT become 0, 1 and 2, the numbers run_proc switches on after a
            // stop.
            cv.fail_action = static_cast<std::int16_t>(choice - 1);
            cv.fail_text = value;
        }
        // Copied even when nothing was changed, so the looping criteria follow fail_action after
        // each visit here.
        exec().looping_criteria.action = cv.fail_action;
        break;
    case CV_LOG:
        if (changes) {
            // Indexed by the menu choice. Entry 0 only fills the place of DON'T CHANGE and is not
            // read.
            static constexpr std::int16_t MODES[] = {LOG_NORMAL, LOG_NORMAL, LOG_OFF, LOG_DEBUG, LOG_FAIL};
            cv.log_mode = MODES[choice];
            cv.log_text = value;
        }
        break;
    case CV_NONE:
        break;
    }
    return accepted;
}

void change_control_variable()
{
    const HelpTopicKeeper keep;
    (void)help_set_topic("Change Control Var.");
    show_title("SELECT THE VARIABLE YOU WISH TO CHANGE");
    const int variable = select_one(control_variable_items(), 0, 0);
    clear_title();
    if (const ValueTable* t = value_table(static_cast<ControlVariable>(variable))) {
        show_title(t->title);
        const int choice = select_one(control_value_items(t->variable), 0, 0);
        clear_title();
        bool on_line = false;
        // The printer is queried only for NORMAL and FAIL; in the other cases on_line stays false
        // and has no effect.
        if (t->variable == CV_HARDCOPY && choice > 0 &&
            without_leading_blanks(t->items[static_cast<std::size_t>(choice)]) != "OFF")
            on_line = std::string(printer_status()) == "ON-LINE";
        if (!apply_control_value(t->variable, choice, on_line))
            show_lines_wait({"PRINTER UNAVAILABLE", "VEXAHARDCOPY IS BEING SET TO OFF"});
    }
}


}  // namespace vrx
