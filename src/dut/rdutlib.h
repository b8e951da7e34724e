// The DUT measurement library: immediate, single-sequence and averaged
// measurements, waveform records, crossings, NV constants, the DUT clock.
#pragma once

namespace vrx {

constexpr int FLUSH_SRQS_MAX = 50;

// Waits out pending SRQs: up to 50 waits of 1 s each, the first that sees
// none ends it with 0; after 50 SRQs "TESTERROR-> (flushSrqs): GPIB COMM
// FAILURE". -1 also when a wait fails.
[[nodiscard]] int flushSrqs();
// Sets the DUT's date and time from the PC's local time. 0 or -1.
[[nodiscard]] int setDutDateTime();

}  // namespace vrx
