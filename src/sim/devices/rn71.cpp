/*
 * Turns text statements into generator settings, and the settings into one signal on a world
 * terminal. Each message is split into statements that change now_ through apply(); drive() then
 * rebuilds the signal from now_ and the trigger state, so the terminal is updated once per
 * message. The first statement that fails leaves its code in code_, which waits there for a serial
 * poll or a device clear.
 */
#include "sim/devices/rn71.h"

#include <cmath>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double SOURCE_OHMS = 50.0;
constexpr double SQUARE_RISE_S = 8e-9;
constexpr double FREQ_LOW = 0.002, FREQ_HIGH = 2e7;
constexpr double AMPL_HIGH = 20.0;
constexpr double PEAK_HIGH = 10.0;  // |offset| + amplitude / 2, open circuit
constexpr double OFFS_HIGH = 15.0;

// The 1e-9 slack keeps rounding from refusing a sum that lies on the limit: 4 V offset with 12 Vpp
// gives 4 + 6 = 10 and passes.
bool peak_ok(double ampl, double offs) { return std::fabs(offs) + ampl / 2.0 <= PEAK_HIGH + 1e-9; }

}  // namespace

Rn71::Rn71(World& world, const Config& config)
    : world_(world), out_(Terminal::of(config.family, config.unit, "OUT"))
{
    drive();
}

std::uint8_t Rn71::serial_poll_byte() { return static_cast<std::uint8_t>(code_ | (knobs.spurious_srq ? STB_RQS : 0)); }

void Rn71::serial_polled()
{
    code_ = 0;
    knobs.spurious_srq = false;
}

bool Rn71::requests_service() const { return !knobs.no_srq && (code_ != 0 || knobs.spurious_srq); }

void Rn71::device_clear()
{
    MessageDevice::device_clear();
    code_ = 0;
}

std::uint8_t Rn71::apply(const Statement& st)
{
    Settings& s = now_;
    const std::string v = upper_case(st.rest);
    const std::optional<double> x = number_of(v);
    auto number = [&](double low, double high, double* into) -> std::uint8_t {
        if (!x)
            return STB_UNKNOWN;
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(*x >= low && *x <= high))
            return STB_REFUSED;
        *into = *x;
        return 0;
    };
    auto on_off = [&](bool* flag) -> std::uint8_t {
        if (v != "ON" && v != "OFF")
            return STB_UNKNOWN;
        *flag = v == "ON";
        return 0;
    };
    if (st.word == "FREQ")
        return number(FREQ_LOW, FREQ_HIGH, &s.freq);
    if (st.word == "AMPL") {
        // The sum is tested against the offset in force, so order matters: at AMPL 20, OFFS 5
        // makes 5 + 10 = 15 and is refused, but after AMPL 10 it makes 10 and passes. A value
        // outside its own range falls through to number(), which refuses it.
        if (x && *x >= 0.0 && *x <= AMPL_HIGH && !peak_ok(*x, s.offs))
            return STB_REFUSED;
        return number(0.0, AMPL_HIGH, &s.ampl);
    }
    if (st.word == "OFFS") {
        if (x && std::fabs(*x) <= OFFS_HIGH && !peak_ok(s.ampl, *x))
            return STB_REFUSED;
        return number(-OFFS_HIGH, OFFS_HIGH, &s.offs);
    }
    if (st.word == "SYM")
        return number(10.0, 90.0, &s.sym);
    if (st.word == "NBUR") {
        double n = 0.0;
        const std::uint8_t rc = number(1.0, 9999.0, &n);
        // The range is tested before rounding, which cannot leave it: 2.5 becomes 3.
        if (rc == 0)
            s.nbur = std::lround(n);
        return rc;
    }
    if (st.word == "FUNC") {
        if (v == "SINE")
            s.func = Func::sine;
        else if (v == "SQUARE")
            s.func = Func::square;
        else if (v == "TRIANGLE")
            s.func = Func::triangle;
        else
            return STB_UNKNOWN;
        return 0;
    }
    if (st.word == "MODE") {
        if (v == "CONT")
            s.run = Run::cont;
        else if (v == "BURST")
            s.run = Run::burst;
        else if (v == "TRIG")
            s.run = Run::trig;
        else
            return STB_UNKNOWN;
        // Even repeating the same mode drops the trigger, so a burst then needs a new MTRIG.
        triggered_ = false;
        return 0;
    }
    if (st.word == "COMP")
        return on_off(&s.comp);
    if (st.word == "OUT")
        return on_off(&s.out);
    if (st.word == "SLOPE") {
        if (v != "POS" && v != "NEG")
            return STB_UNKNOWN;
        s.slope_negative = v == "NEG";
        return 0;
    }
    if (st.word == "MTRIG" && v.empty()) {
        triggered_ = true;
        triggered_at_ = static_cast<double>(now()) * 1e-6;
        return 0;
    }
    if (st.word == "INIT" && v.empty()) {
        s = Settings{};
        triggered_ = false;
        return 0;
    }
    return STB_UNKNOWN;
}

void Rn71::on_message(const std::string& message)
{
    for (const Statement& s : split_statements(message)) {
        const std::uint8_t rc = apply(s);
        if (rc != 0) {
            code_ = rc;
            // Statements before the failed one stay in force; those after it are dropped.
            break;
        }
    }
    drive();
}

void Rn71::drive() const
{
    const Settings& s = now_;
    if (!s.out) {
        world_.drive(out_, Signal{});
        return;
    }
    // Waiting for its trigger, a burst generator holds its offset.
    if (s.run != Run::cont && !triggered_) {
        world_.drive(out_, Signal::dc(s.offs, SOURCE_OHMS));
        return;
    }
    // Only the amplitude changes sign, so the wave is inverted about its offset.
    const double a = s.comp ? -s.ampl : s.ampl;
    Signal o = Signal::sine(a, s.freq, s.offs, SOURCE_OHMS);
    if (s.func == Func::square) {
        o.shape = Shape::square;
        o.duty = s.sym / 100.0;
        o.rise = SQUARE_RISE_S;
    } else if (s.func == Func::triangle) {
        o.shape = Shape::triangle;
    }
    // The early return above leaves only triggered runs here, so triggered_at_ holds the start of
    // this burst.
    if (s.run != Run::cont) {
        o.delay = triggered_at_;
        o.cycles = s.run == Run::burst ? s.nbur : 1;
    }
    world_.drive(out_, o);
}

}  // namespace vrx::sim
