/*
 * Keeps a calendar clock as an offset in seconds from the station clock. The queries format the
 * shifted local time; the setters read it, replace only the date or only the time fields, and hand
 * it to move_to(), which adds the difference to the offset.
 */
#include "sim/devices/vrx20_clock.h"

#include <cstdio>

#include "platform/clock.h"

namespace vrx::sim::vrx20 {

std::tm DutClock::now(std::time_t* t) const
{
    *t = station_clock().time_of_day() + offset_;
    std::tm tm{};
    localtime_r(t, &tm);
    return tm;
}

void DutClock::move_to(std::tm tm, std::time_t was)
{
    // Makes mktime work out daylight saving for the new date; the flag carried over from the old
    // date could shift the result by an hour.
    tm.tm_isdst = -1;
    // Here was must be the instant tm was taken from: moving 10:00 to 12:30 on one day adds 9000
    // s.
    offset_ += std::mktime(&tm) - was;
}

std::string DutClock::date() const
{
    std::time_t t = 0;
    const std::tm tm = now(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string DutClock::time() const
{
    std::time_t t = 0;
    const std::tm tm = now(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "\"%02d:%02d:%02d\"", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool DutClock::set_date(const std::string& text)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The extra %c catches trailing text: "2024-01-02x" converts four items, not three, and is
    // refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3 || y < 1980 || y > 2099 || m < 1 ||
        m > 12 || d < 1 || d > 31)
        return false;
    std::time_t t = 0;
    std::tm tm = now(&t);
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    move_to(tm, t);
    return true;
}

bool DutClock::set_time(const std::string& text)
{
    int h = 0, m = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3 || h < 0 || h > 23 || m < 0 || m > 59 ||
        s < 0 || s > 59)
        return false;
    std::time_t t = 0;
    std::tm tm = now(&t);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    move_to(tm, t);
    return true;
}

}  // namespace vrx::sim::vrx20
