// The maker's RS72 and RS73 sine sources (family Sg): 0.1 Hz to 550 MHz,
// 4.5 mV to 5.5 V peak to peak into 50 ohms, programmed in Vpp ("FRE %lf;
// AMP %lf", "AMP %lf", "OUT ON|OFF", "INIT"). The path-loss correction is
// the step variant of sg_cor: the table's level at or above the amplitude,
// no interpolation between levels. ACCURACY answers the generator's
// frequency (HZ) or amplitude (VOLTS) accuracy from its settings ("SET?")
// and its time base ("EXTTB?"). The status byte, read before each command,
// is 98 or 99 when the generator has refused something.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rs72 {

inline constexpr std::string_view IDS[] = {"rs72", "rs73"};
inline constexpr std::string_view DISPLAY = "RS 72";

int sg_rs72(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, sg_rs72};

}  // namespace vrx::rs72
