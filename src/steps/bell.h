// The operator alarm: the bell rung (with TMODE letter g) until the operator
// answers.
#pragma once

namespace vrx {

// Rings `times` times (<= 0: until a key), `seconds` apart; the space bar
// silences the bell and waiting goes on, any other key ends the alarm. 0.
int ringBell(int times, int seconds);

}  // namespace vrx
