// The DUT's error log: read, judged against the tolerated entries, cleared,
// or given a failure entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vrx {

// A reply of this many characters or fewer ends the log.
constexpr std::size_t ERRLOG_END_REPLY = 5;
constexpr std::size_t ERRLOG_ENTRY_MAX = 239;
constexpr std::size_t DIAG_LOG_MAX = 1000;
// More entries than this and the log is taken to have no end.
constexpr int ERRLOG_ENTRIES_MAX = 1000;
constexpr int POWER_CYCLE_WAIT_S = 120;
constexpr int PSC_SETUP_WAIT_MS = 14000;

// Mode -1 at sequence start (reference waveforms deleted, log judged and
// cleared, and for types other than VRX1x, VRX2x, VRX3x judged again after a
// power cycle), 1 after a test (cleared only when nothing serious was
// found), 5 to add a failure entry. 0 or -1.
[[nodiscard]] int errLogCheck(int mode);

// Whether a diagnostic log (of a "pu_diag" entry) is serious: a line that
// holds "FAIL" and none of the tolerated texts.
bool diag_log_serious(std::string_view log, const std::vector<std::string>& ok_diag_errors);

}  // namespace vrx
