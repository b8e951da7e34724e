// The DUT's interface layer: selects GPIB, RS-232 or VXI and dispatches the
// six interface operations to it.
#pragma once

namespace vrx {

// Takes the boards offline at the end of the program. 0 or -1.
[[nodiscard]] int d_close_comm();

}  // namespace vrx
