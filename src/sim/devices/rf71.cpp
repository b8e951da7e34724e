/*
 * Simulates a two-input counter by computing results from the shape of the signals instead of
 * counting in real time. on_message() splits a message into statements and run() carries them out;
 * a changed setting calls arm(), which notes the start time. No measurement runs in the
 * background: when a query asks, update() has measure() work out the value and the moment it would
 * be complete, and accepts it once the clock has reached that moment. The reading then stands
 * until the next arm(). Totals differ: START and STOP fix a time span, and update() counts input
 * A's crossings in it.
 */
#include "sim/devices/rf71.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double GATE_S = 0.3;             // the gate when not averaging
constexpr double HYSTERESIS_V = 0.01;      // per unit of attenuation
constexpr double LEVEL_RANGE_V = 2.0;      // per unit of attenuation
constexpr double DIRECT_MAX_HZ = 1e8;      // what either input counts directly
constexpr double PRESCALED_MAX_HZ = 1.3e9;
constexpr double FILTER_HZ = 1e5;
constexpr double OWN_RISE_S = 350e-12;     // the input amplifier's own 10-90 % time
constexpr double TIMEBASE_PPM = 2.0;       // the seeded time-base error stays within this
constexpr double JITTER_S = 150e-12;       // single-shot timing noise
constexpr double COUNT_MAX = 1e9;          // periods a measurement takes at most
constexpr int PHASE_SAMPLES = 1024;

// Whole periods from `first` to t, rounded up; held within what a count can
// hold, so a clock or a rate far out of the ordinary cannot overflow it.
long long periods_to(double t, double first, double period)
{
    const double k = std::ceil((t - first) / period);
    return static_cast<long long>(std::clamp(k, -1e18, 1e18));
}

// The times a level is crossed in one direction: first + k x period, for
// every whole k (a wave that runs for ever) or k = 0 .. count - 1 (a burst).
struct Crossings {
    double first = 0.0;
    double period = 0.0;
    // Negative means without end.
    long long count = -1;

    // The first crossing at or after t. A burst that has not begun gives its first crossing, one
    // that is over gives nothing.
    std::optional<double> next(double t) const
    {
        long long k = periods_to(t, first, period);
        if (count >= 0) {
            k = std::max(k, 0LL);
            if (k >= count)
                return std::nullopt;
        }
        return first + static_cast<double>(k) * period;
    }
    // Crossings in [t0, t1).
    long long between(double t0, double t1) const
    {
        long long lo = periods_to(t0, first, period);
        // The last crossing before t1, hence the - 1: with first 0 and period 1, [0, 3) gives lo
        // 0, hi 2 and a count of 3.
        long long hi = periods_to(t1, first, period) - 1;
        if (count >= 0) {
            lo = std::max(lo, 0LL);
            hi = std::min(hi, count - 1);
        }
        return std::max(0LL, hi - lo + 1);
    }
};

// Where in its period (0 <= t < T, t = 0 at the rising middle crossing) a
// wave crosses `level` in the direction asked: found on samples, then
// narrowed down.
std::optional<double> crossing_phase(const Signal& s, double level, bool rising)
{
    // Delay and burst length are taken out so that at(t) gives one plain period from t = 0;
    // crossings_of() puts both back.
    Signal wave = s;
    wave.delay = 0.0;
    wave.cycles = 0;
    const double T = wave.period();
    auto f = [&](double t) { return wave.at(t) - level; };
    double before = f(0.0);
    for (int i = 1; i <= PHASE_SAMPLES; ++i) {
        const double t = T * i / PHASE_SAMPLES;
        // The last sample is f(0) again, so the period closes on the value it began with and a
        // crossing in the last step is found.
        const double now = i == PHASE_SAMPLES ? f(0.0) : f(t);
        // Landing on the level counts and leaving it does not, so a sample exactly on the level is
        // not counted twice.
        const bool crossed = rising ? (before < 0.0 && now >= 0.0) : (before > 0.0 && now <= 0.0);
        if (crossed) {
            double lo = T * (i - 1) / PHASE_SAMPLES, hi = t;
            // lo stays before the crossing and hi at or past it; 60 halvings take the step below
            // what a double can resolve.
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2.0;
                const double v = f(mid);
                if (rising ? v < 0.0 : v > 0.0)
                    lo = mid;
                else
                    hi = mid;
            }
            return hi >= T ? hi - T : hi;
        }
        before = now;
    }
    return std::nullopt;
}

// The crossings of a conditioned input, when it swings past the level by
// the hysteresis on both sides and is not too fast to count.
std::optional<Crossings> crossings_of(const Signal& s, double level, bool rising, double hysteresis, double max_hz)
{
    if (!s.is_periodic() || s.period() <= 0.0 || s.frequency > max_hz)
        return std::nullopt;
    // At level 0 with 10 mV hysteresis, a wave from 0 to 5 V is not counted, because it never goes
    // below -10 mV.
    if (!(s.maximum() > level + hysteresis && s.minimum() < level - hysteresis))
        return std::nullopt;
    const std::optional<double> c = crossing_phase(s, level, rising);
    if (!c)
        return std::nullopt;
    Crossings x;
    x.first = s.delay + *c;
    x.period = s.period();
    x.count = s.cycles > 0 ? s.cycles : -1;
    return x;
}

double positive_mod(double x, double m)
{
    // fmod() keeps the sign of x: for -0.3 and 1 it gives -0.3, which becomes 0.7.
    double r = std::fmod(x, m);
    if (r < 0.0)
        r += m;
    return r;
}

const char* on_off(bool b) { return b ? "ON" : "OFF"; }

}  // namespace

Rf71::Rf71(World& world, const Config& config)
    : world_(world),
      terminal_{Terminal::of("Dc", config.unit, "A"), Terminal::of("Dc", config.unit, "B")},
      noise_(config.seed),
      timebase_(0.0),
      never_ready_(config.never_ready)
{
    timebase_ = config.timebase_ppm ? *config.timebase_ppm * 1e-6 : noise_.uniform() * TIMEBASE_PPM * 1e-6;
    init();
}

double Rf71::seconds() const { return static_cast<double>(now()) * 1e-6; }

void Rf71::init()
{
    for (Input& in : input_)
        in = Input{};
    chosen_ = 0;
    function_ = Function::freq;
    averages_ = 0;
    filter_ = prescale_ = null_ = opc_ = false;
    null_reference_ = 0.0;
    total_open_ = total_done_ = false;
    total_from_ = total_to_ = 0.0;
    reading_ = last_raw_ = 0.0;
    apply_loads();
    arm();
}

void Rf71::arm()
{
    armed_at_ = seconds();
    complete_ = false;
    // update() adds one for a finished reading and this makes the count even again, so it is odd
    // just while a reading stands: 0 armed, 1 ready, 2 armed, 3 ready.
    if (ready_count_ % 2 != 0)
        ++ready_count_;
}

void Rf71::apply_loads()
{
    for (int c = 0; c < 2; ++c)
        world_.set_load(terminal_[c], {input_[c].fifty_ohms ? 50.0 : 1e6});
}

Signal Rf71::conditioned(int channel) const
{
    Signal s = world_.resolve(terminal_[channel]);
    if (s.is_off())
        return s;
    if (input_[channel].ac)
        s.offset -= s.mean();
    // A first-order low-pass on input A: at 100 kHz the amplitude drops to 0.707 of itself. The
    // offset passes unchanged.
    if (channel == 0 && filter_ && s.is_periodic())
        s.amplitude /= std::sqrt(1.0 + std::pow(s.frequency / FILTER_HZ, 2.0));
    return s;
}

// What a measurement started at `from` gives and when it is complete, by
// the signals on the nets now; nothing while its crossings never come.
std::optional<Rf71::Reading> Rf71::measure(double from) const
{
    const Signal a = conditioned(0), b = conditioned(1);
    const Input& ia = input_[0];
    const Input& ib = input_[1];
    const double ha = HYSTERESIS_V * ia.att, hb = HYSTERESIS_V * ib.att;
    const double a_max = prescale_ ? PRESCALED_MAX_HZ : DIRECT_MAX_HZ;
    const auto xa = crossings_of(a, ia.level, !ia.negative, ha, a_max);
    if (!xa)
        return std::nullopt;
    const double T = xa->period;
    const std::optional<double> t1 = xa->next(from);
    if (!t1)
        return std::nullopt;
    // A 70 ms period fits floor(0.3 / 0.07) = 4 times in the gate; a 1 s period would fit 0 times
    // and is held at 1.
    const bool gated = averages_ <= 0;
    // Periods in the gate, or the averages; a burst may hold fewer.
    double m = gated ? std::clamp(std::floor(GATE_S / T), 1.0, COUNT_MAX) : static_cast<double>(averages_);
    // m periods need m + 1 crossings. The extra half period keeps rounding from losing the last
    // one, and the - 1 turns crossings into periods. A burst of 3 cycles offers 2 whole periods:
    // the gate settles for those, while an average of 4 never completes.
    const double available = static_cast<double>(xa->between(*t1, *t1 + (m + 0.5) * T)) - 1.0;
    if (available < m) {
        if (!gated || available < 1.0)
            return std::nullopt;
        m = available;
    }
    // Zero when averaging, so that max() below keeps the crossing time.
    const double gate_end = gated ? *t1 + GATE_S : 0.0;

    Reading r{};
    switch (function_) {
    case Function::freq:
    case Function::period:
        r = {function_ == Function::freq ? 1.0 / T : T, std::max(*t1 + m * T, gate_end), m};
        break;
    case Function::width: {
        const auto fall = crossings_of(a, ia.level, ia.negative, ha, a_max);
        if (!fall)
            return std::nullopt;
        // The wrap covers a fall that comes earlier in the period than the rise: a rise at 0.8 and
        // a fall at 0.3 of T = 1 give 0.5.
        const double w = positive_mod(fall->first - xa->first, T);
        r = {w, std::max(*t1 + (m - 1.0) * T + w, gate_end), m};
        break;
    }
    case Function::rise: {
        const double lo = a.minimum() + 0.1 * a.peak_to_peak(), hi = a.minimum() + 0.9 * a.peak_to_peak();
        const bool rising = !ia.negative;
        const auto x10 = crossings_of(a, lo, rising, 0.0, a_max);
        const auto x90 = crossings_of(a, hi, rising, 0.0, a_max);
        if (!x10 || !x90)
            return std::nullopt;
        // On the falling slope the 90 % level is crossed first.
        const double t = rising ? positive_mod(x90->first - x10->first, T) : positive_mod(x10->first - x90->first, T);
        // The amplifier's own rise time adds in quadrature: a 1 ns edge reads about 1.06 ns.
        r = {std::sqrt(t * t + OWN_RISE_S * OWN_RISE_S), std::max(*t1 + m * T, gate_end), m};
        break;
    }
    case Function::interval:
    case Function::events:
    case Function::ratio: {
        const auto xb = crossings_of(b, ib.level, !ib.negative, hb, DIRECT_MAX_HZ);
        if (!xb)
            return std::nullopt;
        if (gated && function_ != Function::ratio)
            m = 1.0;
        if (function_ == Function::interval) {
            const std::optional<double> tb = xb->next(*t1);
            if (!tb)
                return std::nullopt;
            // Of one rate, the interval is a difference of phase: exact
            // however late the station clock is.
            const bool same = std::fabs(xb->period - T) <= 1e-12 * T;
            const double d = same ? positive_mod(xb->first - xa->first, T) : *tb - *t1;
            r = {d, *t1 + (m - 1.0) * T + d, m};
        } else if (function_ == Function::events) {
            const double n = static_cast<double>(xb->between(*t1, *t1 + m * T));
            r = {n / m, *t1 + m * T, m};
        } else {
            // The rate of A over that of B, from the inverse periods: 1 MHz on A and 250 kHz on B
            // give 4.
            r = {xb->period / T, std::max(*t1 + m * T, gate_end), m};
        }
        break;
    }
    case Function::total:
        return std::nullopt;  // counted between START and STOP (update)
    }
    return r;
}

void Rf71::update()
{
    // A finished reading is frozen; without this, each query would measure anew and draw new
    // noise.
    if (complete_ || never_ready_)
        return;
    double value = 0.0;
    if (function_ == Function::total) {
        if (!total_done_)
            return;
        const Input& ia = input_[0];
        const auto xa = crossings_of(conditioned(0), ia.level, !ia.negative, HYSTERESIS_V * ia.att,
                                     prescale_ ? PRESCALED_MAX_HZ : DIRECT_MAX_HZ);
        // Counted at the query, from the signal then on the net; an input that does not cross
        // gives 0, not a missing reading.
        value = xa ? static_cast<double>(xa->between(total_from_, total_to_)) : 0.0;
    } else {
        const std::optional<Reading> r = measure(armed_at_);
        if (!r || r->done_at > seconds())
            return;
        value = r->value;
        // The counter's own errors: its time base, and a little jitter that
        // averaging reduces.
        const double averaged = r->periods;
        const double u = noise_.uniform();
        switch (function_) {
        case Function::freq:
            // One start and stop error is spread over the whole span, so the jitter falls with 1 /
            // m: at 10 MHz over 1000 periods it is u * 1.5e-6 of the value.
            value = value * (1.0 + timebase_) * (1.0 + u * JITTER_S * value / averaged);
            break;
        case Function::period:
            // A time base that makes frequencies read high makes times read low, hence the
            // division.
            value = value / (1.0 + timebase_) + u * JITTER_S / averaged;
            break;
        case Function::width:
        case Function::rise:
        case Function::interval:
            // Each period is timed on its own here, so the errors average down with the square
            // root of m.
            value = value / (1.0 + timebase_) + u * JITTER_S / std::sqrt(averaged);
            break;
        case Function::ratio:
            value = value * (1.0 + u * 1e-10);
            break;
        case Function::events:
        case Function::total:
            break;
        }
    }
    const double raw = value;
    if (null_)
        value -= null_reference_;
    // Kept as it was before the subtraction, so a second NULL ON takes a full reading as its
    // reference and not a difference.
    last_raw_ = raw;
    reading_ = value;
    complete_ = true;
    ++ready_count_;
}

std::string Rf71::channel_text(int channel) const
{
    const Input& in = input_[channel];
    char text[96];
    std::snprintf(text, sizeof text, "ATT  %d;COU %s;TERM %s;SLO %s;LEVEL %+.3f", in.att, in.ac ? "AC" : "DC",
                  in.fifty_ohms ? "LO" : "HI", in.negative ? "NEG" : "POS", in.level);
    return text;
}

namespace {

const char* function_word(int f)
{
    // Indexed by the value of Function, so the words must stand in the enum's order.
    constexpr const char* WORDS[] = {"FREQ", "PERIOD", "WIDTH", "RISE A", "TOT A", "TIME AB", "EVENTS BA", "RATIO AB"};
    return WORDS[f];
}

}  // namespace

std::string Rf71::settings_text() const
{
    std::string text = function_word(static_cast<int>(function_));
    if (averages_ > 0)
        text += ";AVE " + std::to_string(averages_);
    text += ";CHA A;" + channel_text(0) + ";CHA B;" + channel_text(1);
    text += std::string(";FILTER ") + on_off(filter_) + ";PRE " + on_off(prescale_) + ";NULL " + on_off(null_);
    return text;
}

std::string Rf71::reading_text() const
{
    char text[48];
    std::snprintf(text, sizeof text, "%.10E", reading_);
    return text;
}

bool Rf71::input_setting(const Statement& s)
{
    Input& in = input_[chosen_];
    const std::string v = upper_case(s.rest);
    if (s.word == "ATT" && (v == "1" || v == "5")) {
        in.att = v == "1" ? 1 : 5;
        // Going from 5 to 1 shrinks the limit from 10 V to 2 V, so a level of 7 V is pulled to 2
        // V.
        in.level = std::clamp(in.level, -LEVEL_RANGE_V * in.att, LEVEL_RANGE_V * in.att);
    } else if (s.word == "COU" && (v == "AC" || v == "DC")) {
        in.ac = v == "AC";
    } else if (s.word == "TERM" && (v == "HI" || v == "LO")) {
        in.fifty_ohms = v == "LO";
        apply_loads();
    } else if (s.word == "SLO" && (v == "POS" || v == "NEG")) {
        in.negative = v == "NEG";
    } else if (s.word == "LEVEL") {
        const std::optional<double> level = number_of(v);
        // A level out of range is refused here, not clamped.
        if (!level || std::fabs(*level) > LEVEL_RANGE_V * in.att)
            return false;
        in.level = *level;
    } else {
        return false;
    }
    return true;
}

bool Rf71::function_setting(const Statement& s)
{
    struct Row {
        const char* word;
        const char* rest;
        Function function;
    };
    constexpr Row ROWS[] = {
        {"FREQ", "", Function::freq},         {"PERIOD", "", Function::period},
        {"WIDTH", "", Function::width},       {"RISE", "A", Function::rise},
        {"TOT", "A", Function::total},        {"TIME", "AB", Function::interval},
        {"EVENTS", "BA", Function::events},   {"RATIO", "AB", Function::ratio},
        {"RATIO", "", Function::ratio},
    };
    const std::string rest = upper_case(s.rest);
    for (const Row& r : ROWS) {
        if (s.word == r.word && rest == r.rest) {
            function_ = r.function;
            return true;
        }
    }
    return false;
}

// Statements that return early leave the measurement alone, except INIT and START, which arm it
// themselves. A setting that is taken reaches the end and calls arm().
void Rf71::run(const Statement& s)
{
    const std::string v = upper_case(s.rest);
    if (s.word == "ATT?") {
        reply(channel_text(chosen_));
        return;
    }
    if (s.word == "SET?") {
        reply(settings_text());
        return;
    }
    if (s.word == "RDY?" || s.word == "SEND" || s.word == "SEND?") {
        // There is no waiting: while the new reading is not ready, SEND and SEND? answer the last
        // completed one, or 0 after INIT. RDY? shows a finished reading by an odd count.
        update();
        if (s.word == "RDY?")
            reply("RDY " + std::to_string(ready_count_));
        else if (s.word == "SEND")
            reply(reading_text() + ";" + function_word(static_cast<int>(function_)));
        else
            reply(reading_text());
        return;
    }
    if (s.word == "MAX?" || s.word == "MIN?") {
        const Signal in = conditioned(chosen_);
        char text[48];
        std::snprintf(text, sizeof text, "%s %+.6E", s.word == "MAX?" ? "MAX" : "MIN",
                      s.word == "MAX?" ? in.maximum() : in.minimum());
        reply(text);
        return;
    }
    if (s.word == "CHA" && (v == "A" || v == "B")) {
        chosen_ = v == "A" ? 0 : 1;
        return;
    }
    if (s.word == "INIT" && v.empty()) {
        init();
        return;
    }
    if (s.word == "START" && v.empty()) {
        total_open_ = true;
        total_done_ = false;
        total_from_ = seconds();
        arm();
        return;
    }
    if (s.word == "STOP" && v.empty()) {
        // STOP without an open START is ignored, and a finished total is kept.
        if (total_open_) {
            total_to_ = seconds();
            total_open_ = false;
            total_done_ = true;
        }
        return;
    }
    if (s.word == "OPC" && (v == "ON" || v == "OFF")) {
        opc_ = v == "ON";
        return;
    }
    bool known = input_setting(s) || function_setting(s);
    if (!known) {
        known = true;
        if (s.word == "RESET" && v.empty()) {
            total_open_ = total_done_ = false;
        } else if (s.word == "AVGS") {
            // Below 1 means back to the gate, and a fraction is cut off, so 2.7 gives 2. The cap
            // comes before the conversion to long, which therefore cannot overflow.
            const std::optional<double> n = number_of(v);
            if (!n)
                known = false;
            else
                averages_ = *n >= 1.0 ? static_cast<long>(std::min(*n, COUNT_MAX)) : 0;
        } else if (s.word == "AUTO" && v.empty()) {
            for (int c = 0; c < 2; ++c) {
                const Signal in = conditioned(c);
                const double range = LEVEL_RANGE_V * input_[c].att;
                input_[c].level = std::clamp((in.maximum() + in.minimum()) / 2.0, -range, range);
            }
        } else if ((s.word == "FILTER" || s.word == "PRE" || s.word == "NULL") && (v == "ON" || v == "OFF")) {
            const bool on = v == "ON";
            if (s.word == "FILTER")
                filter_ = on;
            else if (s.word == "PRE")
                prescale_ = on;
            else {
                null_ = on;
                null_reference_ = last_raw_;
            }
        } else {
            known = false;
        }
    }
    if (!known) {
        // A refused statement does not arm, so the measurement under way goes on.
        ++unknown_;
        return;
    }
    // A new setting starts a new measurement, as RESET does.
    arm();
}

void Rf71::on_message(const std::string& message)
{
    // Run in order, so "CHA B" directs the ATT, COU, TERM, SLO and LEVEL after it to input B.
    for (const Statement& s : split_statements(message))
        run(s);
}

}  // namespace vrx::sim
