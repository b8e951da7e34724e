/*
 * Types queued keys into check_pc_clock() and then reads the station clock, so an entry is judged
 * by the time it leaves behind. A virtual clock stands in for the real one. The state is reset and
 * the keys are queued before each call, since the check takes its answers from that queue. The
 * date and time rules are also checked directly, without keys.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "executive/exec_state.h"
#include "executive/os_clock.h"
#include "platform/clock.h"
#include "ui/keyboard.h"

using namespace vrx;

TEST(ClockCheck, AnAnswerTooLongForItsFieldIsRefusedNotWrappedRound)
{
    // The clock starts in March, so a month wrapped round to January would show as a changed
    // tm_mon.
    set_station_clock(std::make_unique<VirtualClock>(std::time_t{1772442000}, false, 10));
    const std::time_t before = station_clock().time_of_day();
    reset_exec_state();
    // F7's code, a month that wraps round to 1 in 32 bits, then no change
    // and RETURN to go on.
    queue_keys("D4294967297/15/1997\r\r\r");
    check_pc_clock();
    EXPECT_FALSE(keys_queued());
    std::tm tm_before{}, tm_after{};
    const std::time_t after = station_clock().time_of_day();
    localtime_r(&before, &tm_before);
    localtime_r(&after, &tm_after);
    EXPECT_EQ(tm_after.tm_year, tm_before.tm_year);
    EXPECT_EQ(tm_after.tm_mon, tm_before.tm_mon);

    // A date as typed is still taken.
    reset_exec_state();
    queue_keys("D2/28/1997\r\r");
    check_pc_clock();
    const std::time_t set = station_clock().time_of_day();
    std::tm tm_set{};
    localtime_r(&set, &tm_set);
    EXPECT_EQ(tm_set.tm_year, 97);
    // tm_mon counts from 0, so 1 is February; tm_year counts from 1900.
    EXPECT_EQ(tm_set.tm_mon, 1);
    EXPECT_EQ(tm_set.tm_mday, 28);
    reset_exec_state();
}

TEST(ClockCheckRules, DatesAndTimesAcceptedAsTyped)
{
    const struct {
        int month, day, year;
        bool valid;
    } dates[] = {
        {2, 30, 1997, false},  // a date that does not exist is refused, not moved on
        {2, 29, 1997, false}, {2, 28, 1997, true},  {2, 29, 1996, true},
        {2, 29, 2000, true},   {2, 29, 2100, false}, {4, 31, 2001, false}, {4, 30, 2001, true},
        {12, 31, 2099, true},  {13, 1, 1997, false}, {1, 1, 1979, false},  {1, 32, 2000, false},
        {1, 0, 2000, false},
    };
    // 2100 is no leap year because it divides by 100 but not by 400; 2000 divides by both.
    for (const auto& d : dates)
        EXPECT_EQ(valid_clock_date(d.month, d.day, d.year), d.valid) << d.month << "/" << d.day << "/" << d.year;
    EXPECT_TRUE(valid_clock_time(23, 59, 59));
    EXPECT_FALSE(valid_clock_time(24, 0, 0));
    EXPECT_FALSE(valid_clock_time(0, 60, 0));
}
