/*
 * Works out acquisition timing by arithmetic instead of stepping through records: a segment start,
 * a period and a carried count give the total, the finish time and the record times for a
 * requested moment. Starting, retiming and forcing each open a new segment and remember the last
 * time and pace of the one before, so that times() can walk back into it. A single sequence whose
 * time runs out stays marked as running until finish_single() is called.
 */
#include "sim/devices/vrx20_acquisition.h"

#include <algorithm>

namespace vrx::sim::vrx20 {
namespace {

constexpr Micros SECOND = 1000000;
constexpr Micros AUTO_TRIGGER_US = SECOND / 10;

}  // namespace

Micros acquisition_period(const Settings& s, bool source_fires)
{
    // Ten divisions of the main time base, at least 5 ms, and 10 ms of dead time.
    const double scale = s.number("HORIZONTAL:MAIN:SCALE");
    // At 100 us per division the 1000 us sweep is raised to 5000, giving 15000 us; at 1 ms it
    // gives 20000.
    Micros record = std::max<Micros>(static_cast<Micros>(10.0 * scale * 1e6), 5000) + 10000;
    if (source_fires) {
        // The mains fire at 50 Hz at most.
        if (s.text("TRIGGER:MAIN:EDGE:SOURCE") == "LINE")
            record = std::max<Micros>(record, SECOND / 50);
        return record;
    }
    if (s.text("TRIGGER:MAIN:MODE") == "AUTO")
        return record + AUTO_TRIGGER_US;
    return 0;
}

long acquisitions_per_record(const Settings& s)
{
    const std::string& mode = s.text("ACQUIRE:MODE");
    const long n = mode == "AVERAGE"    ? static_cast<long>(s.number("ACQUIRE:NUMAVG"))
                   : mode == "ENVELOPE" ? static_cast<long>(s.number("ACQUIRE:NUMENV"))
                                        : 1;
    return std::max(n, 1L);
}

void Acquisition::start(const Settings& s, Micros now, Micros period)
{
    // Must come before running_ and the segment fields change, because the lookup still reads the
    // old segment and its stop time.
    prev_last_ = last_in_segment(now);
    prev_period_ = period_;
    running_ = true;
    single_ = s.text("ACQUIRE:STOPAFTER") == "SEQUENCE";
    needed_ = acquisitions_per_record(s);
    started_ = now;
    period_ = period;
    base_ = 0;
    forced_ = false;
    run_at_ = now;
}

void Acquisition::stop(Micros now)
{
    if (!running_)
        return;
    // Taken while still running; once stopped, count() returns only the stored value.
    stopped_count_ = count(now);
    stopped_at_ = now;
    running_ = false;
}

void Acquisition::retime(Micros now, Micros period)
{
    if (!running_ || period == period_)
        return;
    prev_last_ = last_in_segment(now);
    prev_period_ = period_;
    // Uses the old start and period, so it precedes their update. Time spent on an unfinished
    // record is dropped.
    base_ = count(now);
    started_ = now;
    period_ = period;
    forced_ = false;
}

bool Acquisition::force(Micros now)
{
    if (!running_)
        return false;
    prev_last_ = last_in_segment(now);
    prev_period_ = period_;
    // The forced record counts at once, and the next one comes a full period later.
    base_ = count(now) + 1;
    started_ = now;
    forced_ = true;
    if (single_ && base_ >= needed_) {
        stopped_count_ = base_;
        stopped_at_ = now;
        running_ = false;
        return true;
    }
    return false;
}

void Acquisition::finish_single()
{
    const Micros done = single_done_at();
    // Asked before running_ is cleared, since a stopped sequence reports NEVER.
    stopped_at_ = done == NEVER ? started_ : done;
    stopped_count_ = needed_;
    running_ = false;
}

long Acquisition::count(Micros at) const
{
    if (!running_)
        return stopped_count_;
    if (period_ <= 0 || at <= started_)
        return base_;
    const long n = base_ + static_cast<long>((at - started_) / period_);
    return single_ ? std::min(n, needed_) : n;
}

Micros Acquisition::single_done_at() const
{
    if (!running_ || !single_)
        return NEVER;
    if (base_ >= needed_)
        return started_;
    if (period_ <= 0)
        return NEVER;
    // With 4 needed, 1 carried and a period of 20000 us, this is 60000 us after the segment start.
    return started_ + (needed_ - base_) * period_;
}

Micros Acquisition::last_in_segment(Micros at) const
{
    const std::vector<Micros> t = times(at, 1, -1);
    return t.empty() ? -1 : t.front();
}

std::vector<Micros> Acquisition::times(Micros at, long n, Micros after) const
{
    std::vector<Micros> out;
    if (n <= 0)
        return out;
    if (!running_)
        at = std::min(at, stopped_at_);
    // The present pace: records at started_ + i * period_.
    if (period_ > 0 && at > started_) {
        long m = static_cast<long>((at - started_) / period_);
        // Keeps a late query from inventing records past the end of the sequence.
        if (single_)
            m = std::min(m, std::max(needed_ - base_, 0L));
        for (long i = m; i >= 1 && static_cast<long>(out.size()) < n; --i) {
            const Micros t = started_ + i * period_;
            if (t <= after)
                return out;
            out.push_back(t);
        }
    }
    // The loop above ends at i = 1, because a record exists at the segment start only if it was
    // forced.
    if (forced_ && started_ <= at && static_cast<long>(out.size()) < n) {
        if (started_ <= after)
            return out;
        out.push_back(started_);
    }
    // Before it, at the pace that held then.
    for (Micros t = prev_last_; t >= 0 && t <= at && t > after && static_cast<long>(out.size()) < n; t -= prev_period_) {
        out.push_back(t);
        // Without a positive period the step back would never end, so only the one remembered time
        // is used.
        if (prev_period_ <= 0)
            break;
    }
    return out;
}

}  // namespace vrx::sim::vrx20
