// The final PASSED/FAILED output of a sequence (TMODE letter b).
#pragma once

#include <cstdint>
#include <string>

namespace vrx {

// Prints or shows the result of a full run of a production unit. 0 or -1.
int show_final_result(std::int16_t end_code);
// The printed line: "%s %s %s %s PASSED %s" (or FAILED) with DUT type,
// serial, spec type, operator and the 24-character date of `now`, and a
// newline.
std::string final_result_line(std::int16_t end_code, long now);

}  // namespace vrx
