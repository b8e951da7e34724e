// The DUT's error log: read, judged against the tolerated entries, cleared.
#pragma once

namespace vrx {

// Mode -1 at sequence start (reference waveforms deleted, log judged and
// cleared), 1 after a test, 5 to add a failure entry. 0 or -1.
[[nodiscard]] int errLogCheck(int mode);

}  // namespace vrx
