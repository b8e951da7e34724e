// The menus that decide where the main loop goes when it is not simply
// moving forward: the interrupt menu, the sequence-completed menu (state 5)
// and the control-variable change menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

// The interrupt menu: the next state after a break or a failing handler
// (it may end the program); the sequence-completed menu: state 5.
std::int16_t interrupt_menu(std::int16_t end_code);
std::int16_t sequence_completed();

// ---- the interrupt menu ---------------------------------------------------------

enum InterruptChoice : int {
    INT_RERUN = 0,      // " RETURN <RE-RUN>"
    INT_BACK_ONE = 1,   // " BACK UP <ONE MENU>"
    INT_BACK_TOP = 2,   // " BACK UP <TOP MENU>"
    INT_LEAVE = 3,      // " LEAVE <GOOD BYE>"
    INT_REDRAW = 4,     // " RE-DRAW SCREEN"
    INT_CONTROL = 5,    // " DISPLAY / CHANGE CONTROL VARIABLES"
    INT_FORWARD = 6,    // " FORWARD <NEXT TEST>" (state 4 only)
    INT_RESTART = 7,    // " RE-START <TEST #>" (state 4 only)
};

// The selections offered in `state`: all eight in state 4, else the first six.
std::vector<std::string> interrupt_items(int state);

struct InterruptContext {
    int state;             // run_state when the menu opened
    bool log_mode_changed;  // the log mode differs from the one remembered
    int run_mode;          // test_mode
    int sequence_count;    // sequences of the DUT type
};

struct InterruptOutcome {
    enum Kind { next_state, menu_again, no_place, leave } kind;
    int next = 0;                  // for next_state
    bool mark_interrupted = false; // the current test of the run list becomes 2
    bool advance = false;          // the cursor moves to the next test
    bool pick_restart = false;     // select_restart_test first
    bool show_control = false;     // the control-variable screen first
    bool redraw = false;
};

// What one choice of the interrupt menu does, before the one-sequence rule.
InterruptOutcome interrupt_outcome(int choice, const InterruptContext& ctx);
// The result after the rule that 1 becomes 0 when the type has one sequence.
int interrupt_result(int result, int sequence_count);
// Whether leaving `state` for `result` closes the sequence in the data log.
bool interrupt_closes_sequence(int result, int state, int run_mode);

// ---- the sequence-completed menu -----------------------------------------------------

enum CompletedAction : int {
    DONE_LEAVE,
    DONE_RERUN,          // " RE-RUN SEQUENCE" / " RE-RUN SEQUENCE MODE"
    DONE_ANOTHER_UNIT,   // " TEST ANOTHER %s"
    DONE_ANOTHER_FAMILY, // " TEST ANOTHER FAMILY"
    DONE_NEW_DEVICE,     // " SELECT NEW DEVICE"
    DONE_NEW_SEQUENCE,   // " SELECT NEW TEST SEQUENCE"
};

struct CompletedItem {
    std::string text;
    CompletedAction action;
};

std::vector<CompletedItem> completed_items(const std::string& dut_name, int dut_type_count,
                                           int sequence_count, bool same_family);

struct CompletedOutcome {
    int next_state;
    std::int16_t new_dut_type;
    std::int16_t new_unit;
    bool clear_title;
};
// The next state and the selection flags a choice gives; the flags that a
// choice does not set keep the values passed in.
CompletedOutcome completed_outcome(CompletedAction action, int dut_type_count,
                                   std::int16_t new_dut_type, std::int16_t new_unit);

// ---- the control-variable change menu -----------------------------------------------

enum ControlVariable : int { CV_NONE = 0, CV_TRACE, CV_HARDCOPY, CV_LEEP, CV_FAIL, CV_LOG };

std::vector<std::string> control_variable_items();
// The value items of a variable; the first leaves the value.
std::vector<std::string> control_value_items(ControlVariable variable);

// Applies value item `choice` of `variable` to the control variables and
// the looping criteria. `printer_on_line` decides NORMAL and FAIL of
// VEXAHARDCOPY; returns false when such a choice was refused for that
// reason (the hardcopy is then OFF).
bool apply_control_value(ControlVariable variable, int choice, bool printer_on_line);

// The menu: choose a variable, then its new value.
void change_control_variable();


}  // namespace vrx
