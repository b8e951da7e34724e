/*
 * Turns messages of settings into the signals of two world terminals, an output and its trigger.
 * on_message() lets apply() change a copy of now_ statement by statement, has within_limits()
 * judge the result, and only then stores it and calls drive(), which builds both signals afresh
 * from now_. A failure at either step leaves now_ and the terminals alone and puts a code in
 * code_. That code stays until a serial poll or a device clear removes it, or a later failure
 * replaces it.
 */
#include "sim/devices/rk61.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double SOURCE_OHMS = 50.0;
constexpr double FREQ_LOW = 10.0, FREQ_HIGH = 1e7;
constexpr double EDGE_RATE_HZ = 1000.0;  // edges and slewed edges when FREQ is DC
constexpr double TIME_MODE_VOLTS = 1.0;  // markers and slewed edges
constexpr double MARKER_DUTY = 0.1;
constexpr double PCT_MAX = 9.9;

struct Limits {
    double ud_low, ud_high;
    double amplitude_high;  // |U/D x MULT|; 0: not limited so
};

}  // namespace

Rk61::Rk61(World& world, const Config& config)
    : world_(world),
      out_(Terminal::of("Cg", config.unit, "OUT")),
      trig_(Terminal::of("Cg", config.unit, "TRIG")),
      rk63_(config.rk63)
{
    drive();
}

std::uint8_t Rk61::serial_poll_byte() { return static_cast<std::uint8_t>(code_ | (knobs.spurious_srq ? STB_RQS : 0)); }

void Rk61::serial_polled()
{
    // An error is reported once, to the poll that reads it.
    code_ = 0;
    knobs.spurious_srq = false;
}

// no_srq holds back only the request; a poll still reads the code.
bool Rk61::requests_service() const { return !knobs.no_srq && (code_ != 0 || knobs.spurious_srq); }

void Rk61::device_clear()
{
    MessageDevice::device_clear();
    code_ = 0;
}

namespace {

// The cases follow the order of Rk61::Mode, which is cast to int; a new mode needs the same place
// here, in mode_word() and in apply().
Limits limits_of(int mode, bool mag10, bool rk63)
{
    // Mode order: volts, current, edge, fast edge, markers, slewed.
    switch (mode) {
    case 0: return {1e-5, 20.0, 100.0};
    case 1: return {1e-6, 0.02, 0.1};
    case 2: return {1e-3, 2.0, 10.0};
    case 3: return {1e-3, 1.0, 2.0};
    // drive() divides U/D by ten at X10, so 1e-7 there and 1e-8 at X1 both mean a shortest period
    // of 10 ns.
    case 4: return {mag10 ? 1e-7 : 1e-8, 5.0, 0.0};
    default: return {mag10 ? 5e-9 : (rk63 ? 5e-10 : 4e-10), 1e-7, 0.0};
    }
}

const char* mode_word(int mode)
{
    constexpr const char* WORDS[] = {"V", "CUR", "EDGE", "FE", "MKRS", "SLWD"};
    return WORDS[mode];
}

}  // namespace

bool Rk61::within_limits(const Settings& s, bool fix_ud, Settings* fixed) const
{
    *fixed = s;
    const Limits l = limits_of(static_cast<int>(s.mode), s.mag10, rk63_);
    double high = l.ud_high;
    // In volts with MULT 10 the U/D may reach min(20, 100 / 10) = 10, with MULT 1 the full 20.
    if (l.amplitude_high > 0.0)
        high = std::min(high, l.amplitude_high / s.mult);
    const bool ud_ok = s.ud >= l.ud_low && s.ud <= high;
    // FREQ is checked in every mode, markers included, and is never adjusted.
    const bool freq_ok = s.freq == 0.0 || (s.freq >= FREQ_LOW && s.freq <= FREQ_HIGH);
    if (!freq_ok)
        return false;
    if (ud_ok)
        return true;
    if (!fix_ud)
        return false;
    // Going from volts with U/D 5 and MULT 10 to MODE EDGE gives high = min(2, 10 / 10) = 1, so
    // U/D becomes 1. The inner max keeps the bounds in order, as std::clamp requires.
    fixed->ud = std::clamp(s.ud, l.ud_low, std::max(l.ud_low, high));
    return true;
}

std::string Rk61::settings_text() const
{
    constexpr const char* TRIGS[] = {"OFF", "ON", "NORM", "X.1", "X.01"};
    const Settings& s = now_;
    char freq[32];
    if (s.freq == 0.0)
        std::snprintf(freq, sizeof freq, "DC");
    else
        std::snprintf(freq, sizeof freq, "%f", s.freq);
    char text[256];
    std::snprintf(text, sizeof text,
                  "MODE %s;U/D %.11f;MULT %d;MAG %s;LDZ %s;%s;FREQ %s;CHOP %s;TRIG %s;EDGE %d;PCT %+.1f;OUT %s",
                  mode_word(static_cast<int>(s.mode)), s.ud, s.mult, s.mag10 ? "X10" : "X1", s.ldz50 ? "50" : "HI",
                  s.negative ? "NEG" : "POS", freq, s.chop ? "ON" : "OFF", TRIGS[static_cast<int>(s.trig)], s.edge,
                  s.pct, s.out ? "ON" : "OFF");
    return text;
}

// Writes into *s as it goes and judges only the form of a value; ranges that depend on the mode
// are left to within_limits(). On false the caller must drop the copy, which earlier statements
// may have changed.
bool Rk61::apply(const Statement& st, Settings* s, Explicit* set) const
{
    const std::string v = upper_case(st.rest);
    auto on_off = [&](bool* flag) {
        if (v != "ON" && v != "OFF")
            return false;
        *flag = v == "ON";
        return true;
    };
    if (st.word == "MODE") {
        constexpr const char* WORDS[] = {"V", "CUR", "EDGE", "FE", "MKRS", "SLWD"};
        for (int m = 0; m < 6; ++m) {
            if (v == WORDS[m]) {
                s->mode = static_cast<Mode>(m);
                return true;
            }
        }
        return false;
    }
    if (st.word == "U/D") {
        const auto ud = number_of(v);
        // Zero or a negative U/D counts as not understood (99); a positive one out of range passes
        // here and is refused later (97).
        if (!ud || *ud <= 0.0)
            return false;
        s->ud = *ud;
        set->ud = true;
        return true;
    }
    if (st.word == "MULT") {
        long m = 0;
        if (!parse_long(v, 10, 1, 10, &m) || m == 7 || m == 9)
            return false;
        s->mult = static_cast<int>(m);
        set->mult = true;
        return true;
    }
    if (st.word == "MAG" && (v == "X1" || v == "X10")) {
        s->mag10 = v == "X10";
        return true;
    }
    if (st.word == "LDZ" && (v == "50" || v == "HI")) {
        s->ldz50 = v == "50";
        return true;
    }
    if ((st.word == "POS" || st.word == "NEG") && v.empty()) {
        s->negative = st.word == "NEG";
        return true;
    }
    if (st.word == "FREQ") {
        // DC is kept as 0 and does not mark FREQ as set, so "MODE EDGE;FREQ DC" may still have its
        // U/D moved into range, while "MODE EDGE;FREQ 1000" may not.
        if (v == "DC") {
            s->freq = 0.0;
            return true;
        }
        const auto f = number_of(v);
        if (!f)
            return false;
        s->freq = *f;
        set->freq = true;
        return true;
    }
    if (st.word == "CHOP")
        return on_off(&s->chop);
    if (st.word == "OUT")
        return on_off(&s->out);
    if (st.word == "TRIG") {
        constexpr const char* WORDS[] = {"OFF", "ON", "NORM", "X.1", "X.01"};
        for (int t = 0; t < 5; ++t) {
            if (v == WORDS[t]) {
                s->trig = static_cast<Trig>(t);
                return true;
            }
        }
        return false;
    }
    if (st.word == "EDGE") {
        long n = 0;
        if (!parse_long(v, 10, 1, 15, &n))
            return false;
        s->edge = static_cast<int>(n);
        return true;
    }
    if (st.word == "PCT") {
        const auto p = number_of(v);
        if (!p || std::fabs(*p) > PCT_MAX + 1e-9)
            return false;
        s->pct = *p;
        return true;
    }
    if (st.word == "VAR" && v.empty())
        return true;
    // Resets the copy only: statements before INIT in the message lose their effect, those after
    // it build on the defaults.
    if (st.word == "INIT" && v.empty()) {
        *s = Settings{};
        return true;
    }
    return false;
}

void Rk61::on_message(const std::string& message)
{
    Settings next = now_;
    Explicit set;
    for (const Statement& s : split_statements(message)) {
        // Answers from now_, so a SET? gives the settings from before its own message, and does so
        // even if a later statement is refused.
        if (s.word == "SET?") {
            reply(settings_text());
            continue;
        }
        if (!apply(s, &next, &set)) {
            code_ = STB_UNKNOWN;
            return;
        }
    }
    Settings fixed;
    if (!within_limits(next, !set.ud && !set.mult && !set.freq, &fixed)) {
        code_ = STB_REFUSED;
        return;
    }
    now_ = fixed;
    drive();
}

void Rk61::drive() const
{
    const Settings& s = now_;
    if (!s.out) {
        world_.drive(out_, Signal{});
        world_.drive(trig_, Signal{});
        return;
    }
    const double k = 1.0 + s.pct / 100.0;
    const double sign = s.negative ? -1.0 : 1.0;
    // Calibrated for its load: into 50 ohms the 50 ohm source halves the EMF.
    const double emf = s.ldz50 ? 2.0 : 1.0;
    Signal o;
    const double level = std::fabs(s.ud * s.mult) * k;
    switch (s.mode) {
    case Mode::volts:
    case Mode::current: {
        // U/D 0.5, MULT 4, NEG into LDZ 50 gives a = -1 x 2 x 2 = -4 V of EMF, which the load
        // halves to -2 V. A current is not divided that way, so it takes no EMF factor.
        const double a = sign * level * (s.mode == Mode::volts ? emf : 1.0);
        if (s.freq == 0.0)
            o = Signal::dc(a);
        else
            o = Signal::square(a, s.freq, s.chop ? 0.0 : a / 2.0);
        if (s.mode == Mode::current) {
            o.kind = SourceKind::current;
            o.source_ohms = 0.0;
        } else {
            o.source_ohms = SOURCE_OHMS;
        }
        break;
    }
    case Mode::edge:
    case Mode::fast_edge: {
        const double a = sign * level * emf;
        o = Signal::square(a, s.freq > 0.0 ? s.freq : EDGE_RATE_HZ, a / 2.0, SOURCE_OHMS);
        o.shape = Shape::edge;
        o.rise = s.mode == Mode::fast_edge ? 150e-12 : (s.ldz50 ? 1e-9 : 50e-9);
        break;
    }
    case Mode::markers: {
        const double a = sign * TIME_MODE_VOLTS * emf;
        // Here PCT stretches the time, not the amplitude: U/D 1e-3 at X10 with PCT +5 gives
        // 1.05e-4 s.
        const double period = s.ud / (s.mag10 ? 10.0 : 1.0) * k;
        o = Signal::square(a, 1.0 / period, a / 2.0, SOURCE_OHMS);
        o.shape = Shape::markers;
        o.duty = MARKER_DUTY;
        // Below a period of 50 ns the rise shrinks with it, staying a fifth of the marker's width:
        // 0.2 ns at a period of 10 ns.
        o.rise = std::min(1e-9, 0.02 * period);
        break;
    }
    case Mode::slewed: {
        const double a = sign * TIME_MODE_VOLTS * emf;
        o = Signal::square(a, s.freq > 0.0 ? s.freq : EDGE_RATE_HZ, a / 2.0, SOURCE_OHMS);
        o.shape = Shape::edge;
        o.rise = s.ud / (s.mag10 ? 10.0 : 1.0) * k;
        break;
    }
    }
    world_.drive(out_, o);
    // A DC output has no rate, so it gives no trigger whatever TRIG says.
    const double rate = o.is_periodic() ? o.frequency : 0.0;
    const double divide = s.trig == Trig::tenth ? 10.0 : s.trig == Trig::hundredth ? 100.0 : 1.0;
    if (s.trig == Trig::off || rate <= 0.0) {
        world_.drive(trig_, Signal{});
    } else {
        // 2 V of EMF, centred on 1 V, leaves 1 V across a 50 ohm load.
        Signal t = Signal::square(2.0, rate / divide, 0.5 * 2.0, SOURCE_OHMS);
        t.shape = Shape::edge;
        t.rise = 2e-9;
        world_.drive(trig_, t);
    }
}

}  // namespace vrx::sim
