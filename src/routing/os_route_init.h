// The routing configuration r_config: its ports, connections, paths and
// auto-switch commands, loaded once per program run.
#pragma once

#include <string>

namespace vrx {

// Loads r_config. 0, or -1 after recording why.
[[nodiscard]] int load_routing();
// The version ("1.2") and path of the r_config loaded, "" before.
const std::string& r_config_version();
const std::string& r_config_path();

}  // namespace vrx
