// The acquisition system of the simulated VRX20 in virtual time: how long
// one record takes from trigger to trigger (or AUTO's own trigger after
// 100 ms without one), the count ":ACQUIRE:NUMACQ?" reports, and a single
// sequence that stops after its records (one, NUMAVG or NUMENV by mode).
#pragma once

#include <limits>

#include "platform/clock.h"
#include "sim/devices/vrx20_settings.h"

namespace vrx::sim::vrx20 {

constexpr Micros NEVER = std::numeric_limits<Micros>::max();

// The time from one completed record to the next with these settings, when
// the trigger source does (or does not) give trigger events; 0 when no
// record ever completes (NORMAL mode without a trigger).
Micros acquisition_period(const Settings& s, bool source_fires);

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

private:
    bool running_ = false;
    bool single_ = false;
    long needed_ = 1;
    Micros started_ = 0;
    Micros period_ = 0;
    long base_ = 0;  // records counted before started_
};

}  // namespace vrx::sim::vrx20
