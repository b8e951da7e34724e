// The signal value type: levels, mean and RMS of each shape, and the
// waveform in time with its crossings at t = 0 and duty x period.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/world/signal.h"

namespace vrx::sim {
namespace {

TEST(Signal, LevelsOfEachShape)
{
    Signal square = Signal::square(2.0, 1e3, 1.0);
    square.duty = 0.25;
    Signal markers = square;
    markers.shape = Shape::markers;
    markers.duty = 0.1;
    Signal tri = Signal::sine(2.0, 1e3);
    tri.shape = Shape::triangle;
    Signal inverted = Signal::square(-2.0, 1e3);
    inverted.duty = 0.25;
    struct Case {
        const char* what;
        Signal s;
        double max, min, mean, rms;
    };
    const Case cases[] = {
        {"off", Signal{}, 0.0, 0.0, 0.0, 0.0},
        {"dc", Signal::dc(-1.5), -1.5, -1.5, -1.5, 1.5},
        {"sine", Signal::sine(2.0, 1e6, 0.5), 1.5, -0.5, 0.5, std::sqrt(0.25 + 0.5)},
        {"triangle", tri, 1.0, -1.0, 0.0, std::sqrt(1.0 / 3.0)},
        // High (2 V) a quarter of the time, low (0 V) the rest.
        {"square duty 0.25", square, 2.0, 0.0, 0.5, std::sqrt(0.25 * 4.0)},
        {"markers duty 0.1", markers, 2.0, 0.0, 0.2, std::sqrt(0.1 * 4.0)},
        // An inverted wave is low (-1 V) for its duty and high the rest.
        {"inverted square", inverted, 1.0, -1.0, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.s.maximum(), c.max);
        EXPECT_DOUBLE_EQ(c.s.minimum(), c.min);
        EXPECT_NEAR(c.s.mean(), c.mean, 1e-12);
        EXPECT_NEAR(c.s.rms(), c.rms, 1e-12);
        EXPECT_NEAR(c.s.ac_rms(), std::sqrt(c.rms * c.rms - c.mean * c.mean), 1e-9);
    }
}

TEST(Signal, WaveformInTime)
{
    const Signal sine = Signal::sine(2.0, 1e3, 0.5);
    EXPECT_NEAR(sine.at(0.0), 0.5, 1e-12);       // rising through the middle
    EXPECT_NEAR(sine.at(0.25e-3), 1.5, 1e-12);   // the crest
    EXPECT_NEAR(sine.at(1.75e-3), -0.5, 1e-12);  // a trough, one period on
    EXPECT_NEAR(sine.at(-0.25e-3), -0.5, 1e-12);

    Signal edge = Signal::square(1.0, 100.0, 0.5);  // 0 V .. 1 V, period 10 ms
    edge.shape = Shape::edge;
    edge.rise = 0.8e-3;  // 10-90 % in 0.8 ms: a 1 ms ramp
    struct Case {
        double t, v;
    };
    const Case points[] = {
        {0.0, 0.5},       // the rising middle crossing
        {0.25e-3, 0.75},  // a quarter into the ramp from the middle
        {0.5e-3, 1.0},    // top of the ramp
        {2e-3, 1.0},
        {5e-3, 0.5},  // the falling crossing at duty x period
        {5.5e-3, 0.0},
        {9.75e-3, 0.25},
        {10e-3, 0.5},
    };
    for (const Case& p : points)
        EXPECT_NEAR(edge.at(p.t), p.v, 1e-9) << "t=" << p.t;

    const Signal dc = Signal::dc(3.0);
    EXPECT_EQ(dc.at(12.0), 3.0);
    EXPECT_EQ(Signal{}.at(1.0), 0.0);
}

// Each crossing phase is checked against the waveform itself: the signal is
// at the level there and moving the right way.
TEST(Signal, CrossingPhasesOfEachShape)
{
    Signal edge = Signal::square(1.0, 100.0, 0.5);
    edge.shape = Shape::edge;
    edge.rise = 0.8e-3;
    edge.duty = 0.3;
    Signal tri = Signal::sine(2.0, 1e3);
    tri.shape = Shape::triangle;
    struct Case {
        const char* what;
        Signal s;
        double level;
        bool rising;
        double phase;  // < 0: none
    };
    const Case cases[] = {
        {"sine middle up", Signal::sine(2.0, 1e3, 0.5), 0.5, true, 0.0},
        {"sine middle down", Signal::sine(2.0, 1e3, 0.5), 0.5, false, 0.5},
        {"sine high up", Signal::sine(2.0, 1e3), 0.5, true, 1.0 / 12.0},
        {"sine low down", Signal::sine(2.0, 1e3), -0.5, false, 7.0 / 12.0},
        {"inverted sine up", Signal::sine(-2.0, 1e3), 0.5, true, 7.0 / 12.0},
        {"triangle up", tri, -0.5, true, 1.0 - 0.125},
        {"triangle down", tri, 0.5, false, 0.375},
        {"edge up, a quarter into the ramp", edge, 0.75, true, 0.025},
        {"edge down at its duty", edge, 0.5, false, 0.3},
        {"level above the swing", Signal::sine(2.0, 1e3), 1.0, true, -1},
        {"dc", Signal::dc(1.0), 1.0, true, -1},
        {"no frequency", Signal::sine(2.0, 0.0), 0.0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = c.s.crossing_phase(c.level, c.rising);
        if (c.phase < 0) {
            EXPECT_FALSE(p.has_value());
            continue;
        }
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(*p, c.phase, 1e-9);
        const double t = *p * c.s.period(), dt = c.s.period() * 1e-4;
        EXPECT_NEAR(c.s.at(t), c.level, 1e-6);
        EXPECT_EQ(c.s.at(t + dt) > c.s.at(t - dt), c.rising);
    }
}

TEST(Signal, DelaysAndBursts)
{
    // The same sine 0.1 ms later: its crossing moves with it.
    Signal late = Signal::sine(2.0, 1e3, 0.5);
    late.delay = 0.1e-3;
    EXPECT_NEAR(late.at(0.1e-3), 0.5, 1e-12);
    EXPECT_NEAR(late.at(0.35e-3), 1.5, 1e-12);
    EXPECT_TRUE(late.running(-5.0));

    // Three periods of a 0 V .. 1 V square from t = 2 s; before and after,
    // its low level.
    Signal burst = Signal::square(1.0, 1e3, 0.5);
    burst.delay = 2.0;
    burst.cycles = 3;
    EXPECT_EQ(burst.resting(), 0.0);
    struct Case {
        double t, v;
        bool running;
    };
    const Case points[] = {
        {1.9999, 0.0, false}, {2.0001, 1.0, true}, {2.0007, 0.0, true},
        {2.0021, 1.0, true},  {2.0029, 0.0, true}, {2.0031, 0.0, false},
        {9.0001, 0.0, false},
    };
    for (const Case& p : points) {
        EXPECT_NEAR(burst.at(p.t), p.v, 1e-12) << "t=" << p.t;
        EXPECT_EQ(burst.running(p.t), p.running) << "t=" << p.t;
    }
    // A sine burst rests at its middle; levels are those of the running wave.
    Signal sine_burst = Signal::sine(2.0, 1e3, 0.5);
    sine_burst.cycles = 1;
    EXPECT_EQ(sine_burst.at(5.0), 0.5);
    EXPECT_EQ(sine_burst.maximum(), 1.5);
    EXPECT_EQ(sine_burst.scaled(0.5).cycles, 1);
}

TEST(Signal, ScaledDividesEveryLevel)
{
    Signal s = Signal::sine(2.0, 5e6, 1.0, 50.0).scaled(0.5);
    EXPECT_EQ(s.amplitude, 1.0);
    EXPECT_EQ(s.offset, 0.5);
    EXPECT_EQ(s.frequency, 5e6);
    EXPECT_EQ(s.source_ohms, 50.0);
    EXPECT_DOUBLE_EQ(s.period(), 2e-7);
    EXPECT_EQ(Signal::dc(1.0).period(), 0.0);
}

}  // namespace
}  // namespace vrx::sim
