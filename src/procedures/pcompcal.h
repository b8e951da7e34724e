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

// The probe-compensation square's amplitude on channel 1 (V/div `vdiv`,
// top level about `top_level`, averages, match tolerance): its top and base
// read at offsets that put each mid-screen, then matched by the DC source,
// whose two voltages are kept in the run state with their difference
// (mV) as the step's value. The verification sets the trigger level again
// before each pair of readings. 0 or -1.
[[nodiscard]] int measureProbeComp(double vdiv, double top_level, double averages, double tolerance,
                                   bool level_each_pair);
// The entry of the calibration and its check: nothing measured yet, and
// where the constants stand (PROBE_COMP_ADDRESS). 0 or -1.
[[nodiscard]] int probe_comp_enter();
// A stored amplitude within 0.2 % of the one measured.
bool amplitude_matches(double stored, double measured);

}  // namespace vrx
