// The HP 3478A multimeter (family Dm): functions F1-F6, ranges R-2 to R7
// (the full scale is 3 x 10^code), triggers T1 (internal), T2 (external) and
// T3 (single, here on a bus trigger). A reading is waited for with the
// service-request mask "M11" (data ready, internal error) and the status
// byte: bit 1 data ready, bit 8 the meter's internal error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::hp3478a {

inline constexpr std::string_view IDS[] = {"hp3478a"};
inline constexpr std::string_view DISPLAY = "HP 3478A";

inline constexpr std::int16_t AUTORANGE = 10;

// What the driver keeps of a meter between calls (one per g_config unit).
struct Memory {
    std::int16_t range_code = AUTORANGE;
    std::string trigger = "T1";
};

int hp3478a(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, hp3478a};

}  // namespace vrx::hp3478a
