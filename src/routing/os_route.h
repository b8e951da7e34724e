// The route engine: route commands ("CLOSE SG_OUT:CH%d", "RESET", ...) that
// switch the relay scanners and tell the operator what to connect.
#pragma once

namespace vrx {

// Runs one route command. 0, or -1 after recording why.
[[nodiscard]] int route(const char* command);

}  // namespace vrx
