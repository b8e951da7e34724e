/*
 * Gives each channel its own small imperfections from the seed and unit name, then computes how
 * they alter a signal. The draws assign their fields while apply_faults multiplies in place, so
 * the faults must come after the draws and only once: a second call would scale the noisy
 * channel's noise by 16. distorted and crosstalk then read the resulting channel parameters and
 * change nothing.
 */
#include "sim/devices/vrx20_vertical.h"

#include <algorithm>
#include <cmath>

#include "sim/devices/vrx20_random.h"

namespace vrx::sim::vrx20 {
namespace {

constexpr std::uint64_t VERTICAL = 0x56455254ull;
constexpr std::uint64_t REAR = 0x52454152ull;
// The distortion reaches its coefficients at a tenth of the bandwidth and
// keeps them above.
constexpr double DISTORTION_KNEE = 0.1;
// Crosstalk: -60 dB at 10 MHz, rising 20 dB a decade, at most -40 dB.
constexpr double CROSSTALK_AT_10MHZ = 1e-3;
constexpr double CROSSTALK_MAX = 1e-2;

}  // namespace

void draw_vertical(std::uint32_t seed, std::string_view unit, UnitParams* u)
{
    const std::uint64_t base = Stream::mix(Stream::mix(seed, Stream::hash(unit)), VERTICAL);
    for (int c = 0; c < CHANNELS_MAX; ++c) {
        ChannelParams& p = u->channel[static_cast<std::size_t>(c)];
        // A stream per channel keeps one channel's values independent of how many draws another
        // makes.
        Stream s(base, static_cast<std::uint64_t>(c + 1));
        // About -50 dBc of each harmonic for a sine of 8 divisions.
        p.h2_per_div = s.either_sign(0.0008, 0.0016);
        p.h3_per_div2 = s.either_sign(0.0004, 0.0008);
        p.jitter_s = s.uniform(1.5e-12, 2.5e-12);
        p.crosstalk_scale = s.uniform(0.5, 0.9);
    }
}

void draw_rear_panel(std::uint32_t seed, std::string_view unit, UnitParams* u)
{
    Stream s(Stream::mix(Stream::mix(seed, Stream::hash(unit)), REAR));
    u->ch3_out_per_div = 0.1 * (1.0 + s.uniform(-0.02, 0.02));
    u->ch3_out_offset = s.uniform(-0.005, 0.005);
    u->gate_high = s.uniform(3.3, 3.6);
    u->gate_low = s.uniform(0.05, 0.2);
}

void apply_faults(const VerticalFaults& f, UnitParams* u)
{
    // A channel number out of range makes no channel noisy; the loop below still applies the other
    // faults to every channel.
    if (f.noisy_channel >= 1 && f.noisy_channel <= CHANNELS_MAX) {
        ChannelParams& p = u->channel[static_cast<std::size_t>(f.noisy_channel - 1)];
        p.noise_div *= NOISY_FACTOR;
        p.noise_in_volts *= NOISY_FACTOR;
    }
    for (ChannelParams& p : u->channel) {
        p.crosstalk_scale *= f.crosstalk_factor;
        p.h2_per_div *= f.distortion_factor;
        p.h3_per_div2 *= f.distortion_factor;
        if (f.no_trip)
            p.trip_s = NEVER_TRIPS_S;
        for (double& x : p.response.limit_scale)
            x *= f.limit_factor;
        p.response.ac_corner_hz *= f.ac_corner_factor;
        p.meg_ohms *= 1.0 + f.meg_off_percent / 100.0;
    }
    u->spc_path_gain *= 1.0 + f.ref_drift_percent / 100.0;
}

double distorted(const ChannelParams& p, double div, double hz, double bw_hz)
{
    // Written as negations so that a NaN frequency or bandwidth also returns the level unchanged.
    if (!(hz > 0.0) || !(bw_hz > 0.0))
        return div;
    // With a bandwidth of 500 MHz the knee is at 50 MHz, so 25 MHz gives k = 0.5, half the full
    // harmonics.
    const double k = std::min(hz / (DISTORTION_KNEE * bw_hz), 1.0);
    return div + k * (p.h2_per_div * div * div + p.h3_per_div2 * div * div * div);
}

double crosstalk(const ChannelParams& p, double hz)
{
    if (!(hz > 0.0))
        return 0.0;
    // The ceiling is reached at 100 MHz. The scale is applied outside it, so a crosstalk fault can
    // lift the result above CROSSTALK_MAX.
    return p.crosstalk_scale * std::min(CROSSTALK_AT_10MHZ * hz / 10e6, CROSSTALK_MAX);
}

}  // namespace vrx::sim::vrx20
