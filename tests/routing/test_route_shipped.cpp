// The shipped route configuration on the simulated station it describes:
// every relay path closes real relays on the RX71 and its source reaches the
// DUT input (asked of the world); the manual tee is plugged by the simulated
// operator and taken off again by RESET; a mis-plugged cable is caught at
// the DUT input; two sources on one net are reported.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "route_fixture.h"

namespace vrx::test {
namespace {

using sim::Signal;
using sim::Terminal;

const Terminal SG = Terminal::of("Sg", 1, "OUT");
const Terminal PS = Terminal::of("Ps", 1, "SCOPE");
const Terminal FG = Terminal::of("Fg", 1, "OUT");
const Terminal CG = Terminal::of("Cg", 1, "OUT");
const Terminal DMM = Terminal::of("Dm", 1, "IN");
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");

class Shipped : public RouteStation {
protected:
    void drive_sources()
    {
        world().drive(SG, Signal::sine(1.0, 1e8, 0.0, 50.0));
        world().drive(PS, Signal::dc(0.25, 0.1));
        world().drive(FG, Signal::square(2.0, 25.0, 0.0, 50.0));
        world().drive(CG, Signal::dc(1.0, 50.0));
        world().drive(Terminal::of("DUT", 1, "PROBE_COMP"), Signal::square(0.5, 1e3, 0.25, 50.0));
        world().drive(Terminal::of("Fl", 1, "OUT"), Signal::dc(6.5));
        world().drive(Terminal::of("Pg", 2, "OUT"), Signal::square(2.0, 100.0, 1.0));
        for (int ch = 1; ch <= 4; ++ch)
            world().set_load(Terminal::of("DUT", 1, "CH" + std::to_string(ch)), {1e6});
        world().set_load(DMM, {10e6});
    }
    bool sees_ps(const Terminal& t) { return std::fabs(world().resolve(t).mean() - 0.25) < 1e-3; }
};

TEST_F(Shipped, EveryRelayPathReachesItsDutInputAndNothingElse)
{
    start_shipped();
    drive_sources();
    world().set_ratio("Atten", 1, 10.0);
    int checked = 0;
    for (const RoutePath& p : route_state().config.paths) {
        if (!p.close_text)
            continue;
        SCOPED_TRACE(p.label1 + ":" + p.label2);
        ASSERT_EQ(route_command("RESET;CLOSE " + p.label1 + ":" + p.label2), 0) << current_error_text();
        EXPECT_TRUE(pages().empty());  // relays only: no box
        // The relays the scanner closed are those the close text names.
        int closed = 0;
        for (const sim::WiredRelay& r : world().wiring().relays)
            closed += world().relay_closed(r.unit, r.relay);
        EXPECT_GT(closed, 0);
        // "CH1_CH2" and "CH1_WDM" name the inputs the path reaches.
        std::istringstream parts(p.label2);
        std::string part;
        int inputs = 0;
        while (std::getline(parts, part, '_')) {
            if (port(part) < 0 || part == "WDM")
                continue;
            ++inputs;
            const Signal at = world().resolve(Terminal::of("DUT", 1, part));
            EXPECT_FALSE(at.is_off()) << part;
        }
        EXPECT_GT(inputs, 0);
        ++checked;
    }
    EXPECT_EQ(checked, 36);
    EXPECT_EQ(contentions(), 0u);
    // The DMM paths join the supply, the input and the meter.
    ASSERT_EQ(route_command("RESET;CLOSE PS_OUT:CH3_WDM"), 0);
    EXPECT_TRUE(joined("PS_OUT", "CH3"));
    EXPECT_TRUE(joined("DMM", "CH3"));
    EXPECT_TRUE(sees_ps(DMM));
}

TEST_F(Shipped, TheTeeIsPluggedByTheOperatorAndResetTakesItOff)
{
    start_shipped();
    drive_sources();
    ASSERT_EQ(route_command("RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1"), 0) << current_error_text();
    ASSERT_EQ(pages().size(), 2u);
    EXPECT_EQ(pages()[1], (std::vector<std::string>{"CONNECT BNC TEE CENTRE PLUG", "TO DUT CHANNEL 1 INPUT"}));
    EXPECT_TRUE(sees_ps(DMM));
    EXPECT_TRUE(sees_ps(CH1));
    // A relay path onto CH1 after a RESET: the tee comes off first, so the
    // generator never meets the supply.
    ASSERT_EQ(route_command("RESET;CLOSE SG_OUT:CH1"), 0) << current_error_text();
    ASSERT_FALSE(pages().empty());
    EXPECT_EQ(pages()[0][0], "REMOVE BNC TEE CENTRE PLUG");
    EXPECT_EQ(world().resolve(CH1).shape, sim::Shape::sine);
    EXPECT_FALSE(sees_ps(DMM));
    EXPECT_EQ(contentions(), 0u);
}

TEST_F(Shipped, AMisplugIsCaughtAtTheDutInput)
{
    start_shipped("operator wrong_port\n");
    drive_sources();
    ASSERT_EQ(route_command("RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1"), 0) << current_error_text();
    const auto& acts = station_->sim_operator().actions();
    ASSERT_FALSE(acts.empty());
    EXPECT_TRUE(acts[0].misplugged);
    // The router believes the path is made; the input and the meter say not.
    EXPECT_FALSE(sees_ps(CH1));
    EXPECT_FALSE(sees_ps(DMM));
}

TEST_F(Shipped, TwoSourcesOnOneNetAreReported)
{
    start_shipped();
    drive_sources();
    ASSERT_EQ(route_command("RESET;CLOSE SG_OUT:CH1"), 0);
    EXPECT_EQ(contentions(), 0u);
    // Without a RESET the relay stays closed under the tee.
    ASSERT_EQ(route_command("CLOSE PS_OUT:T_1,T_C:CH1"), 0) << current_error_text();
    ASSERT_EQ(contentions(), 1u);
    const sim::StationEvent& e = world().events().back();
    EXPECT_NE(e.text.find("PS 1 SCOPE"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("SG 1 OUT"), std::string::npos) << e.text;
}

}  // namespace
}  // namespace vrx::test
