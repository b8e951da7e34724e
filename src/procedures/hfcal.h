// The frequency-response calibration (test hf_cal): for each channel and
// V/div setting it measures the channel's noise and its response to a
// 10 MHz reference sine, then drives the channel's HF-compensation DAC at
// the calibration frequency until the response there is the target in dB
// relative to the reference (optionally at the deepest point of a dip scan
// instead), and writes the DAC value found into the DUT's NV RAM. Its other
// step types set the fast-transition compensation (TRANS_CAL_SP), store the
// calibration temperature (TEMP_SET), copy or combine stored words
// (CALC_DAC) and screen the response's repeatability into a data file
// (BW_SCREEN).
#pragma once

#include <string>

namespace vrx {

// At most this many frequencies in a dip scan and points in a screening step.
constexpr int DIP_POINTS_MAX = 40;
constexpr int SCREEN_POINTS_MAX = 200;

// The frequencies of a dip scan from `start` to `stop` in steps of `step`
// (Hz); -1 when the table cannot be scanned in at most DIP_POINTS_MAX points
// (a step that does not advance, more points than that).
int dip_point_count(double start, double stop, double step);

// The data-log label of the calibration frequency: "CH1 10mV Cal freq (MHz)"
// below 1 V/div, "CH1 2V Cal freq (MHz)" from it.
std::string cal_freq_label(int channel, double volts_per_div);

}  // namespace vrx
