// The acquisition system of the simulated VRX20 in virtual time: how long
// one record takes from trigger to trigger (or AUTO's own trigger after
// 100 ms without one), the count ":ACQUIRE:NUMACQ?" reports, a single
// sequence that stops after its records (one, NUMAVG or NUMENV by mode),
// and when each acquisition happened, which is what the record is made of.
#pragma once

#include <limits>
#include <vector>

#include "platform/clock.h"
#include "sim/devices/vrx20_settings.h"

namespace vrx::sim::vrx20 {

constexpr Micros NEVER = std::numeric_limits<Micros>::max();

// The time from one completed record to the next with these settings, when
// the trigger source does (or does not) give trigger events; 0 when no
// record ever completes (NORMAL mode without a trigger).
Micros acquisition_period(const Settings& s, bool source_fires);
// How many acquisitions one record of the present mode is made of.
long acquisitions_per_record(const Settings& s);

class Acquisition {
public:
    // STATE RUN: counting starts again from 0.
    void start(const Settings& s, Micros now, Micros period);
    void stop(Micros now);
    // A new pace from now on; the records so far stay counted.
    void retime(Micros now, Micros period);
    // A forced trigger completes one record now. True when that ends a
    // single sequence.
    bool force(Micros now);
    // Ends the single sequence whose time has come.
    void finish_single();

    long count(Micros at) const;
    // When the single sequence completes (NEVER when none runs or nothing triggers).
    Micros single_done_at() const;
    bool running() const { return running_; }
    // A single sequence is an operation *OPC and *WAI wait for.
    bool pending() const { return running_ && single_; }
    Micros period() const { return period_; }
    // The time the record stands at: now while running, else when it stopped.
    Micros record_time(Micros now) const { return running_ ? now : stopped_at_; }
    // When the last STATE RUN was.
    Micros run_at() const { return run_at_; }
    // The times of up to `n` acquisitions completed at or before `at` and
    // after `after`, newest first.
    std::vector<Micros> times(Micros at, long n, Micros after) const;

private:
    Micros last_in_segment(Micros at) const;

    bool running_ = false;
    bool single_ = false;
    long needed_ = 1;
    Micros started_ = 0;   // where the present pace began
    Micros period_ = 0;
    long base_ = 0;        // records counted before started_
    bool forced_ = false;  // a forced record completed at started_
    Micros prev_last_ = -1;  // the last record before started_, and the pace it came at
    Micros prev_period_ = 0;
    Micros run_at_ = 0;
    Micros stopped_at_ = 0;
    long stopped_count_ = 0;  // what NUMACQ reads while stopped
};

}  // namespace vrx::sim::vrx20
