// The bandwidth-limit filter's shape, solved for its -3 dB frequency.
#pragma once

namespace vrx {

// The response at x times the -3 dB frequency (0.7071 at 1).
double bwl_response(double x);
// The -3 dB frequency of a filter whose response at f is r. TESTERROR
// "solveForFreq" "CANNOT RESOLVE EQUATION" after 50 passes. 0 or -1.
[[nodiscard]] int solveForFreq(double f, double r, double* out);

}  // namespace vrx
