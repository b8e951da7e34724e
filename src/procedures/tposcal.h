// The trigger skew and position calibration's measurements, which its
// verification shares: where a sine crosses zero against the trigger point,
// on records of 1000 points with the trigger at point 500, 50 points a
// division.
#pragma once

#include <vector>

namespace vrx {

// The DUT's warning that a measurement has no valid result.
constexpr int MEASUREMENT_WARNING_EVENT = 542;

// Waits ACQ_DELAY, completes an acquisition (a peak-to-peak reading of the
// source), and gives the time of the first zero crossing of `slope` (1
// rising, 0 falling) in points a..b, in whole picoseconds (truncated); the
// acquisition runs on afterwards. 0 or -1.
[[nodiscard]] int measureSkew(const char* source, int a, int b, int slope, long* ps);
// The same for the rising crossings of channel 1 and `channel`: t(channel)
// less t(CH1), in whole picoseconds.
[[nodiscard]] int measureChanSkew(int channel, int a, int b, long* ps);
// Waits ACQ_DELAY, sets the main trigger level to the signal's midpoint and
// waits for the DUT, then reads the level back. 0 or -1.
[[nodiscard]] int autoTrigLevel();
// Vertical cursors at points a and b at a scale of `scale_ns` a division.
[[nodiscard]] int showWindow(int a, int b, double scale_ns);
// The test's PTABLE (one entry: the calibration frequency F) into the run
// state.
[[nodiscard]] int read_skew_frequency();
// The same, and the generator's path and attenuator set with its output off.
[[nodiscard]] int skew_entry();

// The crossings are read on records far larger than the screen, whose
// peak-to-peak reading (taken only to complete an acquisition) the DUT
// warns is no valid result (event 542): for the life of the guard the
// warning is swallowed, the ignore list in force before it kept and given
// back after.
class MeasurementWarningsIgnored {
public:
    MeasurementWarningsIgnored();
    ~MeasurementWarningsIgnored();
    MeasurementWarningsIgnored(const MeasurementWarningsIgnored&) = delete;
    MeasurementWarningsIgnored& operator=(const MeasurementWarningsIgnored&) = delete;
    bool ok() const { return ok_; }

private:
    std::vector<int> before_;
    bool ok_ = false;
};

}  // namespace vrx
