// The VRX20's immediate measurements on records of known shape, against the
// shapes' own values; and the cases where a record cannot give a value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "sim/devices/vrx20_measure.h"
#include "sim/devices/vrx20_random.h"

namespace vrx::sim::vrx20 {
namespace {

// Builds synthetic sampled records from functions of time and feeds them to measure(), which
// returns an optional value. make() samples and quantises a shape as an acquisition would, while
// sine() and square() supply shapes whose results can be worked out by hand. One test compares
// values within a tolerance, another covers measurements needing a second record or a falling
// edge, and the last checks only whether a value is present at all.
constexpr double PI = 3.14159265358979323846;

// 1000 points, 10 us apart, 0.1 V a division, the trigger at point 500.
Record make(const std::function<double(double)>& volts, double volts_per_div = 0.1)
{
    Record r;
    r.volts_per_div = volts_per_div;
    r.dt = 1e-5;
    // Index 499, which is point 500, lands on t = 0, so the record runs from -4.99 ms to 5.00 ms.
    r.t0 = -499 * r.dt;
    r.codes.resize(1000);
    for (std::size_t i = 0; i < r.codes.size(); ++i) {
        // 6400 codes make one division: 0.3 V at 0.1 V a division is 3 divisions, code 19200.
        const double code = std::nearbyint(volts(r.time(i)) / volts_per_div * 6400.0);
        // Clamping must come before the cast, since converting an out-of-range double to int16_t
        // is undefined. It also models clipping: at 0.1 V a division the rails lie at +0.508 V and
        // -0.512 V, so a 1.0 V level (code 64000) is stored as 32512.
        r.codes[i] = static_cast<std::int16_t>(std::clamp(code, -32768.0, 32512.0));
    }
    return r;
}

double sine(double t, double hz, double vpp, double offset = 0.0, double phase = 0.0)
{
    // The phase is in cycles, not radians: -0.25 delays the wave by a quarter period.
    return offset + vpp / 2 * std::sin(2 * PI * (hz * t + phase));
}

// High (top) for `duty` of each 1 ms period from t = 0, with a spike of
// `spike` volts in the first 20 us of each top. The edges fall half way
// between two points.
double square(double t, double duty, double base, double top, double spike = 0.0)
{
    // The half-point shift keeps samples off the edges, where rounding could put them on either
    // side. At t = 0 ph is 0.005 and at 10 us it is 0.015, so exactly these two points carry the
    // spike.
    double ph = std::fmod((t + 0.5e-5) * 1e3, 1.0);
    // fmod keeps the sign of its argument, so times before the trigger need wrapping: -10 us gives
    // -0.005, then 0.995, the end of the previous period.
    if (ph < 0)
        ph += 1.0;
    if (ph >= duty)
        return base;
    return ph < 0.02 ? top + spike : top;
}

TEST(Vrx20Measure, ValuesOfKnownShapes)
{
    // The 10 ms record holds ten whole cycles, so the plain mean is the offset. The squared rms
    // adds the offset squared to 0.2 * 0.2 / 2 = 0.02.
    const Record sine_r = make([](double t) { return sine(t, 1e3, 0.4, 0.05); });
    const Record square_r = make([](double t) { return square(t, 0.25, 0.0, 0.3, 0.03); });
    const Record ramp_r = make([](double t) { return std::clamp((t + 1e-3) / 1e-4, 0.0, 1.0) * 0.3; });
    const Record dc_r = make([](double) { return 0.1; });
    // The window keeps three tops, rising at -5 us and last falling at 2.495 ms, hence the 2.5 ms
    // burst.
    const Record burst_r = make([](double t) { return t > -1e-5 && t < 3e-3 ? square(t, 0.5, 0.0, 0.3) : 0.0; });
    struct Case {
        const char* what;
        const Record* r;
        const char* type;
        bool histogram;
        // The tolerance is absolute, in the unit of the value: volts, seconds, hertz or percent.
        double value, tolerance;
    };
    const Case cases[] = {
        {"sine mean", &sine_r, "MEAN", false, 0.05, 1e-4},
        {"sine rms", &sine_r, "RMS", false, std::sqrt(0.05 * 0.05 + 0.02), 2e-4},
        {"sine pk2pk", &sine_r, "PK2PK", false, 0.4, 1e-4},
        {"sine maximum", &sine_r, "MAXIMUM", false, 0.25, 1e-4},
        {"sine minimum", &sine_r, "MINIMUM", false, -0.15, 1e-4},
        {"sine amplitude", &sine_r, "AMPLITUDE", false, 0.4, 1e-4},
        {"sine frequency", &sine_r, "FREQUENCY", false, 1e3, 0.1},
        {"sine period", &sine_r, "PERIOD", false, 1e-3, 1e-7},
        {"sine cycle mean", &sine_r, "CMEAN", false, 0.05, 1e-3},
        {"sine cycle rms", &sine_r, "CRMS", false, std::sqrt(0.05 * 0.05 + 0.02), 1e-3},
        {"sine positive width", &sine_r, "PWIDTH", false, 0.5e-3, 1e-6},
        {"sine positive duty", &sine_r, "PDUTY", false, 50.0, 0.2},
        // The spikes are the extremes; the histogram finds the flat top.
        {"square high, minmax", &square_r, "HIGH", false, 0.33, 1e-4},
        {"square high, histogram", &square_r, "HIGH", true, 0.3, 1e-4},
        {"square low, histogram", &square_r, "LOW", true, 0.0, 1e-4},
        {"square amplitude, histogram", &square_r, "AMPLITUDE", true, 0.3, 1e-4},
        {"square overshoot", &square_r, "POVERSHOOT", true, 10.0, 0.05},
        {"square undershoot", &square_r, "NOVERSHOOT", true, 0.0, 0.05},
        {"square mean", &square_r, "MEAN", false, 0.25 * 0.3 + 0.02 * 0.03, 1e-3},
        {"square positive width", &square_r, "PWIDTH", true, 0.25e-3, 1e-5},
        {"square negative width", &square_r, "NWIDTH", true, 0.75e-3, 1e-5},
        {"square negative duty", &square_r, "NDUTY", true, 75.0, 1.0},
        {"square cycle area", &square_r, "CAREA", true, 0.3 * 0.25e-3 + 0.03 * 2e-5, 1e-7},
        // 0 to 0.3 V in 100 us: 10 % to 90 % in 80 us.
        {"ramp rise", &ramp_r, "RISE", false, 80e-6, 1e-6},
        {"dc area", &dc_r, "AREA", false, 0.1 * 1000 * 1e-5, 1e-6},
        // Three cycles of a square: from the first rising edge to the last falling one.
        {"burst", &burst_r, "BURST", false, 2.5e-3, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = measure(*c.r, c.type, c.histogram);
        // An empty optional must not be dereferenced below, so a missing value ends the whole
        // test, whereas a wrong one lets the remaining cases run.
        ASSERT_TRUE(v.has_value());
        EXPECT_NEAR(*v, c.value, c.tolerance);
    }
}

TEST(Vrx20Measure, FallDelayAndPhase)
{
    const Record a = make([](double t) { return sine(t, 2e3, 0.4); });
    const Record b = make([](double t) { return sine(t, 2e3, 0.4, 0.0, -0.25); });  // 90 degrees later
    // A quarter of the 0.5 ms period is 0.125 ms, positive because b crosses later than a;
    // swapping the records flips the sign.
    EXPECT_NEAR(*measure(a, "DELAY", false, &b), 0.125e-3, 1e-6);
    EXPECT_NEAR(*measure(a, "PHASE", false, &b), 90.0, 0.5);
    EXPECT_NEAR(*measure(b, "PHASE", false, &a), -90.0, 0.5);
    EXPECT_FALSE(measure(a, "DELAY", false).has_value());
    // The full 0.3 V fall takes 200 us from -1 ms, so its 90 % to 10 % part takes 160 us.
    const Record fall = make([](double t) { return std::clamp(1.0 - (t + 1e-3) / 2e-4, 0.0, 1.0) * 0.3; });
    EXPECT_NEAR(*measure(fall, "FALL", false), 160e-6, 1e-6);
}

TEST(Vrx20Measure, WhatARecordCannotGive)
{
    // The bottom of the square is below the screen, its top is not.
    const Record bottom_clipped = make([](double t) { return square(t, 0.5, -1.0, 0.2); });
    const Record off_top = make([](double) { return 1.0; });
    const Record dc = make([](double) { return 0.1; });
    // A 50 Hz period is 20 ms, twice the record. The wave still runs from trough to crest, so its
    // peak-to-peak is known while its period is not.
    const Record half_cycle = make([](double t) { return sine(t, 50.0, 0.4); });
    Stream noise(7);
    // The time is ignored: every point draws the next value from the stream, so the points follow
    // no waveform.
    const Record noise_r = make([&](double) { return 0.02 * noise.gaussian(); });
    struct Case {
        const char* what;
        const Record* r;
        const char* type;
        bool valid;
    };
    // Clipping spoils only what depends on the lost level: the square's top and the timing of its
    // edges survive, but its minimum, mean and amplitude do not.
    const Case cases[] = {
        {"top of a square clipped below", &bottom_clipped, "MAXIMUM", true},
        {"its high", &bottom_clipped, "HIGH", true},
        {"its minimum", &bottom_clipped, "MINIMUM", false},
        {"its mean", &bottom_clipped, "MEAN", false},
        {"its amplitude", &bottom_clipped, "AMPLITUDE", false},
        {"its frequency", &bottom_clipped, "FREQUENCY", true},
        {"a level off the top: maximum", &off_top, "MAXIMUM", false},
        {"a level off the top: mean", &off_top, "MEAN", false},
        {"dc frequency", &dc, "FREQUENCY", false},
        {"dc rise", &dc, "RISE", false},
        {"dc mean", &dc, "MEAN", true},
        {"half a cycle: frequency", &half_cycle, "FREQUENCY", false},
        {"half a cycle: pk2pk", &half_cycle, "PK2PK", true},
        {"noise: frequency", &noise_r, "FREQUENCY", false},
        {"noise: rms", &noise_r, "RMS", true},
        {"no such measurement here", &dc, "DELAY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(measure(*c.r, c.type, true).has_value(), c.valid);
    }
    EXPECT_FALSE(measure(Record{}, "MEAN", false).has_value());
}

}  // namespace
}  // namespace vrx::sim::vrx20
