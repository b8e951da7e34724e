// The RF71 universal counter (family Dc): frequency, period, pulse width,
// rise time, A-to-B interval, totals and events of its two inputs, with the
// input controls (attenuation, coupling, termination, trigger level and
// slope, filter, prescaler). CH1 is the counter's input A ("CHA A"), CH2 its
// input B. READ, SEND, READY?, MAX?, MIN? and ACCURACY put their number into
// the family's result. The counter keeps its own settings; ACCURACY reads
// them back with "SET?".
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rf71 {

inline constexpr std::string_view IDS[] = {"rf71"};
inline constexpr std::string_view DISPLAY = "CVL RF71";

int dc_rf71(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, dc_rf71};

}  // namespace vrx::rf71
