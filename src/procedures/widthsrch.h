// The glitch trigger's width search, shared by the pulse-timer latency
// calibration and the glitch trigger's verification.
#pragma once

namespace vrx {

// The pulse width at which the glitch trigger changes state, by halving
// lo .. W + (W - lo), lo = W/2 but not below `lowest`, until the interval
// is within `tolerance` (seconds): the generator at the frequency whose
// half period is the width tried (`frequency`, a format of that number),
// the trigger firing at it when acquisitions go on over 200 ms. 0 or -1.
[[nodiscard]] int widthThreshold(double width, double tolerance, double lowest, const char* frequency,
                                 double* found);

}  // namespace vrx
