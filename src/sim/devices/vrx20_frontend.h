// The vertical channels and the main trigger of the simulated VRX20: what
// each input has received (from the station's world, or the internal
// reference on channel 2) and since when, whether the trigger fires on it,
// and the records the acquisitions make of it. A record's point p lies at
// t = (p - L * P / 100) * scale / 50 from the trigger; its value is the
// input at that time through the channel's coupling, its gain and offset as
// the NV constants correct them, the OFFSET and POSITION settings, the
// channel's noise and the 8-bit converter (25 codes a division), combined
// over the record's acquisitions as the mode asks: one (SAMPLE), the mean
// of NUMAVG (AVERAGE, in 2-byte codes), min/max pairs over NUMENV
// (ENVELOPE) or over one (PEAKDETECT).
//
// Noise comes from a stream per channel and acquisition time, so a record
// is the same however often it is made. Signals keep one time axis for the
// whole station: two inputs of one frequency from one source keep their
// phase, inputs of unrelated frequencies drift against each other, and an
// untriggered acquisition starts anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "sim/devices/vrx20_calibration.h"
#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_response.h"
#include "sim/devices/vrx20_settings.h"
#include "sim/devices/vrx20_trigger.h"
#include "sim/world/signal.h"

namespace vrx::sim::vrx20 {

struct Record {
    std::vector<std::int16_t> codes;  // 2-byte codes, 6400 a division
    double volts_per_div = 0.1;
    double offset = 0.0;     // the OFFSET setting, volts
    double position = 0.0;   // the POSITION setting, divisions
    double dt = 1e-5;        // seconds from one point to the next
    double t0 = 0.0;         // time of the first point from the trigger
    bool pairs = false;      // min/max pairs (ENVELOPE, PEAKDETECT)
    long acquisitions = 0;   // how many acquisitions it stands for

    // The converter's rails in 2-byte codes.
    static constexpr int RAIL_HIGH = 127 * 256;
    static constexpr int RAIL_LOW = -128 * 256;

    bool empty() const { return codes.empty(); }
    double volts_of(double code) const { return (code / 6400.0 - position) * volts_per_div + offset; }
    double volts(std::size_t i) const { return volts_of(codes[i]); }
    double time(std::size_t i) const { return t0 + static_cast<double>(i) * dt; }
};

using ChannelCorrections = std::array<Corrections, CHANNELS_MAX>;

class FrontEnd {
public:
    FrontEnd(const ModelInfo& model, const UnitParams& unit, std::uint64_t noise_seed);

    // What channel c's input carries from `at` on (kept only when it differs).
    void set_input(int channel, Micros at, const Signal& s);
    // What it carried at `at`; an input nothing drives reads 0 V.
    const Signal& input(int channel, Micros at) const;
    const Signal& latest_input(int channel) const;
    // Grows each time an input changes.
    std::uint64_t inputs_version() const { return version_; }
    // Inputs before `t` are no longer needed (the one in force at t stays).
    void forget_before(Micros t);

    // What the DUT now makes of its trigger constants (and the threshold DAC
    // a calibration drives).
    void set_trigger(const TriggerState& t) { trig_ = t; }
    const TriggerState& trigger_state() const { return trig_; }

    // Whether the main trigger fires on the inputs as they are at `at`.
    bool trigger_fires(const Settings& s, const ChannelCorrections& corr, Micros at) const;
    // Channel c's record made of the acquisitions at `times` (newest first),
    // which stand for `count` acquisitions (the average of many is made from
    // some of them, its noise scaled to the whole count). Empty for no times.
    Record record(int channel, const Settings& s, const ChannelCorrections& corr, const std::vector<Micros>& times,
                  long count) const;

    // The most a record works through: points times simulated acquisitions.
    static constexpr long SAMPLE_BUDGET = 1L << 18;
    static constexpr long SIMULATED_MAX = 64;

private:
    struct Fire {
        bool fires = false;
        bool timed = false;  // the trigger point has a place in the source's period
        double phase = 0.0;  // where, 0..1
    };
    Fire fire(const Settings& s, const ChannelCorrections& corr, Micros at) const;
    // Whether the delayed trigger's edge fires on its source.
    bool delayed_fires(const Settings& s, const ChannelCorrections& corr, Micros at) const;
    // What channel c's amplifier makes of its coupled input: its frequency
    // response, or nothing from a dead input stage.
    Signal through_channel(int channel, const Signal& in, const Settings& s, const Corrections& corr) const;
    StepShape step_of(int channel, const Settings& s, const Corrections& corr) const;
    // The input's own time at the trigger of the acquisition at `at`.
    double local_time(int channel, const Settings& s, const ChannelCorrections& corr, Micros at) const;

    ModelInfo model_;
    UnitParams unit_;
    std::uint64_t seed_;
    std::array<std::deque<std::pair<Micros, Signal>>, CHANNELS_MAX> inputs_;
    std::uint64_t version_ = 0;
    TriggerState trig_;
};

// The signal after a channel's coupling: DC as it is (nothing driving is 0 V),
// AC without its mean, GND none.
Signal coupled(const Signal& in, const std::string& coupling);

}  // namespace vrx::sim::vrx20
