// The probe-compensation calibration's null measurement, which its check
// shares.
#pragma once

namespace vrx {

// A DC source's passes at most: its interval halves each pass, so 40
// resolve far below any reading's noise.
constexpr int DC_MATCH_PASSES = 40;

// The source voltage whose reading on channel 1 (MEAN, averaged) is within
// `tolerance` of `level`, by halving level +- 4 divisions of `vdiv`. A
// level it cannot match in DC_MATCH_PASSES: "TESTERROR-> dcMatch: DC LEVEL
// %g V NOT MATCHED WITHIN %g V". 0 or -1.
[[nodiscard]] int dcMatch(double level, double vdiv, double tolerance, double* source);

}  // namespace vrx
