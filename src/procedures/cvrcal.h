// The voltage-reference calibration (cvr_cal): the gains of the DUT's
// internal reference in its three ranges, measured against an external DC
// source through channel 2. For each range the DUT reads +V and -V from the
// source, then the reference DAC codes that give the same readings are
// searched; the gain follows from the code span. The gains reach NV RAM
// only when every step passed.
#pragma once

namespace vrx {

// The reference ranges, numbered as ":CALIBRATE:REFSELECT" numbers them.
enum CvrRange { CVR_X100 = 1, CVR_X10 = 2, CVR_X1 = 3 };
constexpr int CVR_DAC_MID = 2048;
// A centred mean beyond this is an over-range reading.
constexpr double CVR_MEAN_LIMIT = 6400.0;

// The DUT's channel-2 mean at an external level, the trace centred on it at
// the sensitive setting. 0 or -1 ("DC VOLTAGE FAILURE IN CVR CAL").
[[nodiscard]] int centerDacVolts(double level, double* mean);
// The fractional reference code whose reading matches `target`, searched
// below `start` in range `range`. 0 or -1 ("TOO FAR AWAY FROM REFERENCE
// LEVEL").
[[nodiscard]] int dacRefLevelMatch(double target, int start, int range, double* code);

}  // namespace vrx
