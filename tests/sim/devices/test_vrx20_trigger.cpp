// The trigger and time base of the simulated VRX20: where each trigger type
// and channel shows a signal against the trigger point and what the skew
// constants take off it, the glitch timers' threshold ramps and their
// latency, the setup/hold and auxiliary triggers, and the delays and bursts
// of the sources honoured by the trigger.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/devices/vrx20_trigger.h"
#include "vrx20_fixture.h"

namespace vrx::sim::test {
namespace {

using vrx20::TriggerParams;

std::string num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

void sequence(Vrx20Bus& t)
{
    t.send(":ACQUIRE:STOPAFTER SEQUENCE;:ACQUIRE:STATE RUN");
    for (int i = 0; i < 1000 && t.dut->settings().text("ACQUIRE:STATE") != "STOP"; ++i)
        t.wait_ms(50);
    ASSERT_EQ(t.dut->settings().text("ACQUIRE:STATE"), "STOP");
}

// The time (s) of channel c's first crossing of 0 V at its input in the
// rising (or falling) direction after the record's start, interpolated
// between points. The channel shows 0 V where its offset error puts it.
double crossing(Vrx20Bus& t, int c, bool rising)
{
    const vrx20::Record r = t.dut->record(c);
    const int k = vrx20::vdiv_index(r.volts_per_div);
    const vrx20::ChannelParams& p = t.dut->hidden().channel[static_cast<std::size_t>(c - 1)];
    const double zero =
        (p.offset_div[static_cast<std::size_t>(k - 1)] - vrx20::corrections(t.dut->nv(), c, k).offset_div) *
        r.volts_per_div;
    for (std::size_t i = 1; i < r.codes.size(); ++i) {
        const double a = r.volts(i - 1) - zero, b = r.volts(i) - zero;
        if (rising ? (a < 0.0 && b >= 0.0) : (a > 0.0 && b <= 0.0))
            return r.time(i - 1) + r.dt * a / (a - b);
    }
    ADD_FAILURE() << "no crossing on CH" << c;
    return 1.0;
}

void long_constant(Vrx20Bus& t, std::uint32_t address, long value)
{
    t.send("LONGCONSTANT:AT " + std::to_string(address) + ", " + std::to_string(value));
}

void float_constant(Vrx20Bus& t, std::uint32_t address, double value)
{
    t.send("FLOATCONST:AT " + std::to_string(address) + ", " + num(value));
}

class Trigger : public Vrx20Bus {
protected:
    // A 100 MHz sine on CH1 and CH2, averaged records at 200 ps/div and
    // 20 mV/div, triggered on CH1 at 0 V.
    void fast_sine(const std::string& trigger)
    {
        station_setup();
        send(":PASSWORD HARPOON");
        drive(1, Signal::sine(0.7, 100e6));
        drive(2, Signal::sine(0.7, 100e6));
        send(":CH1:VOLTS 2.0E-2;:CH2:VOLTS 2.0E-2;:HORIZONTAL:MAIN:SCALE 200.0E-12");
        send(":ACQUIRE:MODE AVERAGE;NUMAVG 16;:TRIGGER:MAIN:MODE NORMAL;:TRIGGER:MAIN:LEVEL 0.0");
        send(trigger);
    }
    const TriggerParams& hidden() const { return dut->hidden().trigger; }
};

TEST_F(Trigger, EachTriggerTypeShowsItsPathDelayLessWhatItsConstantTakesOff)
{
    constexpr const char* RUNT = ":TRIGGER:MAIN:TYPE PULSE;:TRIGGER:MAIN:PULSE:CLASS RUNT;:TRIGGER:MAIN:PULSE:RUNT:THRESHOLD 0.5";
    struct Case {
        const char* name;
        const char* trigger;
        std::uint32_t address;
        bool rising;            // the slope the trigger point is on
        double TriggerParams::*delay;
        double constant_from_hidden;  // the constant: hidden delay + this, ps
        bool saturating;
        const char* firmware;
    } cases[] = {
        {"edge uncorrected", ":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SLOPE RISE", vrx20::EDGE_SKEW_ADDRESS, true,
         &TriggerParams::edge_ps, -1e9, false, "v1.2"},
        {"edge corrected", ":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SLOPE RISE", vrx20::EDGE_SKEW_ADDRESS, true,
         &TriggerParams::edge_ps, 0.0, false, "v1.2"},
        {"edge 40 ps short", ":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SLOPE RISE", vrx20::EDGE_SKEW_ADDRESS, true,
         &TriggerParams::edge_ps, -40.0, false, "v1.2"},
        {"glitch corrected",
         ":TRIGGER:MAIN:TYPE PULSE;:TRIGGER:MAIN:PULSE:CLASS GLITCH;:TRIGGER:MAIN:PULSE:GLITCH:WIDTH 8.0E-9",
         vrx20::GLITCH_SKEW_ADDRESS, false, &TriggerParams::glitch_ps, 0.0, false, "v1.2"},
        {"runt corrected", RUNT,
         vrx20::RUNT_SKEW_ADDRESS, false, &TriggerParams::runt_ps, 0.0, false, "v1.2"},
        // Firmware v1.0 takes the runt constant with its sign turned.
        {"runt on v1.0", RUNT,
         vrx20::RUNT_SKEW_ADDRESS, false, &TriggerParams::runt_ps, 0.0, false, "v1.0"},
        // Saturating delay lines reach 20 ps of correction at most.
        {"edge saturating", ":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SLOPE RISE", vrx20::EDGE_SKEW_ADDRESS, true,
         &TriggerParams::edge_ps, 0.0, true, "v1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vrx20::Config config;
        config.skew_nonlinear = c.saturating;
        config.firmware = c.firmware;
        make(config);
        fast_sine(c.trigger);
        const double delay_ps = hidden().*c.delay;
        const long constant = c.constant_from_hidden < -1e8 ? 0 : std::lround(delay_ps + c.constant_from_hidden);
        const bool inverted = std::string(c.firmware) == "v1.0";
        long_constant(*this, c.address, inverted ? -constant : constant);
        sequence(*this);
        double applied = static_cast<double>(constant);
        if (c.saturating)
            applied = std::fmax(-vrx20::SATURATED_SKEW_PS, std::fmin(vrx20::SATURATED_SKEW_PS, applied));
        // The trigger point is at t = 0, on the signal's crossing of its level.
        const double shown = crossing(*this, 1, c.rising) / 1e-12;
        EXPECT_NEAR(shown, delay_ps - applied, 3.0) << "hidden " << delay_ps << " constant " << constant;
    }
}

TEST_F(Trigger, EachChannelShowsItsOwnDelayAgainstChannelOneLessItsConstant)
{
    for (const bool corrected : {false, true}) {
        SCOPED_TRACE(corrected ? "corrected" : "uncorrected");
        make();
        fast_sine(":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SOURCE CH1");
        const double skew = dut->hidden().channel[1].skew_ps;
        ASSERT_GE(std::fabs(skew), 30.0);
        if (corrected)
            long_constant(*this, vrx20::CHANNEL_SKEW_ADDRESS + 4, std::lround(skew));
        sequence(*this);
        const double between = (crossing(*this, 2, true) - crossing(*this, 1, true)) / 1e-12;
        EXPECT_NEAR(between, corrected ? skew - std::lround(skew) : skew, 2.0);
    }
}

TEST_F(Trigger, TheTriggerFollowsTheSourcesDelayAndOnlyARunningBurstFiresIt)
{
    // A unit without crosstalk: each channel's copy of the other, 36 degrees
    // apart at 1 ns, would move its crossing by several ps.
    vrx20::Config config;
    config.vertical.crosstalk_factor = 0.0;
    make(config);
    fast_sine(":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SOURCE CH2");
    // Channel 2's copy comes 1 ns later; the trigger waits for it, so
    // channel 1 shows 1 ns earlier than channel 2.
    Signal later = Signal::sine(0.7, 100e6);
    later.delay = 1e-9;
    drive(2, later);
    sequence(*this);
    const double c1 = crossing(*this, 1, true), c2 = crossing(*this, 2, true);
    const double skew2 = dut->hidden().channel[1].skew_ps * 1e-12;
    EXPECT_NEAR(c1 - c2, -1e-9 - skew2, 5e-12);
    EXPECT_NEAR(c2, (hidden().edge_ps * 1e-12) + skew2, 5e-12);
    // A burst of 10 cycles that ended long ago gives no trigger any more.
    Signal burst = Signal::sine(0.7, 100e6);
    burst.cycles = 10;
    burst.delay = 0.0;
    drive(2, burst);
    send(":ACQUIRE:STOPAFTER RUNSTOP;:ACQUIRE:STATE RUN");
    wait_ms(100);
    EXPECT_EQ(query("TRIGGER:STATE?"), "READY");
    burst.delay = static_cast<double>(now) * 1e-6 + 0.05;
    burst.cycles = 100000000;  // a second of it, from 50 ms on
    drive(2, burst);
    wait_ms(100);
    EXPECT_EQ(query("TRIGGER:STATE?"), "TRIGGER");
}

// The glitch trigger with a square of half period w on CH1 in NORMAL mode.
class Glitch : public Trigger {
protected:
    void pulses(double w)
    {
        drive(1, Signal::sine(0.5, 1.0 / (2.0 * w)));
        wait_ms(50);
    }
    bool fires() { return query("TRIGGER:STATE?") == "TRIGGER"; }
    void setup(const char* polarity)
    {
        station_setup();
        send(":PASSWORD HARPOON");
        send(std::string(":CH1:VOLTS 1.0E-1;:TRIGGER:MAIN:MODE NORMAL;:TRIGGER:MAIN:TYPE PULSE;") +
             ":TRIGGER:MAIN:PULSE:CLASS GLITCH;:TRIGGER:MAIN:LEVEL 0.0;" + ":TRIGGER:MAIN:PULSE:GLITCH:POLARITY " +
             polarity);
    }
};

TEST_F(Glitch, AThresholdDacFiresTheTriggerFromTheTrueRampsThresholdOn)
{
    make();
    setup("POSITIVE");
    struct Case {
        int ramp;
        double width_ns;
    } cases[] = {{0, 8.0}, {0, 2.4}, {0, 35.0}, {1, 200.0}, {1, 36.0}, {3, 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ramp) + " at " + num(c.width_ns) + " ns");
        const double d = vrx20::ramp_threshold(hidden().ramp[static_cast<std::size_t>(c.ramp)], c.ramp, c.width_ns);
        ASSERT_GT(d, 2.0);
        ASSERT_LT(d, 4094.0);
        pulses(c.width_ns * 1e-9);
        const std::string dac = "SETDAC " + std::to_string(vrx20::THRESHOLD_DAC_FIRST + c.ramp) + ", ";
        send(dac + std::to_string(static_cast<int>(std::ceil(d))));
        EXPECT_TRUE(fires());
        send(dac + std::to_string(static_cast<int>(std::floor(d)) - 1));
        EXPECT_FALSE(fires());
    }
}

TEST_F(Glitch, InUseTheStoredRampsPlaceTheWidthAndTheLongPathAddsItsLatency)
{
    make();
    setup("POSITIVE");
    const auto store = [&](int j, const vrx20::Ramp& r) {
        const std::uint32_t at = vrx20::RAMP_ADDRESS + vrx20::RAMP_STRIDE * static_cast<std::uint32_t>(j);
        float_constant(*this, at, r.k / 1e9);
        float_constant(*this, at + 8, r.t / 1e9);
        long_constant(*this, at + 16, std::lround(r.c));
    };
    for (int j = 0; j < vrx20::RAMPS; ++j)
        store(j, hidden().ramp[static_cast<std::size_t>(j)]);
    struct Case {
        double width_ns;
        double latency_nv_ns;
        double edge_ns;  // where the trigger stops firing as the pulse widens
    } cases[] = {
        {10.0, 0.0, 10.0},  // fast ramp: the width as set
        {76.0, 0.0, 76.0 + hidden().latency_s[0] * 1e9},  // slow ramp: later by the latency
        {76.0, hidden().latency_s[0] * 1e9, 76.0},        // the latency compensated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(num(c.width_ns) + " ns, latency constant " + num(c.latency_nv_ns));
        float_constant(*this, vrx20::PNP_LATENCY_ADDRESS, c.latency_nv_ns * 1e-9);
        send(":TRIGGER:MAIN:PULSE:GLITCH:WIDTH " + num(c.width_ns * 1e-9));
        // Rounding the stored C to whole counts moves the width a little.
        pulses((c.edge_ns - 0.2) * 1e-9);
        EXPECT_TRUE(fires());
        pulses((c.edge_ns + 0.2) * 1e-9);
        EXPECT_FALSE(fires());
    }
}

TEST_F(Trigger, TheSetupHoldTriggerNeedsItsHoldTimeAndTheAuxLevelItsConstant)
{
    make();
    station_setup();
    send(":PASSWORD HARPOON");
    drive(1, Signal::sine(1.0, 15e6));
    send(":TRIGGER:MAIN:MODE NORMAL;:TRIGGER:MAIN:TYPE LOGIC");
    const double needed = hidden().hold_s;
    struct Case {
        double set, constant;
        bool fires;
    } cases[] = {
        {0.0, 0.0, false},
        {needed - 1e-10, 0.0, false},
        {needed + 1e-11, 0.0, true},
        {needed / 2, needed / 2 + 1e-11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(num(c.set) + " + " + num(c.constant));
        float_constant(*this, vrx20::SETUP_HOLD_ADDRESS, c.constant);
        send(":TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME " + num(c.set));
        wait_ms(10);
        EXPECT_EQ(query("TRIGGER:STATE?"), c.fires ? "TRIGGER" : "READY");
    }
    // The auxiliary input's level error, and what a constant takes off it.
    send(":TRIGGER:MAIN:TYPE EDGE;:TRIGGER:MAIN:EDGE:SOURCE AUXILIARY");
    for (const double constant : {vrx20::AUX_DEFAULT, vrx20::AUX_DEFAULT + 40.0 * hidden().aux_offset_v}) {
        float_constant(*this, vrx20::AUX_CAL_ADDRESS, constant);
        send("TRIGGER:MAIN SETLEVEL");
        const double level = std::strtod(query("TRIGGER:MAIN:LEVEL?").c_str(), nullptr);
        EXPECT_NEAR(level, hidden().aux_offset_v - (constant - vrx20::AUX_DEFAULT) / 40.0, 1e-4);
    }
}

TEST_F(Trigger, ADeadComparatorNeverFiresOnAChannel)
{
    vrx20::Config config;
    config.trig_never = true;
    make(config);
    fast_sine(":TRIGGER:MAIN:TYPE EDGE");
    wait_ms(100);
    EXPECT_EQ(query("TRIGGER:STATE?"), "READY");
    EXPECT_EQ(query(":ACQUIRE:NUMACQ?"), "0");
}

// The delayed sweep triggerable after its delay starts only when the
// delayed trigger fires as well: on its own source's swing, which a deaf
// delayed comparator needs more of; run after its delay, it needs nothing.
TEST_F(Trigger, TheDelayedSweepTriggerableAfterItsDelayWaitsForTheDelayedTrigger)
{
    struct Case {
        const char* what;
        double deaf;       // dtrig_sens_x
        double vpp;        // on CH2 at 100 mV/div (0: nothing)
        const char* mode;  // HORIZONTAL:DELAY:MODE
        const char* coupling;
        const char* state;
    };
    const Case cases[] = {
        {"nothing on its source", 1.0, 0.0, "TRIGAFTER", "DC", "READY"},
        {"half a division", 1.0, 0.05, "TRIGAFTER", "DC", "TRIGGER"},
        {"half a division, deaf", 3.0, 0.05, "TRIGAFTER", "DC", "READY"},
        {"two divisions, deaf", 3.0, 0.2, "TRIGAFTER", "DC", "TRIGGER"},
        {"its source grounded", 1.0, 0.2, "TRIGAFTER", "GND", "READY"},
        {"runs after its delay", 3.0, 0.0, "RUNSAFTER", "DC", "TRIGGER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vrx20::Config config;
        config.delayed_swing_factor = c.deaf;
        make(config);
        station_setup();
        drive(2, c.vpp > 0.0 ? Signal::sine(c.vpp, 50e6) : Signal{});
        send(":CH2:VOLTS 0.1;:CH2:COUPLING " + std::string(c.coupling) +
             ";:TRIGGER:MAIN:MODE NORMAL;:TRIGGER:MAIN:EDGE:SOURCE LINE");
        send(":HORIZONTAL:MODE DELAYED;:HORIZONTAL:DELAY:MODE " + std::string(c.mode) +
             ";:TRIGGER:DELAY:EDGE:SOURCE CH2;:TRIGGER:DELAY:LEVEL 0.0");
        send(":ACQUIRE:STOPAFTER RUNSTOP;:ACQUIRE:STATE RUN");
        wait_ms(100);
        EXPECT_EQ(query("TRIGGER:STATE?"), c.state);
    }
}

}  // namespace
}  // namespace vrx::sim::test
