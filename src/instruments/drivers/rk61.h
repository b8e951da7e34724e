// The RK61 and RK63 oscilloscope calibration generators (family Cg): a
// standard amplitude (volts or amperes), time markers, slewed edges and fast
// edges. Both speak one language and share one command table; they differ
// in the lowest units-per-division value (RK61 4e-10 s, RK63 5e-10 s) and in
// one habit of the RK61 driver: when time markers or the slewed edge are
// chosen, or the magnification or U/D changes in those modes, it picks the
// mode whose range admits the U/D and sends mode, U/D and magnification
// together. The mode a unit is in is kept per generator unit (0 to 30);
// "rk62" is an RK61.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rk61 {

inline constexpr std::string_view IDS[] = {"rk61", "rk62"};
inline constexpr std::string_view DISPLAY = "CVL RK61";
inline constexpr std::string_view RK63_IDS[] = {"rk63"};
inline constexpr std::string_view RK63_DISPLAY = "CVL RK63";

int cg_rk61(const DriverCall& call, const char* command);
int cg_rk63(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, cg_rk61};
inline constexpr DriverModule rk63_driver{RK63_IDS, RK63_DISPLAY, cg_rk63};

}  // namespace vrx::rk61
