// The run-mode letters of TMODE that switch parts of a run on or off
// (a b c d f g m r s w; "ad" when TMODE is unset).
#pragma once

namespace vrx {

// Whether TMODE (without regard to case; "ad" when unset) holds the letter.
bool tmode_has(char letter);

}  // namespace vrx
