#include "platform/wait.h"

#include <algorithm>

namespace vrx {

void delay_ms(Micros ms)
{
    Clock& clock = station_clock();
    const Micros end = clock.now_us() + ms * 1000;
    for (;;) {
        break_poll();
        const Micros now = clock.now_us();
        if (now >= end)
            return;
        // Short slices on the real clock keep the interrupt key responsive.
        clock.sleep_us(clock.is_virtual() ? end - now : std::min<Micros>(end - now, 20000));
    }
}

}  // namespace vrx
