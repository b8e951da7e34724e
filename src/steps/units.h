// Unit prefixes: measured values are in base units and are scaled into the
// step's unit before the limit check.
#pragma once

namespace vrx {

// The factor from base units into the unit `text`: p 1e12, n 1e9, u 1e6,
// m 1e3, k and K 1e-3, M 1e-6, G 1e-9, any other letter 1.0. A unit that
// does not begin with a letter: -1 with "unitsMult():  INVLAID UNITS".
[[nodiscard]] int unitsMult(const char* text, double* factor);
[[nodiscard]] int scaleToUnits(double* value, const char* text);
[[nodiscard]] int scaleFromUnits(double* value, const char* text);

}  // namespace vrx
