// The glitch-trigger calibration: the fit of a timer ramp's model
// D(w) = C + B - K / (w - T) to its thresholds at three widths.
#pragma once

namespace vrx {

// The fixed-point iteration from the starting K, T, C (at most 21 passes,
// until each changed by no more than 0.001 of its new size): the fast ramp
// (B 2048) from the thresholds d at 8, 2.4 and 35 ns, the slow one (B 4089)
// at 200, 36 and 1000 ns, each pass showing its progress. False when the
// values run off to no number.
bool solve_ramp(bool fast, const double d[3], double* k, double* t, double* c);
// Timer 1's fast ramp holds the DAC value of a 2 ns width at 1: T moved so
// that it is, when the model puts that threshold above 2048; else T as it is.
double timer1_fast_t(double k, double t, double c);

}  // namespace vrx
