// DUT preparation once a sequence is chosen.
#pragma once

namespace vrx {

// The SETUP_DUT section: environment readings, identity and firmware check,
// the DUT's factory set-up. 0 or -1.
[[nodiscard]] int setupdut();

}  // namespace vrx
