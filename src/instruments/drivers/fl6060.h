// The Fluke 6060 family of signal generators (family Sg, ids fl6060a,
// fl6060b, fl6061, fl6062): amplitudes in V rms ("AP%lfV"), frequencies in
// MHz ("FR%lfMZ,AP%lfV"), "RO1"/"RO0" for the output. Each id has its own
// frequency range; the 2.1 GHz models give at most 1.58 V rms above
// 1.05 GHz. The path-loss correction is sg_cor's, interpolating between
// levels. Its messages name the driver id itself; it has no status byte.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::fl6060 {

inline constexpr std::string_view IDS[] = {"fl6060a", "fl6060b", "fl6061", "fl6062"};
// The family table reaches the driver with every id beginning "fl606"; one
// it does not know is refused ("DRIVER ERROR-> %s NOT SUPPORTED").
inline constexpr std::string_view ID_PREFIX = "fl606";
inline constexpr std::string_view DISPLAY = "fl6060a";  // messages name the id in hand

int sg_fl6060(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, sg_fl6060};

}  // namespace vrx::fl6060
