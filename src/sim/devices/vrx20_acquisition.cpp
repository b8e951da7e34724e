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

void Acquisition::start(const Settings& s, Micros now, Micros period)
{
    running_ = true;
    single_ = s.text("ACQUIRE:STOPAFTER") == "SEQUENCE";
    const std::string& mode = s.text("ACQUIRE:MODE");
    needed_ = mode == "AVERAGE"    ? static_cast<long>(s.number("ACQUIRE:NUMAVG"))
              : mode == "ENVELOPE" ? static_cast<long>(s.number("ACQUIRE:NUMENV"))
                                   : 1;
    started_ = now;
    period_ = period;
    base_ = 0;
}

void Acquisition::stop(Micros now)
{
    base_ = count(now);
    running_ = false;
}

void Acquisition::retime(Micros now, Micros period)
{
    if (!running_ || period == period_)
        return;
    base_ = count(now);
    started_ = now;
    period_ = period;
}

bool Acquisition::force(Micros now)
{
    if (!running_)
        return false;
    base_ = count(now) + 1;
    started_ = now;
    if (single_ && base_ >= needed_) {
        running_ = false;
        return true;
    }
    return false;
}

void Acquisition::finish_single()
{
    base_ = needed_;
    running_ = false;
}

long Acquisition::count(Micros at) const
{
    if (!running_ || period_ <= 0 || at <= started_)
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
    return started_ + (needed_ - base_) * period_;
}

}  // namespace vrx::sim::vrx20
