// Start-up, the main loop over run_state, the interrupt path and the
// orderly end of the program.
#pragma once

#include <cstdint>

namespace vrx {

// The main routine; returns the process exit status.
int vrxcal_main(int argc, char** argv);

[[noreturn]] void terminate_system(std::int16_t end_code);

// The state handlers the main loop calls (DUT, sequence and mode selection,
// the menus of the executive).
[[nodiscard]] int count_duts();
[[nodiscard]] int select_dut();
[[nodiscard]] int setup_dut();
[[nodiscard]] int seq_start();
[[nodiscard]] int start_partial(int* end_now);
std::int16_t sequence_completed();
// Writes the looping state into header field 3 ("%d OF %d" and the rest).
void show_looping(int pass);
std::int16_t interrupt_menu(std::int16_t end_code);

}  // namespace vrx
