// The sequence-start checks and the end-of-sequence utility with the
// OK-to-ship document.
#pragma once

#include <cstdint>

namespace vrx {

// Sequence start: the start date, the old ship document deleted, the
// operator's notice when this run cannot ship. 0 or -1.
[[nodiscard]] int seq_start_check();
// Sequence end: the shipping criteria, the ship document or the warning,
// the report generator. 0 or -1.
[[nodiscard]] int seqendutil(std::int16_t end_code);

}  // namespace vrx
