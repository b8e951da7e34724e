/*
 * Alerts the operator and waits for a key: ringBell beeps, then spends the interval in one-second
 * key_within waits, which poll the keyboard, and starts over until a key other than the space bar,
 * the last ring or the absence of an operator ends it.
 */
#include "steps/bell.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/wait.h"
#include "steps/tmode.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr const char* ALARM_TEXT =
    "*** OPERATOR ASSISTANCE...<RETURN> TO CONTINUE...(SPACE BAR:BELL OFF) ***";
constexpr Micros LOOK_MS = 50;

// A key within `ms` on the station clock, or -1.
int key_within(Micros ms)
{
    const Micros end = now_ms() + ms;
    for (;;) {
        // Looks before checking the time, so even a wait of 0 ms polls once.
        const int k = poll_key();
        if (k >= 0)
            return k;
        if (now_ms() >= end)
            return -1;
        delay_ms(LOOK_MS);
    }
}

}  // namespace

int ringBell(int times, int seconds)
{
    scroll_line(ALARM_TEXT);
    (void)discard_keys();
    bool bell_on = true;
    bool answered = false;
    for (int i = 0; !answered && (times <= 0 || i < times); ++i) {
        // Nobody to answer: an endless alarm would never end.
        if (no_operator())
            break;
        if (bell_on && tmode_has('g'))
            beep();
        // At least one wait runs, so with seconds at 0 a key can still end the alarm.
        for (int s = 0; s < std::max(seconds, 1); ++s) {
            const int k = key_within(1000);
            if (k == ' ') {
                bell_on = false;
            } else if (k >= 0) {
                answered = true;
                break;
            }
        }
    }
    (void)discard_keys();
    screen_redraw();
    return 0;
}

}  // namespace vrx
