// The run-mode letters of TMODE that switch parts of a run on or off
// (a b c d f g m r s w; "ad" when TMODE is unset).
#pragma once

namespace vrx {

constexpr int TMODE_MAX = 19;  // letters in a valid TMODE

// Whether TMODE (without regard to case; "ad" when unset) holds the letter.
// Only the first 19 characters count.
bool tmode_has(char letter);
// The letter test of the procedures: 1 set, 0 not.
int tmodeSet(char letter);
// Checks TMODE: 0, or -1 with "getTmodeEnv(): TO MANY TMODE ENVIRONMENT
// VARIABLES" when it holds 20 characters or more.
[[nodiscard]] int getTmodeEnv();

}  // namespace vrx
