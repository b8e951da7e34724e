// The station's one clock: monotonic time for waits and time limits, and the
// calendar date and time of day. A real station runs on the host clock; the
// simulated station runs on a virtual clock whose waits pass at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

namespace vrx {

using Micros = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic microseconds since the clock was made.
    virtual Micros now_us() = 0;
    // Lets `us` microseconds pass (a real sleep, or an advance of virtual time).
    virtual void sleep_us(Micros us) = 0;
    // A small step of time for busy loops and port accesses; virtual clocks
    // advance by their quantum so such loops end, the real clock does nothing.
    virtual void tick() {}
    // Calendar time in seconds since the epoch, read as local time by callers.
    virtual std::time_t time_of_day() = 0;
    // Sets the date and time. Returns 0 when the host clock was set, 1 when
    // only this program's clock was corrected (no right to set the host's).
    virtual int set_time_of_day(std::time_t t) = 0;
    virtual bool is_virtual() const = 0;
};

class RealClock final : public Clock {
public:
    RealClock();
    Micros now_us() override;
    void sleep_us(Micros us) override;
    std::time_t time_of_day() override;
    int set_time_of_day(std::time_t t) override;
    bool is_virtual() const override { return false; }

private:
    Micros origin_us_;
    std::time_t correction_s_ = 0;
};

class VirtualClock final : public Clock {
public:
    // `start` is the calendar time at virtual zero. With `follow_wall` the
    // clock never runs behind the host clock (interactive runs: an operator's
    // pauses count); without it time moves only by waits and ticks (tests).
    explicit VirtualClock(std::time_t start, bool follow_wall = false, Micros quantum_us = 1);
    Micros now_us() override;
    void sleep_us(Micros us) override;
    void tick() override { advance_us(quantum_us_); }
    std::time_t time_of_day() override;
    int set_time_of_day(std::time_t t) override;
    bool is_virtual() const override { return true; }
    void advance_us(Micros us);

private:
    void catch_up_with_wall();

    std::time_t start_;
    bool follow_wall_;
    Micros quantum_us_;
    Micros now_ = 0;
    Micros skipped_ = 0;
    Micros wall_origin_us_;
};

// The clock in use. Starts as a RealClock.
Clock& station_clock();
// Replaces the clock in use; returns the previous one.
std::unique_ptr<Clock> set_station_clock(std::unique_ptr<Clock> clock);

// Chooses the clock from the settings: VRXCLOCK="YYYY-MM-DD HH:MM:SS" gives a
// purely virtual clock starting then; VRXCLOCK=virtual, or a simulated
// station (VRXSIM set), a virtual clock that follows the wall clock;
// otherwise the real clock. An unattended run has no operator whose pauses
// count: there VRXCLOCK unset or "virtual" gives a purely virtual clock
// starting now. Returns -1 after record_error on a bad value.
[[nodiscard]] int select_station_clock(bool unattended = false);

// Parses "YYYY-MM-DD HH:MM:SS" (local time). Returns false on a bad text,
// and on a date or local time that does not exist.
bool parse_clock_setting(const char* text, std::time_t* out);

inline Micros now_ms() { return station_clock().now_us() / 1000; }

// The host's own time, for measuring what the program costs (never for
// waits or the station's dates): monotonic wall microseconds, and the CPU
// microseconds the process has used.
Micros host_wall_us();
Micros host_cpu_us();

}  // namespace vrx
