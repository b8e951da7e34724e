// The Fluke 8840A multimeter, also serving the 8842A (family Dm): functions
// F1-F6, ranges R1-R8 (R0 autorange), triggers T0 (internal), T1 (external)
// and "T1?" (one reading now). "G0" tells the function and range in use; a
// reading is asked for with "N16P1?" (service request on a reading, then
// trigger one) and shows as the status bit of value 16; bit 32 is an error.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::fl8840a {

inline constexpr std::string_view IDS[] = {"fl8840a", "fl8842a"};
inline constexpr std::string_view DISPLAY = "Fluke 8840a";

int fl8840a(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, fl8840a};

}  // namespace vrx::fl8840a
