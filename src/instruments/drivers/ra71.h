// The maker's RA71 programmable attenuator (family Atten): DIVIDE picks the
// largest of its division ratios (20000 down to 2) that is not above the
// one asked for and sends it as "ATtenuation %.1f". It has no output switch
// and no inverter. Its status byte is 98 or 99 after a setting or command it
// refused (the driver reads it before each command and after each setting).
#pragma once

#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::ra71 {

inline constexpr std::string_view IDS[] = {"ra71"};
inline constexpr std::string_view DISPLAY = "CVL RA71";

int ra71(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, ra71};

}  // namespace vrx::ra71
