/*
 * Checks the station's notion of time: a virtual clock whose waits cost no real time, the choice
 * between it and the real clock by environment setting, and the waits built on it. Time for
 * measuring and the date are separate, so the date may be set back while measured time still only
 * goes forward. The tests of waits install a virtual clock for the whole process and give it up at
 * the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/wait.h"

using namespace vrx;

namespace {

// Turns a setting into a time; an unreadable text fails the test but still returns 0.
std::time_t at(const char* text)
{
    std::time_t t = 0;
    EXPECT_TRUE(parse_clock_setting(text, &t)) << text;
    return t;
}

}  // namespace

TEST(VirtualClock, WaitsPassAtOnceAndMoveTheDate)
{
    VirtualClock clock(at("2026-03-02 09:00:00"));
    const Micros before = clock.now_us();
    clock.sleep_us(3'600'000'000LL);  // an hour
    // At least, not exactly, an hour: reading the clock moves it too.
    EXPECT_GE(clock.now_us() - before, 3'600'000'000LL);
    std::time_t t = clock.time_of_day();
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_hour, 10);
    EXPECT_EQ(tm.tm_min, 0);
}

TEST(VirtualClock, EveryReadAdvancesByTheQuantumSoBusyLoopsEnd)
{
    VirtualClock clock(at("2026-03-02 09:00:00"), false, 5);
    const Micros a = clock.now_us();
    const Micros b = clock.now_us();
    EXPECT_EQ(b - a, 5);
    clock.tick();
    // The tick adds one quantum of 5 and the read itself another, which makes 10.
    EXPECT_EQ(clock.now_us() - b, 10);
}

TEST(VirtualClock, SettingTheDateKeepsMonotonicTime)
{
    VirtualClock clock(at("2026-03-02 09:00:00"));
    const Micros before = clock.now_us();
    EXPECT_EQ(clock.set_time_of_day(at("1997-02-28 23:59:00")), 1);
    // The date went back by 29 years, but the time used for measuring waits must not, or waits
    // under way would be stretched.
    EXPECT_GE(clock.now_us(), before);
    std::time_t t = clock.time_of_day();
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 1997);
    EXPECT_EQ(tm.tm_mday, 28);
}

TEST(VirtualClock, FollowingTheWallClockNeverRunsBehindIt)
{
    VirtualClock clock(std::time(nullptr), true);
    clock.sleep_us(10'000'000);  // a skipped ten-second wait
    // 9 rather than 10 leaves a second for times cut to whole seconds.
    EXPECT_GE(clock.time_of_day(), std::time(nullptr) + 9);
}

TEST(ClockSetting, ParsesTheFixedStartAndRefusesJunk)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2026-03-02 09:00:00", true}, {"1980-01-01 00:00:00", true},
        {"2026-13-02 09:00:00", false}, {"2026-03-02 24:00:00", false},
        {"2026-03-02", false},          {"virtualx", false},
        {"2026-03-02 09:00:00 x", false},
        // Days the month does not have are refused, not moved on.
        {"2026-02-31 09:00:00", false}, {"2026-02-29 09:00:00", false},
        {"2028-02-29 09:00:00", true},  {"2026-04-31 09:00:00", false},
    };
    for (const auto& c : cases) {
        std::time_t t = 0;
        EXPECT_EQ(parse_clock_setting(c.text, &t), c.ok) << c.text;
    }
}

TEST(ClockSetting, SelectsTheClockFromTheSettings)
{
    setenv("VRXCLOCK", "2026-03-02 09:00:00", 1);
    ASSERT_EQ(select_station_clock(), 0);
    EXPECT_TRUE(station_clock().is_virtual());
    setenv("VRXCLOCK", "junk", 1);
    EXPECT_EQ(select_station_clock(), -1);
    // A refused setting does not leave the virtual clock chosen before in place; the real one
    // takes over.
    EXPECT_FALSE(station_clock().is_virtual());
    unsetenv("VRXCLOCK");
    // Cleared as well, so the last check shows the choice with neither variable set.
    unsetenv("VRXSIM");
    EXPECT_EQ(select_station_clock(), 0);
    EXPECT_FALSE(station_clock().is_virtual());
}

TEST(Wait, PollUntilHonoursItsLimitInVirtualTime)
{
    set_station_clock(std::make_unique<VirtualClock>(at("2026-03-02 09:00:00")));
    const Micros start = station_clock().now_us();
    int tries = 0;
    EXPECT_FALSE(poll_until([&] { return ++tries < 0; }, 3'000'000, 1000));
    const Micros waited = station_clock().now_us() - start;
    EXPECT_GE(waited, 3'000'000);
    // The wait may overrun its limit, but by less than a tenth of a second.
    EXPECT_LT(waited, 3'100'000);

    tries = 0;
    EXPECT_TRUE(poll_until([&] { return ++tries == 5; }, 3'000'000));
    // The condition is not called again once it has held.
    EXPECT_EQ(tries, 5);

    const Micros before = station_clock().now_us();
    delay_ms(90'000);
    EXPECT_GE(station_clock().now_us() - before, 90'000'000);
    set_station_clock(nullptr);
}
