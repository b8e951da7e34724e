// The final PASSED/FAILED output of a sequence.
#pragma once

#include <cstdint>

namespace vrx {

// Prints or shows the result of a full run of a production unit. 0 or -1.
int show_final_result(std::int16_t end_code);

}  // namespace vrx
