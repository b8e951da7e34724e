// The pulse-timer latency calibration's width search, which the glitch
// trigger's verification shares.
#pragma once

namespace vrx {

// The pulse width at which the glitch trigger changes state, by halving
// W/2 .. 3W/2 until the interval is within `tolerance` (seconds): the
// generator at the frequency whose half period is the width tried, the
// trigger firing at it when acquisitions go on over 200 ms. 0 or -1.
[[nodiscard]] int widthThreshold(double width, double tolerance, double* found);

}  // namespace vrx
