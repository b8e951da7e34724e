// The executive's own state: the selection flags of the main loop, what the
// DUT, sequence and end menus remember, and the run list of the running
// sequence with its looping criteria and the tests' status. One struct, reset
// in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <vector>

#include "ui/menu_select.h"

namespace vrx {

struct FuncIndexNode {
    std::int16_t test_index;
    std::int16_t row;
};

struct ExecState {
    // ---- the main loop
    std::int16_t new_dut_type = 1;
    std::int16_t new_unit = 1;
    bool operator_name_asked = false;
    bool routing_loaded = false;
    bool clock_checked = false;       // the PC clock was confirmed this run
    bool sequence_started = false;    // seq_start_hook has run for this sequence

    // ---- DUT selection
    std::vector<std::string> dut_types;  // the DUT-type list, kept for the run
    bool types_built = false;
    bool types_from_file = false;
    int dut_type_count = 0;
    std::string type_name;           // the name the control file was opened with

    // ---- sequence selection
    int last_first_test = 0;  // 1-based first test of the last partial run, 0: none

    // ---- the menus
    int completed_choice = 0;  // the end menu's preselection
    // The log mode as the interrupt menu found it. A break out of the menu
    // itself (the interrupt or help key pressed in it) enters it again at
    // once; the comparison must still be with the mode the run had, not with
    // one the operator set in the abandoned menu.
    std::optional<std::int16_t> menu_log_mode;

    // ---- the runner
    // One node per test of the current sequence, newest first.
    std::forward_list<FuncIndexNode> func_index_map;
    LoopingCriteria looping_criteria;
    std::int16_t loop_counter = 1;
    // The run list: 1-based test numbers in run order; `run_cursor` is the
    // index of the next test to run, or run_list.size() when the pass is over.
    std::vector<std::int16_t> run_list;
    std::size_t run_cursor = 0;
    // One byte per test: 1 not failed, 0 failed, 2 interrupted.
    std::vector<std::uint8_t> test_status;
    // Why the runner stopped the loop by itself (the data log's disk is
    // nearly full), told once the sequence is closed; "" for none.
    std::vector<std::string> loop_stop_note;

    // What the test functions cost the host (the runner's clock split):
    // when the program began on the host's wall and CPU clocks, the wall and
    // CPU microseconds inside the test functions, and how many ran.
    std::int64_t started_wall_us = 0;
    std::int64_t started_cpu_us = 0;
    std::int64_t tests_wall_us = 0;
    std::int64_t tests_cpu_us = 0;
    int tests_run = 0;

    bool run_cursor_done() const { return run_cursor >= run_list.size(); }
};

ExecState& exec();
// Everything back to the start of a program run.
void reset_exec_state();

}  // namespace vrx
