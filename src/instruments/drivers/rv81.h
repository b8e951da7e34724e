// The maker's RV81 DC voltage and current reference (family Ps), units 0 to
// 5. A setting is one fixed-width text: "V<range><sign><7 digits>" volts
// (range 1 below 10 V, 2 below 100 V, 3 at 100 V) or "A<sign><6 digits>"
// microamperes. The reference has no output switch: OUT OFF sets 0 V, and
// the unit then stays at 0 V until OUT ON sends its own last setting again;
// a setting made meanwhile is kept for that.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::rv81 {

inline constexpr std::string_view IDS[] = {"rv81"};
inline constexpr std::string_view DISPLAY = "Cvl RV81";

inline constexpr int UNIT_MAX = 5;
inline constexpr std::string_view ZERO_VOLTS = "V1+0000000";

// What the driver keeps of each unit between calls.
struct Unit {
    double volt_count = 0.0;      // the number of the last voltage setting
    std::int16_t range_digit = 0;
    double amp_count = 0.0;       // microamperes of the last current setting
    std::string setting{ZERO_VOLTS};  // the last setting text, for OUT ON
    bool held_off = false;        // OUT OFF holds the output at 0 V
};
using Memory = std::array<Unit, UNIT_MAX + 1>;

int rv81(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, rv81};

}  // namespace vrx::rv81
