// The DUT initialisation run whenever the link is opened and before every
// test: the DUT cleared, its events enabled, reset with "*RST;*OPC" and set
// to the acquisition state the tests start from, no SRQ left behind.
#pragma once

#include <array>

namespace vrx {

// The events the initialisation swallows, ended by -1.
inline constexpr std::array<int, 9> INIT_IGNORE_EVENTS = {212, 300, 401, 541, 543, 547, 548, 549, -1};
constexpr int INIT_RESET_TIMEOUT_S = 30;

// Shows "Initializing DUT", clears the bus twice, takes the ignore list,
// enables the events, resets the DUT and waits for its 402, sets the data
// and acquisition, lets 2 s pass and drains what came. 0 or -1.
[[nodiscard]] int init_dut();

}  // namespace vrx
