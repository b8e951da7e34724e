// The RX71 relay scanner (family Rt) on GPIB: "OPEN r1,r2,..." and
// "CLOSE r1,r2,..." switch one relay a message ("OP r", "CL r"), RESET sends
// "INIT", which opens every relay. One statement only, as written: no
// splitting at ';' and no upper-casing. The scanner reports a relay it does
// not have, or a command it does not know, as 98 or 99 in its status byte.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rx71 {

inline constexpr std::string_view IDS[] = {"rx71"};
inline constexpr std::string_view DISPLAY = "RX71";

int rt_rx71(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, rt_rx71};

}  // namespace vrx::rx71
