// The DUT measurement library: immediate, single-sequence and averaged
// measurements, waveform records, crossings, NV constants, the DUT clock.
#pragma once

namespace vrx {

// Sets the DUT's date and time from the PC's local time. 0 or -1.
[[nodiscard]] int setDutDateTime();

}  // namespace vrx
