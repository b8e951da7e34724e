// The run-mode letters of TMODE that switch parts of a run on or off
// (a b c d f g m r s w; "ad" when TMODE is unset).
#pragma once

namespace vrx {

constexpr int TMODE_MAX = 19;  // letters in a valid TMODE

// The letters of TMODE (without regard to case; "ad" when unset) as one
// set, read once for a routine that tests several. Only the first 19
// characters count.
struct TmodeLetters {
    unsigned bits = 0;
    bool has(char letter) const;
};
TmodeLetters tmode_letters();
// Whether TMODE holds the letter.
bool tmode_has(char letter);
// The letter test of the procedures: 1 set, 0 not.
int tmodeSet(char letter);
// Checks TMODE: 0, or -1 with "getTmodeEnv(): TO MANY TMODE ENVIRONMENT
// VARIABLES" when it holds 20 characters or more.
[[nodiscard]] int getTmodeEnv();

}  // namespace vrx
