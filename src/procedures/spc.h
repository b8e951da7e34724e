// The DUT's internal calibration (signal-path compensation) as a step: the
// spc test's, and the one the voltage-reference calibration runs with the
// DUT's DINK switches off around it.
#pragma once

namespace vrx {

constexpr int SPC_PASS_STATUS = 548;

// Runs "CALIBRATE INTERNAL" for at most SPC_CAL_TIMEOUT and judges the
// status word at SPC_CAL_STAT: measured 1.0 for 548, else 0.0. With
// `dink_switches` the DUT's timing and gain-offset corrections are off while
// it calibrates and on again however it ends. A timeout or another event
// than 402 is the test's TESTERROR. 0 or -1.
[[nodiscard]] int spcCalibration(bool dink_switches);

}  // namespace vrx
