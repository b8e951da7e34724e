/*
 * Works out the levels, timing and crossings of a signal straight from its parameters; nothing is
 * sampled or stored between calls. The factories fill in a plain value, and the const methods
 * derive everything from it. at() sends off and DC out first, asks running() and resting() about
 * bursts, then turns time into a phase of the period and the phase into a level. crossing_phase()
 * is the reverse path, so its transition formulas have to stay matched to those of at().
 */
#include "sim/world/signal.h"

#include <algorithm>
#include <cmath>

namespace vrx::sim {
namespace {

constexpr double PI = 3.14159265358979323846;

bool pulse_shape(Shape s) { return s == Shape::square || s == Shape::edge || s == Shape::markers; }

double clamp_duty(double d) { return std::clamp(d, 0.0, 1.0); }

// std::fmod(x, 1.0), bit for bit (the fraction of a double is a double, so
// the subtraction is exact; a zero keeps the sign of x), without the
// library's general remainder loop: a record asks it once a point.
double fraction(double x)
{
    const double f = x - std::trunc(x);
    return f == 0.0 ? std::copysign(0.0, x) : f;
}

}  // namespace

Signal Signal::dc(double level, double source_ohms)
{
    Signal s;
    s.shape = Shape::dc;
    s.offset = level;
    s.source_ohms = source_ohms;
    return s;
}

Signal Signal::sine(double vpp, double hz, double offset, double source_ohms)
{
    Signal s;
    s.shape = Shape::sine;
    s.amplitude = vpp;
    s.frequency = hz;
    s.offset = offset;
    s.source_ohms = source_ohms;
    return s;
}

Signal Signal::square(double vpp, double hz, double offset, double source_ohms)
{
    Signal s = sine(vpp, hz, offset, source_ohms);
    s.shape = Shape::square;
    return s;
}

Signal Signal::current(double amps, double shunt_ohms)
{
    Signal s = dc(amps, shunt_ohms);
    s.kind = SourceKind::current;
    return s;
}

// Zero stands for "no period", so callers test for it before dividing.
double Signal::period() const { return is_periodic() && frequency > 0.0 ? 1.0 / frequency : 0.0; }

double Signal::maximum() const
{
    if (shape == Shape::off)
        return 0.0;
    if (shape == Shape::dc)
        return offset;
    return offset + std::fabs(amplitude) / 2.0;
}

double Signal::minimum() const
{
    if (shape == Shape::off)
        return 0.0;
    if (shape == Shape::dc)
        return offset;
    return offset - std::fabs(amplitude) / 2.0;
}

// With amplitude 2, offset 0 and duty 0.25 the wave spends a quarter of the period at 1 and the
// rest at -1, which gives -0.5.
double Signal::mean() const
{
    if (shape == Shape::off)
        return 0.0;
    // The level held for `duty` of the period is offset + amplitude / 2
    // (a negative amplitude is an inverted wave).
    if (pulse_shape(shape))
        return offset + amplitude / 2.0 * (2.0 * clamp_duty(duty) - 1.0);
    return offset;
}

double Signal::rms() const
{
    const double half = std::fabs(amplitude) / 2.0;
    switch (shape) {
    case Shape::off:
        return 0.0;
    case Shape::dc:
        return std::fabs(offset);
    case Shape::sine:
        // Over a whole period the product of offset and swing averages to nothing, so the two mean
        // squares simply add.
        return std::sqrt(offset * offset + half * half / 2.0);
    case Shape::triangle:
        return std::sqrt(offset * offset + half * half / 3.0);
    case Shape::square:
    case Shape::edge:
    case Shape::markers: {
        const double d = clamp_duty(duty);
        const double first = offset + amplitude / 2.0, second = offset - amplitude / 2.0;
        return std::sqrt(d * first * first + (1.0 - d) * second * second);
    }
    }
    return 0.0;
}

double Signal::ac_rms() const
{
    const double r = rms(), m = mean();
    // Rounding can leave the difference a hair below zero, and the square root would then be NaN.
    return std::sqrt(std::max(0.0, r * r - m * m));
}

bool Signal::running(double t) const
{
    if (cycles <= 0)
        return true;
    const double T = period();
    // The end is exclusive: 3 cycles at 1 kHz with a delay of 1 ms run from 1 ms until just before
    // 4 ms.
    return T > 0.0 && t >= delay && t < delay + static_cast<double>(cycles) * T;
}

double Signal::resting() const
{
    if (shape == Shape::off)
        return 0.0;
    if (pulse_shape(shape))
        return offset - amplitude / 2.0;
    return offset;
}

double Signal::at(double t) const
{
    if (shape == Shape::off)
        return 0.0;
    if (shape == Shape::dc)
        return offset;
    if (!running(t))
        return resting();
    // Must follow the running() test, which expects station time and not time since `delay`.
    t -= delay;
    const double T = period();
    double phase = 0.0;  // 0..1 of the period, 0 at the rising middle crossing
    if (T > 0.0) {
        phase = fraction(t / T);
        // An endless wave is also asked for times before `delay`: t / T = -1.25 leaves -0.25,
        // which becomes 0.75.
        if (phase < 0.0)
            phase += 1.0;
    }
    const double half = amplitude / 2.0;
    switch (shape) {
    case Shape::sine:
        return offset + half * std::sin(2.0 * PI * phase);
    case Shape::triangle: {
        double u;  // -1..1
        if (phase < 0.25)
            u = 4.0 * phase;
        else if (phase < 0.75)
            u = 2.0 - 4.0 * phase;
        else
            u = 4.0 * phase - 4.0;
        return offset + half * u;
    }
    default: {
        if (T <= 0.0)
            return offset + half;
        // Linear transitions centred on the crossings at 0 and duty x T; a
        // 10-90 % time r means 0-100 % over r / 0.8.
        const double d = clamp_duty(duty);
        // The cap keeps the two ramps from overlapping in a narrow pulse. At T = 1 us a rise of 80
        // ns gives 0.1 of the period, but a duty of 0.05 limits it to 0.05.
        const double ramp = std::min(rise / 0.8 / T, std::min(d, 1.0 - d));
        auto level = [&](double x) {  // x: -1 (low) .. 1 (high)
            return offset + half * std::clamp(x, -1.0, 1.0);
        };
        if (ramp <= 0.0)
            return level(phase < d ? 1.0 : -1.0);
        // Upper half of the rising ramp, from the middle at phase 0; its lower half closes the
        // period in the last return.
        if (phase < ramp / 2.0)
            return level(2.0 * phase / ramp);
        if (phase < d - ramp / 2.0)
            return level(1.0);
        if (phase < d + ramp / 2.0)
            return level(-2.0 * (phase - d) / ramp);
        if (phase < 1.0 - ramp / 2.0)
            return level(-1.0);
        return level(2.0 * (phase - 1.0) / ramp);
    }
    }
}

// Neither `delay` nor `cycles` enters the result: the station time of a crossing is `delay` plus
// phase times period().
std::optional<double> Signal::crossing_phase(double level, bool rising) const
{
    const double half = amplitude / 2.0;
    if (!is_periodic() || frequency <= 0.0 || half == 0.0)
        return std::nullopt;
    const double a = (level - offset) / half;  // where the level sits in the unit swing
    // A level that only touches a peak does not count as crossed; written as a negation, the test
    // turns away NaN too.
    if (!(a > -1.0 && a < 1.0))
        return std::nullopt;
    // An inverted wave (negative amplitude) rises where the unit swing falls.
    const bool up = rising == (half > 0.0);
    double phase = 0.0;
    switch (shape) {
    case Shape::sine: {
        // For a = 0.5 theta is 1/12, so the sine rises through the level at 0.083 and falls
        // through it at 0.417.
        const double theta = std::asin(a) / (2.0 * PI);
        phase = up ? theta : 0.5 - theta;
        break;
    }
    case Shape::triangle:
        phase = up ? a / 4.0 : (2.0 - a) / 4.0;
        break;
    default: {
        // The same linear transitions as at().
        const double d = clamp_duty(duty);
        const double ramp = std::min(rise / 0.8 * frequency, std::min(d, 1.0 - d));
        // Solves the ramps of at() for the phase; with instant transitions this gives 0 or the
        // duty.
        phase = up ? a * ramp / 2.0 : d - a * ramp / 2.0;
        break;
    }
    }
    phase = std::fmod(phase, 1.0);
    // Rising crossings below the middle come out negative and belong to the end of the period:
    // -1/12 becomes 0.917.
    return phase < 0.0 ? phase + 1.0 : phase;
}

Signal Signal::scaled(double k) const
{
    // Timing, duty and source impedance carry over unchanged; a negative k inverts the wave.
    Signal s = *this;
    s.amplitude *= k;
    s.offset *= k;
    return s;
}

const char* shape_name(Shape shape)
{
    switch (shape) {
    case Shape::off: return "OFF";
    case Shape::dc: return "DC";
    case Shape::sine: return "SINE";
    case Shape::square: return "SQUARE";
    case Shape::triangle: return "TRIANGLE";
    case Shape::edge: return "EDGE";
    case Shape::markers: return "MARKERS";
    }
    return "?";
}

}  // namespace vrx::sim
