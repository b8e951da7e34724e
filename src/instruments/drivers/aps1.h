// The Audio Precision System 1 (family Sg): its generator, sent to output A
// ("aps1") or output B ("aps1b"), and its analyzer's reading (SEND, into the
// family's result). Amplitudes are given in V rms, Vpp or dBm and sent in
// V rms. After every setting the driver reads the analyzer's event status;
// a setting the instrument did not accept fails with the instrument's own
// error message.
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::aps1 {

inline constexpr std::string_view IDS[] = {"aps1", "aps1b"};
inline constexpr std::string_view DISPLAY = "Audio Precision System 1";

int sg_aps1(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, sg_aps1};

}  // namespace vrx::aps1
