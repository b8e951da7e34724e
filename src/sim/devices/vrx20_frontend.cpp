#include "sim/devices/vrx20_frontend.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/devices/vrx20_random.h"
#include "sim/devices/vrx20_response.h"
#include "sim/devices/vrx20_vertical.h"

namespace vrx::sim::vrx20 {
namespace {

constexpr double CODES_PER_DIV = 25.0;
// How long an untriggered acquisition may start after its turn.
constexpr double UNTRIGGERED_SPREAD_S = 1e-3;
// Stream names.
constexpr std::uint64_t NOISE = 0x4E4F495345ull;
constexpr std::uint64_t PHASE = 0x5048415345ull;
constexpr std::uint64_t JITTER = 0x4A4954544552ull;

std::string ch_key(int channel, const char* what) { return "CH" + std::to_string(channel) + ":" + what; }

long double frac(long double x) { return x - std::floor(x); }

// The least swing, in divisions at the comparator, that fires the edge
// trigger: 0.35 division up to 50 MHz, 1 division at the bandwidth, more
// beyond it.
double least_swing_div(double hz, double bandwidth)
{
    constexpr double FLAT_HZ = 50e6;
    if (hz <= FLAT_HZ || bandwidth <= FLAT_HZ)
        return 0.35;
    if (hz <= bandwidth)
        return 0.35 + 0.65 * (hz - FLAT_HZ) / (bandwidth - FLAT_HZ);
    return (hz / bandwidth) * (hz / bandwidth);
}

int source_channel(const Settings& s, int channels)
{
    const int ch = s.channel_of("TRIGGER:MAIN:EDGE:SOURCE");
    return ch >= 1 && ch <= channels ? ch : 0;
}

}  // namespace

Signal coupled(const Signal& in, const std::string& coupling)
{
    if (in.is_off() || coupling == "GND")
        return Signal::dc(0.0);
    if (coupling == "AC") {
        Signal s = in;
        s.offset -= in.mean();
        if (s.shape == Shape::dc)
            s.offset = 0.0;
        return s;
    }
    return in;
}

namespace {

ResponseState response_state(int channel, const Settings& s, const Corrections& corr)
{
    ResponseState st;
    st.k = vdiv_index(s.number(ch_key(channel, "VOLTS")));
    st.hf_word = corr.hf_word;
    st.trans_word = corr.trans_word;
    st.limit_hz = bandwidth_limit_hz(s.text(ch_key(channel, "BANDWIDTH")));
    st.ac = s.text(ch_key(channel, "COUPLING")) == "AC";
    return st;
}

}  // namespace

Signal FrontEnd::through_channel(int channel, const Signal& in, const Settings& s, const Corrections& corr) const
{
    const ChannelParams& p = unit_.channel[static_cast<std::size_t>(std::clamp(channel, 1, CHANNELS_MAX) - 1)];
    if (p.dead)
        return Signal::dc(0.0);
    return through_response(in, p.response, response_state(channel, s, corr));
}

StepShape FrontEnd::step_of(int channel, const Settings& s, const Corrections& corr) const
{
    const ChannelParams& p = unit_.channel[static_cast<std::size_t>(std::clamp(channel, 1, CHANNELS_MAX) - 1)];
    return step_shape(p.response, response_state(channel, s, corr));
}

FrontEnd::FrontEnd(const ModelInfo& model, const UnitParams& unit, std::uint64_t noise_seed)
    : model_(model), unit_(unit), seed_(noise_seed)
{
    for (auto& h : inputs_)
        h.emplace_back(0, Signal{});
}

void FrontEnd::set_input(int channel, Micros at, const Signal& s)
{
    if (channel < 1 || channel > CHANNELS_MAX)
        return;
    auto& h = inputs_[static_cast<std::size_t>(channel - 1)];
    if (h.back().second == s)
        return;
    if (h.back().first >= at)
        h.back() = {at, s};
    else
        h.emplace_back(at, s);
    // A long stop with much rewiring: the oldest go first.
    constexpr std::size_t KEPT_MAX = 4096;
    while (h.size() > KEPT_MAX)
        h.pop_front();
    ++version_;
}

const Signal& FrontEnd::input(int channel, Micros at) const
{
    const auto& h = inputs_[static_cast<std::size_t>(std::clamp(channel, 1, CHANNELS_MAX) - 1)];
    // The last change at or before `at` (the first one when `at` is older).
    auto it = std::upper_bound(h.begin(), h.end(), at,
                               [](Micros t, const std::pair<Micros, Signal>& e) { return t < e.first; });
    if (it != h.begin())
        --it;
    return it->second;
}

const Signal& FrontEnd::latest_input(int channel) const
{
    return inputs_[static_cast<std::size_t>(std::clamp(channel, 1, CHANNELS_MAX) - 1)].back().second;
}

void FrontEnd::forget_before(Micros t)
{
    for (auto& h : inputs_) {
        while (h.size() > 1 && h[1].first <= t)
            h.pop_front();
    }
}

FrontEnd::Fire FrontEnd::fire(const Settings& s, const ChannelCorrections& corr, Micros at) const
{
    Fire f;
    const int src = source_channel(s, model_.channels);
    if (!src || trig_.never_fires)
        return f;
    const std::string& coupling = s.text(ch_key(src, "COUPLING"));
    if (coupling == "GND")
        return f;
    const std::string& type = s.text("TRIGGER:MAIN:TYPE");
    // The pulse trigger's comparator picks the signal off ahead of the
    // display's frequency response: it judges the widths the input carries.
    const bool pulse_type = type == "PULSE";
    Signal in = pulse_type ? coupled(input(src, at), coupling)
                           : through_channel(src, coupled(input(src, at), coupling), s,
                                             corr[static_cast<std::size_t>(src - 1)]);
    const std::string& tc = s.text("TRIGGER:MAIN:EDGE:COUPLING");
    if (tc == "AC" || tc == "LFREJ")
        in = coupled(in, "AC");
    const double level = s.number("TRIGGER:MAIN:LEVEL");
    const std::string& pulse = s.text("TRIGGER:MAIN:PULSE:CLASS");
    if (type == "PULSE" && pulse == "TIMEOUT" && !in.is_periodic()) {
        // A level that never moves times out on its side of the trigger level.
        const std::string& pol = s.text("TRIGGER:MAIN:PULSE:TIMEOUT:POLARITY");
        const bool high = in.offset > level;
        f.fires = pol == "EITHER" || (pol == "STAYSHIGH") == high;
        return f;
    }
    const double hz = in.frequency;
    if (!in.is_periodic() || hz <= 0.0)
        return f;
    // A burst gives triggers only while it runs.
    if (in.cycles > 0 && !in.running(static_cast<double>(at) * 1e-6))
        return f;
    const double volts = s.number(ch_key(src, "VOLTS"));
    const int k = vdiv_index(volts);
    const double gain = unit_.channel[static_cast<std::size_t>(src - 1)].gain[static_cast<std::size_t>(k - 1)] *
                        corr[static_cast<std::size_t>(src - 1)].gain;
    if (!(volts > 0.0) ||
        in.peak_to_peak() * std::fabs(gain) / volts < (pulse_type ? 0.35 : least_swing_div(hz, model_.bandwidth_hz)))
        return f;
    const auto up = in.crossing_phase(level, true);
    const auto down = in.crossing_phase(level, false);
    if (!up || !down)
        return f;
    const double period = 1.0 / hz;
    const double high = static_cast<double>(frac(static_cast<long double>(*down) - *up)) * period;
    const double low = period - high;
    f.timed = true;
    if (type == "EDGE") {
        f.fires = true;
        f.phase = s.text("TRIGGER:MAIN:EDGE:SLOPE") == "FALL" ? *down : *up;
    } else if (type == "PULSE" && pulse == "GLITCH") {
        // A pulse narrower than the width fires at its trailing edge: timer
        // 1 times the positive pulses, timer 2 the negative ones.
        const std::string& pol = s.text("TRIGGER:MAIN:PULSE:GLITCH:POLARITY");
        const double width = s.number("TRIGGER:MAIN:PULSE:GLITCH:WIDTH");
        if (pol != "NEGATIVE" && glitch_fires(unit_.trigger, trig_, 1, width, high)) {
            f.fires = true;
            f.phase = *down;
        } else if (pol != "POSITIVE" && glitch_fires(unit_.trigger, trig_, 2, width, low)) {
            f.fires = true;
            f.phase = *up;
        }
    } else if (type == "PULSE" && pulse == "RUNT") {
        // A positive pulse that crosses the level but stays below the upper
        // threshold fires where it falls back through the level.
        if (in.maximum() < s.number("TRIGGER:MAIN:PULSE:RUNT:THRESHOLD")) {
            f.fires = true;
            f.phase = *down;
        }
    } else if (type == "LOGIC") {
        // The data edge (the source's rising crossing) held long enough.
        if (setup_hold_fires(unit_.trigger, trig_, s.number("TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME"))) {
            f.fires = true;
            f.phase = *up;
        }
    } else if (type == "PULSE" && pulse == "TIMEOUT") {
        // A level held longer than the time fires that long after it began.
        const std::string& pol = s.text("TRIGGER:MAIN:PULSE:TIMEOUT:POLARITY");
        const double time = s.number("TRIGGER:MAIN:PULSE:TIMEOUT:TIME");
        if (pol != "STAYSLOW" && high > time) {
            f.fires = true;
            f.phase = static_cast<double>(frac(static_cast<long double>(*up) + time * hz));
        } else if (pol != "STAYSHIGH" && low > time) {
            f.fires = true;
            f.phase = static_cast<double>(frac(static_cast<long double>(*down) + time * hz));
        }
    }
    // Width triggers have no model yet: they do not fire.
    return f;
}

bool FrontEnd::delayed_fires(const Settings& s, const ChannelCorrections& corr, Micros at) const
{
    const int src = s.channel_of("TRIGGER:DELAY:EDGE:SOURCE");
    if (src < 1 || src > model_.channels || trig_.never_fires)
        return false;
    const std::string& coupling = s.text(ch_key(src, "COUPLING"));
    if (coupling == "GND")
        return false;
    const auto c = static_cast<std::size_t>(src - 1);
    Signal in = through_channel(src, coupled(input(src, at), coupling), s, corr[c]);
    const std::string& tc = s.text("TRIGGER:DELAY:EDGE:COUPLING");
    if (tc == "AC" || tc == "LFREJ")
        in = coupled(in, "AC");
    const double hz = in.frequency;
    if (!in.is_periodic() || hz <= 0.0 || (in.cycles > 0 && !in.running(static_cast<double>(at) * 1e-6)))
        return false;
    const double volts = s.number(ch_key(src, "VOLTS"));
    const double gain = unit_.channel[c].gain[static_cast<std::size_t>(vdiv_index(volts) - 1)] * corr[c].gain;
    if (!(volts > 0.0) ||
        in.peak_to_peak() * std::fabs(gain) / volts < least_swing_div(hz, model_.bandwidth_hz) * unit_.trigger.delayed_swing_x)
        return false;
    const double level = s.number("TRIGGER:DELAY:LEVEL");
    return in.crossing_phase(level, s.text("TRIGGER:DELAY:EDGE:SLOPE") != "FALL").has_value();
}

bool FrontEnd::trigger_fires(const Settings& s, const ChannelCorrections& corr, Micros at) const
{
    if (s.text("TRIGGER:MAIN:EDGE:SOURCE") != "LINE" && !fire(s, corr, at).fires)
        return false;
    // A delayed sweep triggerable after its delay waits for the delayed
    // trigger as well.
    if (s.text("HORIZONTAL:MODE") == "DELAYED" && s.text("HORIZONTAL:DELAY:MODE") == "TRIGAFTER")
        return delayed_fires(s, corr, at);
    return true;
}

double FrontEnd::local_time(int channel, const Settings& s, const ChannelCorrections& corr, Micros at) const
{
    const Signal& in = input(channel, at);
    if (!in.is_periodic() || in.frequency <= 0.0)
        return 0.0;
    const long double start = static_cast<long double>(at) * 1e-6L;
    long double trigger = 0.0L;
    const Fire f = fire(s, corr, at);
    const int src = source_channel(s, model_.channels);
    if (f.fires && f.timed) {
        // The next time the source is at the trigger point: its phase is in
        // the source's own time, which its delay shifts.
        const Signal& source = input(src, at);
        const long double hz = source.frequency;
        const long double delay = source.delay;
        trigger = start + frac(static_cast<long double>(f.phase) + frac(delay * hz) - frac(start * hz)) / hz;
    } else {
        Stream u(seed_, PHASE, static_cast<std::uint64_t>(at));
        trigger = start + static_cast<long double>(u.uniform() * UNTRIGGERED_SPREAD_S);
    }
    // A burst needs the station's time to know whether it runs; a wave
    // that runs for ever keeps the precision of a time within its period.
    if (in.cycles > 0)
        return static_cast<double>(trigger);
    return static_cast<double>(frac(trigger * in.frequency) / in.frequency);
}

Record FrontEnd::record(int channel, const Settings& s, const ChannelCorrections& corr,
                        const std::vector<Micros>& times, long count) const
{
    Record r;
    if (times.empty() || channel < 1 || channel > model_.channels)
        return r;
    const double volts = std::max(s.number(ch_key(channel, "VOLTS")), 1e-6);
    r.volts_per_div = volts;
    r.offset = s.number(ch_key(channel, "OFFSET"));
    r.position = s.number(ch_key(channel, "POSITION"));
    const std::string& coupling = s.text(ch_key(channel, "COUPLING"));
    const bool dither = s.text(ch_key(channel, "NOISYGAIN")) == "1";

    const auto c = static_cast<std::size_t>(channel - 1);
    const int k = vdiv_index(volts);
    const ChannelParams& p = unit_.channel[c];
    const double gain = p.gain[static_cast<std::size_t>(k - 1)] * corr[c].gain;
    const double offset_div = p.offset_div[static_cast<std::size_t>(k - 1)] - corr[c].offset_div;
    double sigma = std::hypot(p.noise_div, p.noise_in_volts / volts);
    if (dither)
        sigma = std::hypot(sigma, 1.0 / CODES_PER_DIV);  // about one code more

    const long length = std::clamp(static_cast<long>(s.number("HORIZONTAL:RECORDLENGTH")), 1L, 50000L);
    const double trig_pos = s.number("HORIZONTAL:TRIGGER:POSITION");
    const bool delayed = s.text("HORIZONTAL:MODE") == "DELAYED";
    r.dt = s.number(delayed ? "HORIZONTAL:DELAY:SCALE" : "HORIZONTAL:MAIN:SCALE") / 50.0;
    r.t0 = (delayed ? s.number("HORIZONTAL:DELAY:TIME:RUNSAFTER") : 0.0) +
           (1.0 - static_cast<double>(length) * trig_pos / 100.0) * r.dt;
    const std::string& mode = s.text("ACQUIRE:MODE");
    r.pairs = mode == "ENVELOPE" || mode == "PEAKDETECT";
    const bool average = mode == "AVERAGE";

    // The acquisitions worked through: all of them, or evenly spread ones.
    const long budget = std::clamp(SAMPLE_BUDGET / length, 1L, SIMULATED_MAX);
    std::vector<Micros> sims;
    const long have = average || mode == "ENVELOPE" ? static_cast<long>(times.size()) : 1;
    if (have <= budget) {
        sims.assign(times.begin(), times.begin() + have);
    } else {
        for (long j = 0; j < budget; ++j)
            sims.push_back(times[static_cast<std::size_t>(j * have / budget)]);
    }
    count = std::max(count, have);

    const auto n = static_cast<std::size_t>(length);
    std::vector<double> sum(n, 0.0), clean_sum(n, 0.0);
    std::vector<int> lo(n, 127), hi(n, -128);
    const double in_scale = gain / volts * CODES_PER_DIV;
    const double noise = sigma * CODES_PER_DIV;
    // Where the channel's signal shows against the trigger point; the
    // delayed sweep starts where the sample clock's error puts it (within a
    // record the error is far below a point).
    const double delay = display_delay(unit_.trigger, trig_, s, channel, p.skew_ps) -
                         (delayed ? s.number("HORIZONTAL:DELAY:TIME:RUNSAFTER") * unit_.trigger.clock_ppm * 1e-6 : 0.0);
    std::vector<double> stepped;  // an acquisition's points through the step response
    struct Crossing {
        Signal signal;
        double shift, share;
    };
    std::vector<Crossing> crossings;
    for (Micros t : sims) {
        const Signal in = through_channel(channel, coupled(input(channel, t), coupling), s, corr[c]);
        Stream jitter(seed_, JITTER, static_cast<std::uint64_t>(t));
        const double shift =
            local_time(channel, s, corr, t) - delay -
            std::hypot(unit_.trigger.jitter_ps, trig_.pms_jitter_ps) * 1e-12 * jitter.gaussian();
        const double base = (-r.offset * p.offset_scale) * in_scale + (offset_div + r.position) * CODES_PER_DIV;
        Stream rnd(seed_, NOISE, static_cast<std::uint64_t>(channel), static_cast<std::uint64_t>(t));
        Stream aperture(seed_, JITTER, static_cast<std::uint64_t>(channel), static_cast<std::uint64_t>(t));
        const bool flat = !in.is_periodic();
        // Pulse shapes through the channel's step response, where the points
        // are close enough together to show it.
        const bool pulse = in.shape == Shape::square || in.shape == Shape::edge || in.shape == Shape::markers;
        const StepShape shape = pulse ? step_of(channel, s, corr[c]) : StepShape{};
        const bool step = pulse && step_filter(in, shape, shift + r.t0, r.dt, n, &stepped);
        const double hz = flat ? 0.0 : in.frequency;
        // The sampling jitter shows only where the signal moves within it.
        const bool jitters = hz * p.jitter_s > 1e-7;
        // A square's flat tops droop through the AC coupling.
        const bool droops = !step && coupling == "AC" && in.shape == Shape::square;
        // What the other channels' signals put on this one.
        crossings.clear();
        for (int other = 1; other <= model_.channels; ++other) {
            const Signal& o = input(other, t);
            const double share = other == channel || !o.is_periodic() ? 0.0 : crosstalk(p, o.frequency);
            if (share > 0.0)
                crossings.push_back({o, local_time(other, s, corr, t), share});
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double at = r.t0 + static_cast<double>(i) * r.dt;
            double x = flat ? in.offset
                       : step ? stepped[i]
                       : droops ? ac_coupled_square(in, p.response.ac_corner_hz, shift + at)
                              : in.at(shift + at + (jitters ? p.jitter_s * aperture.gaussian() : 0.0));
            if (pulse)
                x += step_tail(in, shape, shift + at);
            for (const Crossing& c : crossings)
                x += c.share * (c.signal.at(c.shift + at) - c.signal.offset);
            double clean = x * in_scale + base;
            if (!flat)
                clean = distorted(p, clean / CODES_PER_DIV, hz, model_.bandwidth_hz) * CODES_PER_DIV;
            const double q = std::clamp(std::nearbyint(clean + noise * rnd.gaussian()), -128.0, 127.0);
            sum[i] += q;
            clean_sum[i] += std::clamp(clean, -128.0, 127.0);
            lo[i] = std::min(lo[i], static_cast<int>(q));
            hi[i] = std::max(hi[i], static_cast<int>(q));
        }
    }
    r.codes.resize(n);
    const double m = static_cast<double>(sims.size());
    if (r.pairs) {
        for (std::size_t i = 0; i < n; i += 2) {
            const std::size_t j = std::min(i + 1, n - 1);
            r.codes[i] = static_cast<std::int16_t>(std::min(lo[i], lo[j]) * 256);
            if (j != i)
                r.codes[j] = static_cast<std::int16_t>(std::max(hi[i], hi[j]) * 256);
        }
    } else if (average) {
        // The noise of the mean of `count` acquisitions, from the `m` made.
        const double shrink = std::sqrt(m / static_cast<double>(count));
        for (std::size_t i = 0; i < n; ++i) {
            const double mean = sum[i] / m, expected = clean_sum[i] / m;
            const double v = expected + (mean - expected) * shrink;
            r.codes[i] = static_cast<std::int16_t>(
                std::clamp(std::nearbyint(256.0 * v), static_cast<double>(Record::RAIL_LOW), static_cast<double>(Record::RAIL_HIGH)));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            r.codes[i] = static_cast<std::int16_t>(static_cast<int>(sum[i]) * 256);
    }
    return r;
}

}  // namespace vrx::sim::vrx20
