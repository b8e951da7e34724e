// The world: nets from what is closed, the signal a terminal sees through
// the load divider, two-ports and path losses, and the station events.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "sim/world/world.h"

namespace vrx::sim {
namespace {

// Drives a World object through a small text-described bench and checks what its terminals see and
// which events it records. Each test gets its own world, loaded with the bench under a virtual
// clock, then drives sources, sets loads and moves relays. Results are read back by resolving a
// terminal or port, by asking which ports are joined, or by counting events. Events are raised by
// the drive, load and relay calls themselves, so the order of those calls decides how many are
// counted.
constexpr double INF = std::numeric_limits<double>::infinity();

// A RELAY line gives unit, relay number and the two ports it joins. The 10 on the ATTEN line is a
// voltage ratio, not decibels: 2 V peak to peak in gives 0.2 V out. LOSS runs between ports 1 and
// 4 as pairs of frequency and dB, and 6.0206 dB halves a voltage. The tests depend on these port
// and relay numbers, so renumbering here means changing them too.
constexpr const char* BENCH =
    "PORT 1 SRC_A SOURCE A\n"
    "PORT 2 SRC_B SOURCE B\n"
    "PORT 3 N1 NODE 1\n"
    "PORT 4 N2 NODE 2\n"
    "PORT 5 AT_IN ATTENUATOR IN\n"
    "PORT 6 AT_OUT ATTENUATOR OUT\n"
    "PORT 7 METER METER INPUT\n"
    "RELAY 1 1 1 3   # A to N1\n"
    "RELAY 1 2 2 3   # B to N1\n"
    "RELAY 1 3 3 4   # N1 to N2\n"
    "RELAY 1 4 1 5   # A to the attenuator\n"
    "RELAY 1 5 6 4   # the attenuator to N2\n"
    "RELAY 1 6 7 3   # the meter to N1\n"
    "BIND Sg 1 OUT 1\n"
    "BIND Ps 1 OUT 2\n"
    "BIND DUT CH1 3\n"
    "BIND DUT CH2 4\n"
    "BIND Dm 1 IN 7\n"
    "ATTEN 5 6 10 zin=50 by=Atten,1\n"
    "LOSS 1 4 1e6 0 1e8 6.0206\n";

// These must match the BIND lines above. The DUT lines carry no unit number and are reached as
// unit 1.
const Terminal SG = Terminal::of("Sg", 1, "OUT");
const Terminal PS = Terminal::of("Ps", 1, "OUT");
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");
const Terminal CH2 = Terminal::of("DUT", 1, "CH2");
const Terminal DMM = Terminal::of("Dm", 1, "IN");

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The station clock is shared by the whole process, so the previous one is kept here and
        // put back in TearDown; otherwise later tests would run on this virtual clock.
        old_clock_ = set_station_clock(std::make_unique<VirtualClock>(0, false));
        ASSERT_EQ(world.load_text(BENCH, "BENCH"), 0) << current_error_text();
    }
    void TearDown() override { set_station_clock(std::move(old_clock_)); }
    // Adds to what is already closed; relays not listed keep their state.
    void close(std::initializer_list<int> relays)
    {
        for (int r : relays)
            world.set_relay(1, r, true);
    }
    World world;

private:
    std::unique_ptr<Clock> old_clock_;
};

TEST_F(WorldTest, ResolvesTheRoutedSignalThroughTheLoads)
{
    Signal sine50 = Signal::sine(2.0, 1e6, 0.0, 50.0);
    Signal current = Signal::current(0.02);
    Signal rf = Signal::sine(2.0, 1e8);
    Signal mid = Signal::sine(2.0, 5e7);
    struct Case {
        const char* what;
        std::vector<int> closed;
        Signal sg, ps;
        double ch1_ohms, ch2_ohms, dmm_ohms;
        Terminal seen;
        Shape shape;
        double mean, vpp;
    };
    // The loss is interpolated linearly in dB over linear frequency. At 50 MHz that is 6.0206 * 49
    // / 99 = 2.98 dB, a gain of about 0.71, so 2 V peak to peak arrives as about 1.42 V.
    const double mid_gain = std::pow(10.0, -6.0206 * (5e7 - 1e6) / (1e8 - 1e6) / 20.0);
    // Source and loads form a divider, with parallel loads combined first: two 50 ohm inputs make
    // 25 ohm, so 2 V behind 50 ohm gives 2 * 25 / 75 = 0.667 V. An INF load draws nothing and
    // leaves the full voltage. In the last row each source sees the other's 50 ohm, so both are
    // halved and then added: mean 0.5 V, 1 V peak to peak.
    const Case cases[] = {
        {"nothing closed", {}, Signal::dc(1.0), {}, INF, INF, INF, CH1, Shape::off, 0.0, 0.0},
        {"relay to an open input", {1}, Signal::dc(1.0), {}, INF, INF, INF, CH1, Shape::dc, 1.0, 0.0},
        {"50 ohm source into 50 ohm", {1}, Signal::dc(2.0, 50.0), {}, 50.0, INF, INF, CH1, Shape::dc, 1.0, 0.0},
        {"50 ohm source into 1 Mohm", {1}, sine50, {}, 1e6, INF, INF, CH1, Shape::sine, 0.0, 2.0 * 1e6 / (1e6 + 50.0)},
        {"two 50 ohm inputs in parallel", {1, 3}, Signal::dc(2.0, 50.0), {}, 50.0, 50.0, INF, CH2, Shape::dc,
         2.0 * 25.0 / 75.0, 0.0},
        {"the meter loads the net too", {1, 6}, Signal::dc(1.0, 50.0), {}, 1e6, INF, 10e6, CH1, Shape::dc,
         1.0 / (1.0 + 50.0 / (1e6 * 10e6 / (1e6 + 10e6))), 0.0},
        {"the meter sees the net", {1, 6}, Signal::dc(1.0), {}, 1e6, INF, 10e6, DMM, Shape::dc, 1.0, 0.0},
        {"current source into 50 ohm", {2}, {}, current, 50.0, INF, INF, CH1, Shape::dc, 1.0, 0.0},
        {"through the attenuator", {4, 5}, Signal::sine(2.0, 1e6), {}, INF, 50.0, INF, CH2, Shape::sine, 0.0, 0.2},
        {"the attenuator loads its input", {4, 5, 1}, Signal::dc(2.0, 50.0), {}, INF, 50.0, INF, CH1, Shape::dc, 1.0,
         0.0},
        {"path loss at 100 MHz", {1, 3}, rf, {}, INF, INF, INF, CH2, Shape::sine, 0.0, 1.0},
        {"no loss to the other port", {1, 3}, rf, {}, INF, INF, INF, CH1, Shape::sine, 0.0, 2.0},
        {"path loss between its points", {1, 3}, mid, {}, INF, INF, INF, CH2, Shape::sine, 0.0, 2.0 * mid_gain},
        {"path loss above its last point", {1, 3}, Signal::sine(2.0, 1e9), {}, INF, INF, INF, CH2, Shape::sine,
         0.0, 1.0},
        {"path loss of DC: its first point", {1, 3}, Signal::dc(1.0), {}, INF, INF, INF, CH2, Shape::dc, 1.0, 0.0},
        {"a DC and a sine source share the net", {1, 2}, sine50, Signal::dc(1.0, 50.0), INF, INF, INF, CH1,
         Shape::sine, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The world is shared by the rows, so the relays are opened and both sources and the three
        // loads are overwritten; a value left from the previous row would change the divider.
        world.open_relays(1);
        world.drive(SG, c.sg);
        world.drive(PS, c.ps);
        world.set_load(CH1, {c.ch1_ohms});
        world.set_load(CH2, {c.ch2_ohms});
        world.set_load(DMM, {c.dmm_ohms});
        for (int r : c.closed)
            world.set_relay(1, r, true);
        const Signal s = world.resolve(c.seen);
        EXPECT_EQ(s.shape, c.shape) << shape_name(s.shape);
        EXPECT_NEAR(s.mean(), c.mean, 1e-9);
        EXPECT_NEAR(s.peak_to_peak(), c.vpp, 1e-4);
        // Rows that expect a sine have it on SG, so its frequency is the one that must come
        // through unchanged.
        if (c.shape == Shape::sine) {
            EXPECT_EQ(s.frequency, c.sg.frequency);
        }
    }
}

TEST_F(WorldTest, NetsFollowRelaysWiresCablesAndSwitches)
{
    ASSERT_EQ(world.load_text(std::string(BENCH) +
                                  "CABLE 20 1 4 BNC CABLE\n"
                                  "SWITCH 30 left 2 3 SELECTOR\n"
                                  "SWITCH 30 left 7 4 SELECTOR\n"
                                  "SWITCH 31 right 2 4 SELECTOR\n"
                                  "SWITCH 32 off X X SELECTOR\n"
                                  "WIRE 5 6\n"),
              0)
        << current_error_text();
    EXPECT_TRUE(world.joined(5, 6));  // wired
    // A switch stands at its first position: both poles of "left" are made.
    EXPECT_EQ(world.switch_position("SELECTOR"), 30);
    EXPECT_TRUE(world.joined(2, 3));
    EXPECT_TRUE(world.joined(7, 4));
    // Choosing a position releases the previous one as a whole: the 2-3 contact of "left" opens as
    // 2-4 of "right" is made.
    EXPECT_TRUE(world.set_switch(31));
    EXPECT_FALSE(world.joined(2, 3));
    EXPECT_TRUE(world.joined(2, 4));
    EXPECT_TRUE(world.set_switch(32));
    // The "off" position has X for both contacts and joins nothing. A port is still a member of
    // its own net, so the answer is {2} and not empty.
    EXPECT_EQ(world.net_of(2), std::vector<int>{2});
    EXPECT_FALSE(world.set_switch(20));  // a cable is no switch position

    EXPECT_FALSE(world.plugged(20));
    EXPECT_TRUE(world.plug(20, 1, 4));
    EXPECT_TRUE(world.joined(1, 4));
    EXPECT_EQ(world.plugged(20), std::make_pair(1, 4));
    EXPECT_FALSE(world.plug(30, 1, 4));  // a switch position is no cable
    // Port 99 is not declared, so the plug is refused.
    EXPECT_FALSE(world.plug(20, 1, 99));
    world.unplug(20);
    EXPECT_FALSE(world.joined(1, 4));

    close({1, 3});
    // Ports 1 and 4 meet only by way of port 3: relay 1 joins 1-3 and relay 3 joins 3-4. The net
    // comes back in ascending port order.
    EXPECT_EQ(world.net_of(4), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(world.relay_closed(1, 3));
    world.open_relays(1);
    EXPECT_FALSE(world.relay_closed(1, 3));
    EXPECT_FALSE(world.joined(1, 3));
    world.set_relay(1, 99, true);  // no such relay: nothing happens
    EXPECT_FALSE(world.has_relay(1, 99));
    EXPECT_FALSE(world.has_relay(2, 1));
    EXPECT_TRUE(world.net_of(99).empty());
    // An unknown port or an unbound terminal resolves to an off signal, so callers get a usable
    // value instead of an error.
    EXPECT_TRUE(world.resolve_port(99).is_off());
    EXPECT_TRUE(world.resolve(Terminal::of("Fg", 1, "OUT")).is_off());  // not wired
}

TEST_F(WorldTest, StuckRelaysDoNotFollow)
{
    world.stick_relay(1, 1, RelayStuck::closed);
    EXPECT_TRUE(world.joined(1, 3));  // never commanded
    world.set_relay(1, 1, false);
    // relay_closed reports the contact as it really stands, not the last command.
    EXPECT_TRUE(world.relay_closed(1, 1));
    world.stick_relay(1, 2, RelayStuck::open);
    world.set_relay(1, 2, true);
    EXPECT_FALSE(world.joined(2, 3));
    world.stick_relay(1, 2, RelayStuck::no);  // freed, it takes its commanded state
    EXPECT_TRUE(world.joined(2, 3));
    // A knob given before the wiring holds for the relay the wiring declares.
    World later;
    later.stick_relay(1, 1, RelayStuck::closed);
    ASSERT_EQ(later.load_text(BENCH), 0);
    EXPECT_TRUE(later.joined(1, 3));
}

TEST_F(WorldTest, RatioSetByItsInstrumentAndZeroPassesNothing)
{
    world.drive(SG, Signal::dc(5.0));
    close({4, 5});
    EXPECT_NEAR(world.resolve(CH2).mean(), 0.5, 1e-9);
    // The name and unit are matched against "by=Atten,1" without regard to case. The ratio takes
    // effect at the next resolve: 5 V / 2.5 = 2 V, where the bench's 10 gave 0.5 V.
    world.set_ratio("ATTEN", 1, 2.5);
    EXPECT_NEAR(world.resolve(CH2).mean(), 2.0, 1e-9);
    world.set_ratio("Atten", 2, 100.0);  // another unit's
    EXPECT_NEAR(world.resolve(CH2).mean(), 2.0, 1e-9);
    // A ratio of zero blocks the path and yields an off signal; it is not used as a divisor.
    world.set_ratio("Atten", 1, 0.0);
    EXPECT_TRUE(world.resolve(CH2).is_off());
}

TEST_F(WorldTest, CurrentIntoALoad)
{
    world.drive(SG, Signal::dc(1.0, 50.0));
    world.set_load(CH1, {50.0});
    close({1});
    // The current is set by source and load resistance in series: 1 V / (50 + 50) ohm = 10 mA. The
    // result is marked as a current source, so its mean is in amperes.
    const Signal i = world.current_into(CH1);
    EXPECT_EQ(i.kind, SourceKind::current);
    EXPECT_NEAR(i.mean(), 0.01, 1e-12);
    EXPECT_TRUE(world.current_into(CH2).is_off());  // no load
}

TEST_F(WorldTest, AFeedbackLoopThroughATwoPortEnds)
{
    // The wire ties the attenuator's output to its input, and the second attenuator leads back
    // from port 6 to port 5. Resolving must stop on this circle and still give a finite signal;
    // the exact voltage is not fixed here.
    ASSERT_EQ(world.load_text(std::string(BENCH) + "WIRE 5 6\nATTEN 6 5 1 zin=50\n"), 0);
    world.drive(SG, Signal::dc(1.0));
    close({4});
    const Signal s = world.resolve_port(6);
    EXPECT_FALSE(s.is_off());
    EXPECT_TRUE(std::isfinite(s.mean()));
}

TEST_F(WorldTest, ContentionIsAnEventOncePerOccurrence)
{
    auto* clock = dynamic_cast<VirtualClock*>(&station_clock());
    ASSERT_NE(clock, nullptr);
    world.drive(SG, Signal::sine(1.0, 1e6, 0.0, 50.0));
    // A source that is off does not count, so two routed terminals on one net are no contention
    // yet.
    world.drive(PS, Signal{});  // off: no source
    close({1, 2});
    EXPECT_EQ(world.event_count(EventKind::contention), 0u);
    clock->advance_us(5000);
    // The clock is read on both sides of the drive, so the event's time is checked against a
    // window rather than an exact value.
    const Micros before = station_clock().now_us();
    world.drive(PS, Signal::dc(1.0, 50.0));
    const Micros after = station_clock().now_us();
    ASSERT_EQ(world.event_count(EventKind::contention), 1u);
    const StationEvent& e = world.events().back();
    EXPECT_GE(e.time_us, before);  // the virtual time it happened at
    EXPECT_LE(e.time_us, after);
    EXPECT_NE(e.text.find("CONTENTION ON SRC_A,SRC_B,N1"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("PS 1 OUT, SG 1 OUT"), std::string::npos) << e.text;
    // While it holds, it is not logged again.
    world.drive(PS, Signal::dc(2.0, 50.0));
    // Relay 3 adds N2 to the net, but the same sources still contend, so this remains one
    // occurrence.
    close({3});
    EXPECT_EQ(world.event_count(EventKind::contention), 1u);
    // Taking one source off the net ends the occurrence; closing the relay again starts a new one,
    // which is counted.
    world.set_relay(1, 2, false);
    close({2});
    EXPECT_EQ(world.event_count(EventKind::contention), 2u);
    // A two-port's output is a source too, when something drives its input.
    world.open_relays(1);
    // Only SG is routed here. It reaches N2 directly through relays 1 and 3 and again through the
    // attenuator, whose output then contends with it.
    close({1, 3, 4, 5});
    EXPECT_EQ(world.event_count(EventKind::contention), 3u);
    EXPECT_NE(world.events().back().text.find("ATTEN AT_IN-AT_OUT"), std::string::npos);
    world.clear_events();
    EXPECT_TRUE(world.events().empty());
}

TEST_F(WorldTest, OverloadOfARatedInputAndVoltageIntoOhms)
{
    // The second value is the rating in volts rms; loads given without one are not checked for
    // overload.
    world.set_load(CH1, {50.0, 5.0});
    world.drive(SG, Signal::dc(10.0));
    EXPECT_FALSE(world.over_rating(CH1));  // not routed yet
    close({1});
    EXPECT_TRUE(world.over_rating(CH1));
    ASSERT_EQ(world.event_count(EventKind::overload), 1u);
    EXPECT_NE(world.events().back().text.find("OVERLOAD DUT 1 CH1: 10.000 VRMS, RATING 5.000 VRMS"),
              std::string::npos)
        << world.events().back().text;
    // The input drops out of 50 ohm: no rating any more.
    world.set_load(CH1, {1e6});
    EXPECT_FALSE(world.over_rating(CH1));
    // Setting the rated load again while 10 V is still present is a new overload, hence the second
    // event.
    world.set_load(CH1, {50.0, 5.0});
    EXPECT_EQ(world.event_count(EventKind::overload), 2u);
    // The amplitude is peak to peak: 10 / (2 * sqrt(2)) = 3.54 V rms, below the 5 V rating.
    world.drive(SG, Signal::sine(10.0, 1e3));  // 3.5 V rms: within the rating
    EXPECT_FALSE(world.over_rating(CH1));

    // The third value marks the meter as being in an ohms range. Closing relay 6 then puts it on
    // N1, where SG's sine is still present.
    world.set_load(DMM, {10e6, 0.0, true});
    close({6});
    EXPECT_EQ(world.event_count(EventKind::voltage_into_ohms), 1u);
    EXPECT_NE(world.events().back().text.find("VOLTAGE INTO DM 1 IN IN AN OHMS RANGE"), std::string::npos);
    world.drive(SG, Signal{});
    world.set_load(DMM, {10e6, 0.0, true});
    EXPECT_EQ(world.event_count(EventKind::voltage_into_ohms), 1u);
}

TEST_F(WorldTest, TheEventLogKeepsTheLatest)
{
    world.drive(PS, Signal::dc(1.0));
    world.drive(SG, Signal::dc(1.0));
    // Relay 2 stays closed after the first pass, so closing relay 1 starts a contention and
    // opening it ends that one. Each pass therefore logs one event, five more than the log holds,
    // and its size must stop at EVENTS_KEPT.
    for (std::size_t n = 0; n < World::EVENTS_KEPT + 5; ++n) {
        world.set_relay(1, 2, true);
        world.set_relay(1, 1, true);
        world.set_relay(1, 1, false);
    }
    EXPECT_EQ(world.events().size(), World::EVENTS_KEPT);
}

}  // namespace
}  // namespace vrx::sim
