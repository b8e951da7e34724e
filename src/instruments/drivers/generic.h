// The generic driver (family Driver): raw strings to instruments that have
// no driver of their own, whatever their id. Its ids are those with a reset
// of their own: the ro8x scanners take "INIT", the rh9x instruments "*CLS"
// then "*RST"; RESET of any other id sends nothing.
#pragma once

#include <string_view>

namespace vrx::generic {

inline constexpr std::string_view IDS[] = {"ro81", "ro82", "ro83", "rh91", "rh92", "rh93"};
inline constexpr std::string_view DISPLAY = "GENERIC DRIVER";

// `word` is the command word, upper case; `data` as Driver takes it.
int generic_driver(std::string_view id, std::string_view word, char* data);

}  // namespace vrx::generic
