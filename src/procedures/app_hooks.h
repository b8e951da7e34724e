// The application's hooks into the executive: what the VRX20 station does
// when a sequence starts and when it ends.
#pragma once

#include <cstdint>

namespace vrx {

// Sequence start, after the data log is opened: the DUT's date and time, its
// reference waveforms and error log, the calibration-start identification
// and, unless TMODE holds 'b', the sequence-start utility. 0 or -1.
[[nodiscard]] int seq_start_hook();
// Sequence end: the end-of-sequence DUT step, unless TMODE holds 'b' the
// shipping check, for a passed sequence the DUT's password and error-log
// clear, and with 'b' the result banner. -1 at the first failure.
[[nodiscard]] int seq_end_hook(std::int16_t end_code);

}  // namespace vrx
