/*
 * Models the gap between what a unit's trigger hardware really does and what its stored constants
 * claim. draw_trigger fixes the true values from a seed, and trigger_state turns the NV constants
 * into what the DUT works with, using defaults where a constant is unusable. The other
 * calculations set the two against each other and give what is left over: a delay, a level, or
 * whether a trigger fires. No state is kept here between calls, so a changed constant shows only
 * after trigger_state has run again.
 */
#include "sim/devices/vrx20_trigger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/devices/vrx20_random.h"

namespace vrx::sim::vrx20 {
namespace {

// These numbers select the random streams, so a draw added to one group leaves the other groups
// alone, while renumbering changes the values a seed gives.
enum Draw : std::uint64_t { DELAYS = 1, HOLD, AUX, RAMPS_DRAW, LATENCY, CLOCK };
constexpr std::uint64_t TRIGGER_STREAM = 0x545249474745ull;

bool fast(int ramp) { return ramp % 2 == 0; }

double long_at(const NvRam& nv, std::uint32_t address)
{
    std::uint64_t raw = 0;
    if (nv.read(address, 4, &raw) != NvRam::Access::ok)
        return 0.0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
}

double float_at(const NvRam& nv, std::uint32_t address)
{
    std::uint64_t raw = 0;
    if (nv.read(address, 8, &raw) != NvRam::Access::ok)
        return 0.0;
    double d = 0;
    // The eight bytes are the bit image of a double, hence a copy and not a conversion; NaN and
    // infinity then count as 0, like a failed read.
    std::memcpy(&d, &raw, sizeof d);
    return std::isfinite(d) ? d : 0.0;
}

// A ramp whose constants cannot be one (never written, or nonsense) is
// taken at its nominal values, as the firmware's defaults.
bool usable(const Ramp& r, int ramp)
{
    const double b = fast(ramp) ? FAST_RAMP_BASE : SLOW_RAMP_BASE;
    // float_at yields finite values, but the scaling by 1e9 in trigger_state can still overflow,
    // so K and T are tested here.
    return r.k > 0.0 && std::isfinite(r.k) && std::isfinite(r.t) && std::fabs(r.t) < 100.0 && std::fabs(r.c) < b;
}

// The skew a delay line really applies for its constant.
double applied(double constant_ps, bool saturating)
{
    return saturating ? std::clamp(constant_ps, -SATURATED_SKEW_PS, SATURATED_SKEW_PS) : constant_ps;
}

// The width a ramp's threshold DAC value stands for: where the true ramp
// reaches it. Beyond the ramp's top it stands for any width.
double width_for(const Ramp& r, int ramp, double dac)
{
    // Inverse of ramp_threshold: with K 1500, T 0.5 and C 0 on a fast ramp, 10.5 ns gives DAC
    // 1898, which leaves a room of 150 and so 10.5 ns again.
    const double b = fast(ramp) ? FAST_RAMP_BASE : SLOW_RAMP_BASE;
    const double room = r.c + b - dac;
    return room > 0.0 ? r.t + r.k / room : 1e12;
}

}  // namespace

Ramp nominal_ramp(int ramp) { return fast(ramp) ? Ramp{1500.0, 0.5, 0.0} : Ramp{40000.0, 10.0, 0.0}; }

double ramp_threshold(const Ramp& r, int ramp, double width_ns)
{
    const double b = fast(ramp) ? FAST_RAMP_BASE : SLOW_RAMP_BASE;
    // At or below the ramp's start no DAC value is low enough.
    if (width_ns <= r.t)
        return -1e9;
    return r.c + b - r.k / (width_ns - r.t);
}

TriggerParams draw_trigger(std::uint64_t base)
{
    TriggerParams p;
    Stream d(base, TRIGGER_STREAM, DELAYS);
    p.edge_ps = d.either_sign(100.0, 300.0);
    p.glitch_ps = d.either_sign(150.0, 500.0);
    p.runt_ps = d.either_sign(150.0, 500.0);
    Stream h(base, TRIGGER_STREAM, HOLD);
    p.hold_s = h.uniform(1.0e-9, 2.0e-9);
    Stream a(base, TRIGGER_STREAM, AUX);
    p.aux_offset_v = a.either_sign(0.01, 0.05);
    Stream r(base, TRIGGER_STREAM, RAMPS_DRAW);
    for (int j = 0; j < RAMPS; ++j) {
        Ramp& x = p.ramp[static_cast<std::size_t>(j)];
        // Braces make the three draws run left to right, K, T, C; as plain function arguments
        // their order would be open.
        if (fast(j))
            x = Ramp{r.uniform(1300.0, 1700.0), r.uniform(0.3, 0.7), r.either_sign(20.0, 60.0)};
        else
            x = Ramp{r.uniform(35000.0, 45000.0), r.uniform(5.0, 15.0), r.either_sign(5.0, 20.0)};
    }
    Stream l(base, TRIGGER_STREAM, LATENCY);
    for (double& x : p.latency_s)
        x = l.uniform(2e-9, 8e-9);
    Stream c(base, TRIGGER_STREAM, CLOCK);
    p.clock_ppm = c.uniform(-3.0, 3.0);
    return p;
}

TriggerState trigger_state(const NvRam& nv, const TriggerFaults& faults)
{
    TriggerState s;
    s.edge_ps = long_at(nv, EDGE_SKEW_ADDRESS);
    s.glitch_ps = long_at(nv, GLITCH_SKEW_ADDRESS);
    s.runt_ps = long_at(nv, RUNT_SKEW_ADDRESS);
    for (std::uint32_t c = 0; c < 4; ++c)
        s.channel_ps[c] = long_at(nv, CHANNEL_SKEW_ADDRESS + 4 * c);
    s.hold_s = float_at(nv, SETUP_HOLD_ADDRESS);
    const double aux = float_at(nv, AUX_CAL_ADDRESS);
    // An unwritten or unreadable constant reads as 0, which would otherwise count as a correction
    // of 0.25 V.
    s.aux_constant = aux == 0.0 ? AUX_DEFAULT : aux;
    for (std::uint32_t t = 0; t < 2; ++t)
        s.latency_s[t] = float_at(nv, PNP_LATENCY_ADDRESS + 8 * t);
    for (int j = 0; j < RAMPS; ++j) {
        const std::uint32_t at = RAMP_ADDRESS + RAMP_STRIDE * static_cast<std::uint32_t>(j);
        Ramp r{float_at(nv, at) * 1e9, float_at(nv, at + 8) * 1e9, long_at(nv, at + 16)};
        s.ramp[static_cast<std::size_t>(j)] = usable(r, j) ? r : nominal_ramp(j);
    }
    s.saturating_skew = faults.saturating_skew;
    s.runt_inverted = faults.runt_inverted;
    s.never_fires = faults.never_fires;
    // The setdac threshold and the PMS jitter keep their defaults, so a caller that rebuilds the
    // state must carry them over if they are to last.
    return s;
}

double display_delay(const TriggerParams& p, const TriggerState& s, const Settings& settings, int channel,
                     double channel_ps)
{
    const std::string& type = settings.text("TRIGGER:MAIN:TYPE");
    const std::string& pulse = settings.text("TRIGGER:MAIN:PULSE:CLASS");
    double ps = 0.0;
    if (type == "EDGE") {
        // What remains is true delay minus correction: 150 ps with 150 stored gives 0, but 130 on
        // saturating lines.
        ps = p.edge_ps - applied(s.edge_ps, s.saturating_skew);
    } else if (type == "PULSE" && pulse == "GLITCH") {
        ps = p.glitch_ps - applied(s.glitch_ps, s.saturating_skew);
    } else if (type == "PULSE" && pulse == "RUNT") {
        ps = p.runt_ps - applied(s.runt_inverted ? -s.runt_ps : s.runt_ps, s.saturating_skew);
    }
    if (channel >= 1 && channel <= 4)
        ps += channel_ps - applied(s.channel_ps[static_cast<std::size_t>(channel - 1)], s.saturating_skew);
    return ps * 1e-12;
}

bool glitch_fires(const TriggerParams& p, const TriggerState& s, int timer, double width_s, double pulse_s)
{
    const double w_ns = width_s * 1e9, pulse_ns = pulse_s * 1e9;
    if (s.threshold_ramp >= 0) {
        // Calibration: the threshold DAC is compared with the true ramp.
        const auto j = static_cast<std::size_t>(s.threshold_ramp);
        // Width setting and timer play no part here; a pulse no longer than the ramp's T fires at
        // any DAC value from 0 up.
        return s.threshold_dac >= ramp_threshold(p.ramp[j], s.threshold_ramp, pulse_ns);
    }
    const bool slow = w_ns > FAST_RAMP_MAX_NS;
    const int ramp = 2 * (std::clamp(timer, 1, 2) - 1) + (slow ? 1 : 0);
    const auto j = static_cast<std::size_t>(ramp);
    // The DAC goes where the stored ramp puts the width; the true ramp
    // decides which width that really is.
    const double dac = ramp_threshold(s.ramp[j], ramp, w_ns);
    // If the stored ramp is the nominal fast one and the true ramp differs only by C = 50, a
    // setting of 10.5 ns gives DAC 1898, room 200 and a real limit of 8 ns.
    double effective_ns = width_for(p.ramp[j], ramp, dac);
    if (slow) {
        const auto t = static_cast<std::size_t>(std::clamp(timer, 1, 2) - 1);
        effective_ns += (p.latency_s[t] - s.latency_s[t]) * 1e9;
    }
    return pulse_ns < effective_ns;
}

bool setup_hold_fires(const TriggerParams& p, const TriggerState& s, double hold_s)
{
    return hold_s + s.hold_s >= p.hold_s;
}

double aux_level(const TriggerParams& p, const TriggerState& s)
{
    // An offset of 0.05 V is cancelled by a constant of 12, since (12 - 10) / 40 = 0.05.
    return p.aux_offset_v - (s.aux_constant - AUX_DEFAULT) / AUX_PER_VOLT;
}

}  // namespace vrx::sim::vrx20
