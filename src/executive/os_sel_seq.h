// States 1-3 of the main loop: the choice of a sequence and its test table,
// the run mode with its looping criteria, and the run list of a pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "executive/os_run_proc.h"
#include "ui/menu_select.h"

namespace vrx {

// The handlers of states 1-3: the sequence and its test table, the run mode
// with its looping criteria, the run list of a partial start.
[[nodiscard]] int setup_dut();
[[nodiscard]] int seq_start();
[[nodiscard]] int start_partial(int* end_now);
// Writes the looping state into header field 3 ("%d OF %d" and the rest).
void show_looping(int pass);

// SEQUENCE_LIST: each digit the 0-based index of a sequence. The indexes in
// order, or -1 after a recorded error (more digits than sequences, a
// character that is not a digit, a digit that names no sequence).
[[nodiscard]] int parse_sequence_list(std::string_view text, int sequence_count,
                                      std::vector<int>* out);

// The looping field's text for pass p ("" when the criteria are the
// defaults and the field is cleared).
std::string looping_text(const LoopingCriteria& criteria, int pass, int default_action);

// The list text of a partial run from test n of `count` ("%d-%d", or "%d"
// for the last test).
std::string partial_list_text(int first_test, int count);

// The names of the current sequence's tests, in control-file order.
std::vector<std::string> test_names();

// Lets the operator choose, among the run list's tests up to the current
// one, the test to restart from and moves the cursor there. 0 or -1.
[[nodiscard]] int select_restart_test();


}  // namespace vrx
