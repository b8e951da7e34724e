// Waits. Every wait is a break poll point and reads time only from the
// station clock, so on the simulated station a long wait passes at once.
#pragma once

#include "platform/brk.h"
#include "platform/clock.h"

namespace vrx {

// Waits `ms` milliseconds, polling for a break in slices.
void delay_ms(Micros ms);

// Calls `done()` until it returns true or `limit_us` has passed on the station
// clock, letting `step_us` pass between tries. A poll point at every try.
// Returns true when `done()` held.
template <class Done>
bool poll_until(Done&& done, Micros limit_us, Micros step_us = 100)
{
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    for (;;) {
        break_poll();
        if (done())
            return true;
        if (clock.now_us() - start >= limit_us)
            return done();
        clock.sleep_us(step_us);
    }
}

}  // namespace vrx
