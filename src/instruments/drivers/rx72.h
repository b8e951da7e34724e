// The RX72 relay scanner (family Rt). It sits on VXI: it asks "ER?" and runs
// the command only when the reply begins "No" (the commands are those of the
// RX71). This system has no VXI transport, so every call ends with the
// transport's stub error and nothing is switched.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rx72 {

inline constexpr std::string_view IDS[] = {"rx72"};
inline constexpr std::string_view DISPLAY = "RX72";

int rt_rx72(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, rt_rx72};

}  // namespace vrx::rx72
