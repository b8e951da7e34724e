// The HP ESG signal generator (family Sg, id hpesg): SCPI, amplitudes in mV
// rms (":POWER %lfMV"), 100 kHz to 4 GHz, at most 1 V rms. The path-loss
// correction is sg_cor's, interpolating between levels; a value missing in
// its table is worded "NO COR. VALUE FOR ...". It has no status check.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::hpesg {

inline constexpr std::string_view IDS[] = {"hpesg"};
inline constexpr std::string_view DISPLAY = "hpesg";

int sg_hpesg(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, sg_hpesg};

}  // namespace vrx::hpesg
