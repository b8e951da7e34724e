// Calibration status words and NV-RAM protection around a sequence.
#pragma once

namespace vrx {

// Sequence start: identifies the calibration (status words, NV checks). 0 or -1.
[[nodiscard]] int calStart();
// Sequence end: the DUT step that closes the calibration. 0 or -1.
[[nodiscard]] int calEnd();

}  // namespace vrx
