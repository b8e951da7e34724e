// Start-up, the main loop over run_state, the interrupt path and the
// orderly end of the program.
#pragma once

#include <cstdint>

namespace vrx {

// The main routine; returns the process exit status.
int vrxcal_main(int argc, char** argv);

[[noreturn]] void terminate_system(std::int16_t end_code);

}  // namespace vrx
