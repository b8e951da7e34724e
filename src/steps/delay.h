// Waits of the test procedures on the station clock, each a break poll
// point: delay in clock ticks of 55 ms, and a wait that counts down on the
// status line.
#pragma once

#include <cstdint>

namespace vrx {

constexpr int TICK_MS = 55;

// Waits for n + 1 tick changes, n = ms / 55 rounded up: between n and n + 1
// ticks. A negative time waits as 0 does.
void delay(std::int16_t ms);
// Shows "%s %3d more seconds" (the text cut to 40) whenever the second
// changes until `seconds` have passed, looking every 50 ms; then redraws.
void waitCountdown(std::int32_t seconds, const char* text);

}  // namespace vrx
