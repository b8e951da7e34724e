// The RN71 function generator (families Fg and Sg): sine, square and
// triangle waves, continuous, burst or triggered, with amplitude in Vpp,
// Vpk, Vrms or dBm converted to the generator's own open-circuit
// peak-to-peak setting. The load the generator drives (LOAD) is kept by the
// driver: into 50 ohms it sends twice the amplitude asked for, so the load
// receives what was asked. SINE, SQUARE and TRIANGLE give the waveform's
// flatness limit in percent at a frequency into the family's result.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rn71 {

inline constexpr std::string_view IDS[] = {"rn71"};
inline constexpr std::string_view DISPLAY = "CVL RN71";

int fg_rn71(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, fg_rn71};

}  // namespace vrx::rn71
