// The route engine: route commands ("RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1")
// worked out against the paths and connections of r_config and the state of
// every connection: instruction boxes for what the operator plugs, removes or
// sets, the automatic switch commands to the relay scanners (family Rt), and
// the new states. On the simulated station the simulated operator carries out
// each instruction page once it is confirmed.
#pragma once

#include <cstddef>

namespace vrx {

constexpr std::size_t ROUTE_SET_MAX = 400;         // connection ids to remove, and to make
constexpr std::size_t ROUTE_AUTO_TEXT_MAX = 32000; // the switch commands of one route command
constexpr std::size_t ROUTE_PAGE_LINES = 10;       // lines of one instruction box
constexpr std::size_t ROUTE_LINE_MAX = 75;         // characters of one instruction line

// Runs the commands CLOSE, OPEN, OCLOSE (label pairs "L1:L2" separated by
// ',') and RESET [NO_COMMAND], separated by ';'. 0, or -1 after recording why.
[[nodiscard]] int route(const char* command);

// The connections of a path for the signal generators' path corrections:
// per connection "kind;port A;port B;description;", then the path's close
// command text. Valid until the next call; null after recording why.
const char* route_path_text(const char* label1, const char* label2);

}  // namespace vrx
