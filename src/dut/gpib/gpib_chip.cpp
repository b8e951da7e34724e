/*
 * Carries the polled waits of the driver's phases. A phase calls start_timer first; wait_isr1 then
 * reads ISR1 into the board's latch and takes out the wanted bits until some appear or timed_out
 * ends it. The start time is shared by all boards, so starting a phase on one restarts the limit
 * for the others.
 */
#include "dut/gpib/gpib_chip.h"

#include <ctime>

namespace vrx::gpib {
namespace {

std::int32_t timer_start_ms = 0;

}  // namespace

std::array<Board, GPIB_BOARDS>& boards()
{
    static std::array<Board, GPIB_BOARDS> all;
    return all;
}

PortIo& io()
{
    static HostPortIo host;
    PortIo* p = port_io();
    if (!p) {
        set_port_io(&host);
        p = &host;
    }
    return *p;
}

std::uint8_t take_latched(Board& b, std::uint8_t bits)
{
    // Bits not asked for stay for a later wait: a latch of 0x12 asked for DO (0x02) keeps END
    // (0x10).
    const std::uint8_t got = b.isr1_latch & bits;
    b.isr1_latch &= static_cast<std::uint8_t>(~got);
    return got;
}

std::int32_t time_of_day_ms()
{
    static bool anchored = false;
    static std::time_t anchor_s = 0;
    static Micros anchor_us = 0;
    Clock& clock = station_clock();
    const Micros us = clock.now_us();
    const std::time_t s = clock.time_of_day();
    const Micros expected_s = anchor_s + (us - anchor_us) / 1000000;
    // Re-anchor when the calendar clock was set or the clock replaced.
    if (!anchored || s > expected_s + 1 || s < expected_s - 1 || us < anchor_us) {
        anchored = true;
        anchor_s = s;
        anchor_us = us;
    }
    std::tm tm{};
    localtime_r(&anchor_s, &tm);
    const std::int64_t base = (tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * 1000LL;
    // Anchored at 10:00:00, a call 1237 ms later gives 36001237, cut to 36001230.
    std::int64_t ms = (base + (us - anchor_us) / 1000) % DAY_MS;
    ms -= ms % 10;
    return static_cast<std::int32_t>(ms);
}

void start_timer() { timer_start_ms = time_of_day_ms(); }

bool timed_out()
{
    std::int32_t elapsed = time_of_day_ms() - timer_start_ms;
    // Midnight passed since the start: from 86399000 to 500 is -86398500, which becomes 1500 ms.
    if (elapsed < 0)
        elapsed += DAY_MS;
    return elapsed > gpib_timeout_ms;
}

std::uint8_t wait_isr1(Board& b, std::uint8_t bits)
{
    std::uint8_t got = 0;
    (void)wait_phase([&] {
        read_isr1(b);
        got = take_latched(b, bits);
        return got != 0;
    });
    return got;
}

void settle(Micros us)
{
    (void)poll_until([] { return false; }, us, 10);
}

}  // namespace vrx::gpib
