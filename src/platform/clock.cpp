/*
 * Supplies the program's time through one replaceable Clock, either the host's or a virtual one
 * whose sleeps only add to a counter. select_station_clock picks it from the environment and
 * set_station_clock installs it, keeping the owning slot and the raw pointer used for fast access
 * in step. The virtual clock counts microseconds from its creation and derives calendar time by
 * adding them to a start time, so changing the date never disturbs running waits.
 */
#include "platform/clock.h"
#include "platform/error.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <thread>


namespace vrx {
namespace {

Micros host_monotonic_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<Clock>& clock_slot()
{
    static std::unique_ptr<Clock> clock = std::make_unique<RealClock>();
    return clock;
}

// What clock_slot() holds: every port access of the simulated station
// reads the clock, and this spares it the guard of the slot.
Clock* clock_in_use = nullptr;

}  // namespace

RealClock::RealClock() : origin_us_(host_monotonic_us()) {}

Micros RealClock::now_us() { return host_monotonic_us() - origin_us_; }

void RealClock::sleep_us(Micros us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

std::time_t RealClock::time_of_day() { return std::time(nullptr) + correction_s_; }

// When the host refuses, the difference is kept and added to later readings. Asking for 1000 while
// the host says 900 stores 100, so when the host reaches 950 the program reads 1050.
int RealClock::set_time_of_day(std::time_t t)
{
    timeval tv{};
    tv.tv_sec = t;
    if (settimeofday(&tv, nullptr) == 0) {
        correction_s_ = 0;
        return 0;
    }
    correction_s_ = t - std::time(nullptr);
    return 1;
}

VirtualClock::VirtualClock(std::time_t start, bool follow_wall, Micros quantum_us)
    : start_(start), follow_wall_(follow_wall), quantum_us_(quantum_us),
      wall_origin_us_(host_monotonic_us())
{
}

void VirtualClock::catch_up_with_wall()
{
    if (!follow_wall_)
        return;
    // The floor is the wall time elapsed plus all time skipped so far. After a 10 s virtual sleep
    // that took no real time, a 3 s pause by the operator gives a floor of 13 s; without skipped_
    // it would be 3 s and the pause would be lost. The clock is only ever raised to the floor, so
    // it cannot run backwards.
    const Micros floor = host_monotonic_us() - wall_origin_us_ + skipped_;
    if (now_ < floor)
        now_ = floor;
}

Micros VirtualClock::now_us()
{
    catch_up_with_wall();
    // Each reading costs one quantum, so a loop that only compares now_us with a deadline still
    // ends when no wall clock is followed.
    now_ += quantum_us_;
    return now_;
}

void VirtualClock::sleep_us(Micros us)
{
    if (us <= 0)
        return;
    catch_up_with_wall();
    skipped_ += us;
    now_ += us;
}

// Does not look at the host clock, which keeps tick cheap; the next reading catches up. Counting
// the step in skipped_ keeps it on top of wall time.
void VirtualClock::advance_us(Micros us)
{
    if (us <= 0)
        return;
    skipped_ += us;
    now_ += us;
}

std::time_t VirtualClock::time_of_day()
{
    catch_up_with_wall();
    return start_ + static_cast<std::time_t>(now_ / 1000000);
}

int VirtualClock::set_time_of_day(std::time_t t)
{
    catch_up_with_wall();
    // Moves the start so that the present moment reads t. With 90 s elapsed and t = 1000, start_
    // becomes 910 and now_ stays as it is.
    start_ = t - static_cast<std::time_t>(now_ / 1000000);
    return 1;
}

Clock& station_clock()
{
    if (!clock_in_use)
        clock_in_use = clock_slot().get();
    return *clock_in_use;
}

Micros host_wall_us() { return host_monotonic_us(); }

Micros host_cpu_us()
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return static_cast<Micros>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The caller owns the returned clock, and references obtained earlier from station_clock() point
// to it, so they die with it. A null argument installs a RealClock, so there is never a time
// without a clock.
std::unique_ptr<Clock> set_station_clock(std::unique_ptr<Clock> clock)
{
    auto previous = std::move(clock_slot());
    clock_slot() = clock ? std::move(clock) : std::make_unique<RealClock>();
    // Must follow every change of the slot, or station_clock() would keep using the replaced
    // clock.
    clock_in_use = clock_slot().get();
    return previous;
}

bool parse_clock_setting(const char* text, std::time_t* out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The seventh conversion catches trailing text: "2024-05-01 10:00:00x" yields 7 and is
    // refused, while a clean value yields 6.
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime moves a day the month does not have (February 31) or a local
    // time that does not exist into the next: that is no date it was given.
    if (t == static_cast<std::time_t>(-1) || tm.tm_year != y - 1900 || tm.tm_mon != mo - 1 ||
        tm.tm_mday != d || tm.tm_hour != h || tm.tm_min != mi || tm.tm_sec != s)
        return false;
    *out = t;
    return true;
}

int select_station_clock(bool unattended)
{
    const char* setting = std::getenv("VRXCLOCK");
    const char* sim = std::getenv("VRXSIM");
    // Comes before the general cases, because an unattended run must not follow the wall clock
    // even when "virtual" is asked for by name.
    if (unattended && (!setting || !*setting || std::strcmp(setting, "virtual") == 0)) {
        set_station_clock(std::make_unique<VirtualClock>(std::time(nullptr), false));
        return 0;
    }
    if (setting && *setting && std::strcmp(setting, "real") != 0) {
        if (std::strcmp(setting, "virtual") == 0) {
            set_station_clock(std::make_unique<VirtualClock>(std::time(nullptr), true));
            return 0;
        }
        std::time_t start = 0;
        // A bad value still installs a real clock, so the program can go on to show the error.
        if (!parse_clock_setting(setting, &start)) {
            (void)set_station_clock(std::make_unique<RealClock>());
            return record_error("VEXA ERROR-> BAD VRXCLOCK VALUE (%.40s)", setting);
        }
        set_station_clock(std::make_unique<VirtualClock>(start, false));
        return 0;
    }
    // VRXSIM decides only when VRXCLOCK is not set at all; VRXCLOCK=real keeps the host clock on a
    // simulated station.
    if (!setting && sim && *sim)
        set_station_clock(std::make_unique<VirtualClock>(std::time(nullptr), true));
    else
        set_station_clock(std::make_unique<RealClock>());
    return 0;
}

}  // namespace vrx
