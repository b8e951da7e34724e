/*
 * Waits by polling the station clock between short sleeps and calls break_poll before each look at
 * the time, so a wait stays interruptible. Both waits fix their end once, before the loop, so late
 * wake-ups do not add up.
 */
#include "steps/delay.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/wait.h"
#include "steps/resultsm.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr Micros TICK_US = TICK_MS * 1000;
constexpr Micros COUNTDOWN_LOOK_US = 50 * 1000;

Micros tick_count() { return station_clock().now_us() / TICK_US; }

}  // namespace

void delay(std::int16_t ms)
{
    // A delay of 3000 gives n = 3054 / 55 = 55; the extra tick covers the part of the current tick
    // already gone, so the wait is 3025 to 3080 ms.
    const int n = ms > 0 ? (ms + TICK_MS - 1) / TICK_MS : 0;
    Clock& clock = station_clock();
    const Micros target = tick_count() + n + 1;
    for (;;) {
        break_poll();
        const Micros now = clock.now_us();
        if (now / TICK_US >= target)
            return;
        // To the next tick change.
        clock.sleep_us(TICK_US - now % TICK_US);
    }
}

void waitCountdown(std::int32_t seconds, const char* text)
{
    const std::string shown = std::string(text ? text : "").substr(0, 40);
    Clock& clock = station_clock();
    const Micros end = clock.now_us() + static_cast<Micros>(seconds) * 1000000;
    Micros last_second = -1;
    for (;;) {
        break_poll();
        const Micros now = clock.now_us();
        if (now >= end)
            break;
        // Rounds up, so 2000001 us left shows 3 and the count never shows 0 before the end.
        const Micros left = (end - now + 999999) / 1000000;
        if (left != last_second) {
            last_second = left;
            char line[80];
            std::snprintf(line, sizeof line, "%s %3d more seconds", shown.c_str(), static_cast<int>(left));
            show_status_lines(line, nullptr);
        }
        clock.sleep_us(COUNTDOWN_LOOK_US);
    }
    screen_redraw();
}

}  // namespace vrx
