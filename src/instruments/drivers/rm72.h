// The maker's RM72 multimeter (family Dm): DC and AC volts, ohms, DC and AC
// amps in six ranges. Settings are words ("FUNC DCV", "RANGE 3"); a reading
// is asked for with "OPC ON;SEND" and its end shows in the status byte: 66 a
// reading, 102 over range, 98 the meter's internal error. ACCURACY works out
// the data-sheet accuracy of the last reading from the meter's own settings.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rm72 {

inline constexpr std::string_view IDS[] = {"rm72"};
inline constexpr std::string_view DISPLAY = "CVL RM72";

int rm72(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, rm72};

}  // namespace vrx::rm72
