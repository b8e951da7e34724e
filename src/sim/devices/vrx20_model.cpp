/*
 * Looks up a model by name, turns a volts-per-division value into a setting index and an
 * attenuator range, and draws the hidden errors of one unit. draw_unit mixes the seed with a hash
 * of the unit's name into one base value, then opens a separate stream for each group of errors
 * and, for the channel errors, each channel. The model shapes only the frequency response; the
 * other errors depend on the base alone.
 */
#include "sim/devices/vrx20_model.h"

#include <cmath>
#include <strings.h>

#include "sim/devices/vrx20_calibration.h"
#include "sim/devices/vrx20_random.h"
#include "sim/devices/vrx20_response.h"

namespace vrx::sim::vrx20 {
namespace {

constexpr ModelInfo models[] = {
    {"VRX21", "VRX 21", 2, 100e6},
    {"VRX24", "VRX 24", 4, 200e6},
    {"VRX28", "VRX 28", 4, 500e6},
    {"VRX29", "VRX 29", 4, 1e9},
    {nullptr, nullptr, 0, 0},
};

static_assert(VOLTS_PER_DIV[6] == 0.1 && VOLTS_PER_DIV[VDIV_SETTINGS - 1] == 10.0, "the 1-2-5 table");

// One stream per group of errors (and channel).
enum Draw : std::uint64_t { GAIN = 1, OFFSET, NOISE, INPUT, REFERENCE, PROBE_COMP, SKEW, RESPONSE };

}  // namespace

std::optional<ModelInfo> find_model(std::string_view name)
{
    for (const ModelInfo* m = models; m->name; ++m) {
        // The lengths are compared first because strncasecmp looks at no more than name.size()
        // characters: without that test "VRX2" would match VRX21.
        if (name.size() == std::char_traits<char>::length(m->name) &&
            ::strncasecmp(name.data(), m->name, name.size()) == 0)
            return *m;
    }
    return std::nullopt;
}

int vdiv_index(double volts_per_div)
{
    // Written as a negation so that NaN ends at setting 1 together with zero and negative values,
    // before the logarithm sees them.
    if (!(volts_per_div > 0.0))
        return 1;
    int best = 1;
    double best_d = 1e300;
    for (int k = 1; k <= VDIV_SETTINGS; ++k) {
        // The distance is a ratio: 0.03 V is a factor of 1.5 from 0.02 (0.41) and 1.67 from 0.05
        // (0.51), so the answer is 5. On a tie the lower index stays.
        const double d = std::fabs(std::log(volts_per_div / VOLTS_PER_DIV[static_cast<std::size_t>(k - 1)]));
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

Range range_of(int vdiv_index) { return vdiv_index <= 3 ? Range::x100 : vdiv_index <= 6 ? Range::x10 : Range::x1; }

UnitParams draw_unit(std::uint32_t seed, std::string_view unit, const ModelInfo& model)
{
    const std::uint64_t base = Stream::mix(seed, Stream::hash(unit));
    UnitParams u;
    for (int c = 0; c < CHANNELS_MAX; ++c) {
        ChannelParams& p = u.channel[static_cast<std::size_t>(c)];
        const auto ch = static_cast<std::uint64_t>(c + 1);
        // Every setting is visibly off before its compensation: 0.5-2 % of
        // gain, 0.1-0.6 division of offset.
        Stream g(base, GAIN, ch);
        for (double& x : p.gain)
            x = 1.0 + g.either_sign(0.005, 0.02);
        p.offset_scale = 1.0 + g.uniform(-0.001, 0.001);
        Stream o(base, OFFSET, ch);
        for (double& x : p.offset_div)
            x = o.either_sign(0.1, 0.6);
        Stream n(base, NOISE, ch);
        p.noise_div = n.uniform(0.03, 0.05);
        p.noise_in_volts = n.uniform(0.2e-3, 0.3e-3);
        Stream in(base, INPUT, ch);
        p.fifty_ohms = 50.0 * (1.0 + in.uniform(-0.003, 0.003));
        p.meg_ohms = 1e6 * (1.0 + in.uniform(-0.005, 0.005));
        p.trip_s = in.uniform(0.1, 1.0);
        Stream sk(base, SKEW, ch);
        // Channel 1 is what the others' skew is measured against, so it is exactly 0.
        p.skew_ps = c == 0 ? 0.0 : sk.either_sign(30.0, 100.0);
    }
    Stream r(base, REFERENCE);
    for (std::size_t i = 0; i < 3; ++i) {
        u.cvr_gain[i] = CVR_NOMINAL_GAIN[i] * (1.0 + r.either_sign(0.005, 0.015));
        // Measured at the factory, and stable since.
        u.cvr_factory_gain[i] = u.cvr_gain[i] * (1.0 + r.uniform(-0.0003, 0.0003));
    }
    u.cvr_zero_codes = r.uniform(-4.0, 4.0);
    Stream pc(base, PROBE_COMP);
    // Within its rated 2 % with a margin for the measurement of it.
    u.probe_comp_vpp = 0.5 * (1.0 + pc.uniform(-0.015, 0.015));
    u.probe_comp_base = pc.uniform(-0.005, 0.005);
    u.trigger = draw_trigger(base);
    for (int c = 0; c < CHANNELS_MAX; ++c) {
        Stream fr(base, RESPONSE, static_cast<std::uint64_t>(c + 1));
        u.channel[static_cast<std::size_t>(c)].response = draw_response(fr, model);
    }
    return u;
}

}  // namespace vrx::sim::vrx20
