#include "sim/devices/vrx20_response.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vrx::sim::vrx20 {
namespace {

// The right words lie well inside the DAC's span, so a search from either
// end finds them.
constexpr int RIGHT_WORD_LOW = 600;
constexpr int RIGHT_WORD_HIGH = 3000;
constexpr double UNREACHABLE_MARGIN = 0.1;
constexpr double NARROW_DROP = 0.5;
// The step response's overshoot at the right word, how it follows the
// peaking, and its most.
constexpr double STEP_OVERSHOOT = 0.04;
constexpr double STEP_OVERSHOOT_PER_BETA = 0.5;
constexpr double STEP_OVERSHOOT_MAX = 0.35;
// Time constants the filter runs before a record, and its most points.
constexpr double STEP_SETTLE = 12.0;
constexpr long STEP_PRE_MAX = 20000;
// How wide the transition's band is, in natural-log units of frequency:
// it has gone by the 10 MHz reference.
constexpr double TRANSITION_WIDTH = 0.45;
// The time-domain transition band's damping, and for how many of the
// slower parts' time constants an edge is followed.
constexpr double TAIL_ZETA = 0.5;
constexpr double TAIL_SPAN = 12.0;
constexpr int TAIL_EDGES_MAX = 64;
// The settings 1..3 (up to 5 mV/div) share the network of setting 3, and
// 10..13 (from 1 V/div) that of setting 10.
constexpr int SHARED_LOW_K = 3;
constexpr int SHARED_HIGH_K = 10;

double rolloff(const ResponseParams& p, double hz)
{
    const double x = hz / p.rolloff_hz;
    return 1.0 / std::sqrt(1.0 + x * x * x * x);
}

double peaking_shape(const ResponseParams& p, double hz)
{
    const double x2 = (hz / p.peaking_hz) * (hz / p.peaking_hz);
    return x2 * x2 / (1.0 + x2 * x2);
}

double transition_gamma(const ResponseParams& p, int trans_word)
{
    const double u = std::clamp(trans_word, 0, RESPONSE_DAC_MAX) / static_cast<double>(RESPONSE_DAC_MAX);
    return p.gamma1 * u - p.gamma0;
}

double transition(const ResponseParams& p, int trans_word, double hz)
{
    const double gamma = transition_gamma(p, trans_word);
    const double l = std::log(hz / p.transition_hz);
    return 1.0 - gamma * std::exp(-l * l / (2.0 * TRANSITION_WIDTH * TRANSITION_WIDTH));
}

std::int16_t word_at(const NvRam& nv, std::uint32_t address)
{
    std::uint64_t raw = 0;
    if (nv.read(address, 2, &raw) != NvRam::Access::ok)
        return 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
}

}  // namespace

DesignPoint design_point(const ModelInfo& model)
{
    // The station's sine source reaches 550 MHz: the 1 GHz model is
    // compensated at 500 MHz, where it is meant to be nearly flat.
    if (model.bandwidth_hz > 550e6)
        return {500e6, -0.5};
    return {model.bandwidth_hz, -2.0};
}

ResponseParams draw_response(Stream& s, const ModelInfo& model)
{
    ResponseParams p;
    const double bw = model.bandwidth_hz;
    p.rolloff_hz = bw * s.uniform(1.03, 1.08);
    p.peaking_hz = bw * s.uniform(0.66, 0.74);
    p.beta1 = s.uniform(0.9, 1.1);
    p.beta2 = s.uniform(0.1, 0.2);
    // The peaking that meets the design response, relative to 10 MHz:
    // P(f)(1 + b S(f)) = g P(r)(1 + b S(r)).
    const DesignPoint dp = design_point(model);
    const double g = std::pow(10.0, dp.db / 20.0) * rolloff(p, REFERENCE_HZ) / rolloff(p, dp.hz);
    const double wanted = (g - 1.0) / (peaking_shape(p, dp.hz) - g * peaking_shape(p, REFERENCE_HZ));
    p.beta_design = wanted;
    for (int k = 1; k <= VDIV_SETTINGS; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        int d = static_cast<int>(std::lround(s.uniform(RIGHT_WORD_LOW, RIGHT_WORD_HIGH)));
        // The settings up to 5 mV/div share one network, as do those from 1 V/div.
        if (k < SHARED_LOW_K)
            d = -1;
        else if (k > SHARED_HIGH_K)
            d = p.hf_word_true[static_cast<std::size_t>(SHARED_HIGH_K - 1)];
        if (d < 0)
            continue;
        const double u = d / static_cast<double>(RESPONSE_DAC_MAX);
        p.hf_word_true[i] = d;
        p.beta0[i] = wanted + p.beta1 * u + p.beta2 * u * u;
    }
    for (int k = 1; k < SHARED_LOW_K; ++k) {
        const auto i = static_cast<std::size_t>(k - 1), from = static_cast<std::size_t>(SHARED_LOW_K - 1);
        p.hf_word_true[i] = p.hf_word_true[from];
        p.beta0[i] = p.beta0[from];
    }
    p.transition_hz = s.uniform(1e6, 2.5e6);
    p.gamma1 = s.uniform(0.08, 0.12);
    p.trans_word_true = static_cast<int>(std::lround(s.uniform(RIGHT_WORD_LOW, RIGHT_WORD_HIGH)));
    p.gamma0 = p.gamma1 * p.trans_word_true / static_cast<double>(RESPONSE_DAC_MAX);
    for (double& x : p.limit_scale)
        x = 1.0 + s.uniform(-0.05, 0.05);
    p.ac_corner_hz = 10.0 * (1.0 + s.uniform(-0.1, 0.1));
    return p;
}

void make_unreachable(ResponseParams& p)
{
    for (std::size_t i = 0; i < p.beta0.size(); ++i) {
        const double u = p.hf_word_true[i] / static_cast<double>(RESPONSE_DAC_MAX);
        // beta(0) below what the right word gave: nothing in 0..4095 is enough.
        p.beta0[i] -= p.beta1 * u + p.beta2 * u * u + UNREACHABLE_MARGIN;
        p.hf_word_true[i] = -1;
    }
}

void make_narrow(ResponseParams& p)
{
    for (int k = 1; k < SHARED_LOW_K; ++k)
        p.beta0[static_cast<std::size_t>(k - 1)] -= NARROW_DROP;
}

std::vector<NvWrite> factory_response_words(const UnitParams& unit, int channels)
{
    std::vector<NvWrite> out;
    for (int c = 1; c <= channels; ++c) {
        const ResponseParams& p = unit.channel[static_cast<std::size_t>(c - 1)].response;
        for (int k = 1; k <= VDIV_SETTINGS; ++k) {
            const int d = std::max(0, p.hf_word_true[static_cast<std::size_t>(k - 1)]);
            out.push_back({hf_word_address(c, k), 2, static_cast<std::uint64_t>(d)});
        }
        out.push_back({trans_word_address(c), 2, static_cast<std::uint64_t>(p.trans_word_true)});
    }
    return out;
}

int stored_hf_word(const NvRam& nv, int channel, int k)
{
    return std::clamp<int>(word_at(nv, hf_word_address(channel, k)), 0, RESPONSE_DAC_MAX);
}

int stored_trans_word(const NvRam& nv, int channel)
{
    return std::clamp<int>(word_at(nv, trans_word_address(channel)), 0, RESPONSE_DAC_MAX);
}

double bandwidth_limit_hz(const std::string& setting)
{
    if (setting.empty() || setting == "FULL")
        return 0.0;
    if (setting == "TWENTY")
        return 20e6;
    if (setting == "TWOFIFTY")
        return 250e6;
    if (setting == "HUNDRED")
        return 100e6;
    char* end = nullptr;
    const double hz = std::strtod(setting.c_str(), &end);
    return end && *end == '\0' && hz > 0.0 && std::isfinite(hz) ? hz : 0.0;
}

double peaking_beta(const ResponseParams& p, int k, int hf_word)
{
    const double u = std::clamp(hf_word, 0, RESPONSE_DAC_MAX) / static_cast<double>(RESPONSE_DAC_MAX);
    return p.beta0[static_cast<std::size_t>(std::clamp(k, 1, VDIV_SETTINGS) - 1)] - p.beta1 * u - p.beta2 * u * u;
}

double limit_filter(double x)
{
    const double x2 = x * x, x4 = x2 * x2;
    return 1.0 / (std::sqrt(1.0 + 0.7777 * x2 + 0.2166 * x4) * std::sqrt(1.0 - 0.2136 * x2 + 0.2166 * x4));
}

double response_gain(const ResponseParams& p, const ResponseState& st, double hz)
{
    if (!(hz > 0.0))
        return st.ac ? 0.0 : 1.0;
    double h = rolloff(p, hz) * (1.0 + peaking_beta(p, st.k, st.hf_word) * peaking_shape(p, hz)) *
               transition(p, st.trans_word, hz);
    if (st.limit_hz > 0.0)
        h *= limit_filter(hz / (st.limit_hz * p.limit_scale[static_cast<std::size_t>(std::clamp(st.k, 1, VDIV_SETTINGS) - 1)]));
    if (st.ac) {
        const double x = hz / p.ac_corner_hz;
        h *= x / std::sqrt(1.0 + x * x);
    }
    return std::max(h, 0.0);
}

Signal through_response(const Signal& in, const ResponseParams& p, const ResponseState& st)
{
    if (in.shape != Shape::sine)
        return in;
    Signal out = in;
    out.amplitude = in.amplitude * response_gain(p, st, in.frequency);
    return out;
}

double bandwidth_3db(const ResponseParams& p, const ResponseState& st)
{
    const double ref = response_gain(p, st, REFERENCE_HZ);
    double lo = REFERENCE_HZ, hi = 100.0 * p.rolloff_hz;
    if (!(ref > 0.0) || response_gain(p, st, hi) >= ref * std::sqrt(0.5))
        return hi;
    // The last crossing of -3 dB going up in frequency: bisection on a
    // response that has fallen through it.
    for (int i = 0; i < 60; ++i) {
        const double mid = std::sqrt(lo * hi);
        (response_gain(p, st, mid) > ref * std::sqrt(0.5) ? lo : hi) = mid;
    }
    return lo;
}

StepShape step_shape(const ResponseParams& p, const ResponseState& st)
{
    StepShape sh;
    const double excess = peaking_beta(p, st.k, st.hf_word) - p.beta_design;
    sh.overshoot = std::clamp(STEP_OVERSHOOT + STEP_OVERSHOOT_PER_BETA * excess, 0.0, STEP_OVERSHOOT_MAX);
    if (sh.overshoot > 0.0) {
        const double l = std::log(sh.overshoot);
        sh.zeta = -l / std::sqrt(M_PI * M_PI + l * l);
    }
    sh.rise_s = 0.35 / bandwidth_3db(p, st);
    sh.trans_gamma = transition_gamma(p, st.trans_word);
    sh.trans_omega = 2.0 * M_PI * p.transition_hz;
    sh.lf_share = p.lf_share;
    sh.lf_tau = p.lf_tau_s;
    // 10-90 % rise time of a second-order step, as a fraction of 1/omega.
    sh.omega = (1.0 - 0.4167 * sh.zeta + 2.917 * sh.zeta * sh.zeta) / sh.rise_s;
    return sh;
}

double ac_coupled_square(const Signal& in, double corner_hz, double t)
{
    const double period = in.period();
    if (!(period > 0.0) || !(corner_hz > 0.0))
        return in.at(t);
    const double tau = 1.0 / (2.0 * M_PI * corner_hz);
    const double duty = std::clamp(in.duty, 0.01, 0.99);
    const double high_s = duty * period, low_s = period - high_s;
    // After the rising edge the level is v1, after the falling one v2.
    const double v1 = in.amplitude * (1.0 - std::exp(-low_s / tau)) / (1.0 - std::exp(-period / tau));
    const double v2 = v1 * std::exp(-high_s / tau) - in.amplitude;
    const double u = (t - in.delay) / period;
    const double since = (u - std::floor(u)) * period;
    const double level = since < high_s ? v1 * std::exp(-since / tau) : v2 * std::exp(-(since - high_s) / tau);
    return in.mean() + level;
}

bool step_filter(const Signal& in, const StepShape& sh, double t0, double dt, std::size_t n, std::vector<double>* out)
{
    if (in.shape != Shape::square && in.shape != Shape::edge && in.shape != Shape::markers)
        return false;
    if (!(dt > 0.0) || !(sh.omega > 0.0) || dt > sh.rise_s / 2.0 || n == 0)
        return false;
    // Integrated in steps of at most a twentieth of the natural period, from
    // long enough before the first point that the start has died away.
    const int sub = std::max(1, static_cast<int>(std::ceil(dt * sh.omega / (2.0 * M_PI / 20.0))));
    const double h = dt / sub;
    const double settle = STEP_SETTLE / (sh.zeta * sh.omega);
    const auto pre = static_cast<long>(std::min(std::ceil(settle / dt), static_cast<double>(STEP_PRE_MAX)));
    double t = t0 - static_cast<double>(pre) * dt;
    double y = in.at(t), v = 0.0;
    const double w2 = sh.omega * sh.omega, damp = 2.0 * sh.zeta * sh.omega;
    out->resize(n);
    for (long i = -pre; i < static_cast<long>(n); ++i) {
        if (i >= 0)
            (*out)[static_cast<std::size_t>(i)] = y;
        for (int j = 0; j < sub; ++j) {
            // Semi-implicit Euler: stable for these steps.
            const double x = in.at(t + 0.5 * h);
            v += h * (w2 * (x - y) - damp * v);
            y += h * v;
            t += h;
        }
    }
    return true;
}

}  // namespace vrx::sim::vrx20

namespace vrx::sim::vrx20 {

double step_tail(const Signal& in, const StepShape& sh, double t)
{
    if ((in.shape != Shape::square && in.shape != Shape::edge && in.shape != Shape::markers) || in.cycles > 0 ||
        !(in.frequency > 0.0) || !std::isfinite(t))
        return 0.0;
    const bool trans = sh.trans_gamma != 0.0 && sh.trans_omega > 0.0;
    const bool lf = sh.lf_share != 0.0 && sh.lf_tau > 0.0;
    if (!trans && !lf)
        return 0.0;
    const double wd = sh.trans_omega * std::sqrt(1.0 - TAIL_ZETA * TAIL_ZETA);
    const double k = 2.0 * TAIL_ZETA / std::sqrt(1.0 - TAIL_ZETA * TAIL_ZETA);
    // What one unit step did `age` seconds ago adds now.
    const auto after = [&](double age) {
        double v = 0.0;
        if (trans)
            v -= sh.trans_gamma * k * std::exp(-TAIL_ZETA * sh.trans_omega * age) * std::sin(wd * age);
        if (lf)
            v += sh.lf_share * std::exp(-age / sh.lf_tau);
        return v;
    };
    const double span = TAIL_SPAN * std::max(trans ? 1.0 / (TAIL_ZETA * sh.trans_omega) : 0.0, lf ? sh.lf_tau : 0.0);
    const double period = 1.0 / in.frequency;
    const double duty = std::clamp(in.duty, 0.0, 1.0);
    // The period the present time is in: its rising edge at delay + n T.
    const double n = std::floor((t - in.delay) / period);
    double sum = 0.0;
    for (int back = 0; back < TAIL_EDGES_MAX; ++back) {
        const double rise_at = in.delay + (n - back) * period;
        const double fall_at = rise_at + duty * period;
        const bool fallen = fall_at <= t;
        // Both of this period's edges are long past: so are all before them.
        if (t - rise_at > span && (!fallen || t - fall_at > span))
            break;
        if (fallen && t - fall_at <= span)
            sum -= in.amplitude * after(t - fall_at);
        if (t - rise_at <= span)
            sum += in.amplitude * after(t - rise_at);
    }
    return sum;
}

}  // namespace vrx::sim::vrx20
