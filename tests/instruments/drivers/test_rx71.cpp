// The RX71 relay-scanner driver on the simulated station: the strings it
// sends, the status byte read before and after every message, and relays
// that really switch the world's nets.
#include <cmath>

#include "inst_fixture.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"

namespace vrx::test {
namespace {

const sim::Terminal SG = sim::Terminal::of("Sg", 1, "OUT");
const sim::Terminal CH1 = sim::Terminal::of("DUT", 1, "CH1");

class Rx71Driver : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        attach_station("device 0 7 rx71 unit=1\nwiring wiring\n");
        write_g_config(instrument("Rt", "rx71", 1, 7) + instrument("Rt", "rx71", 2, 8));
        inst_state().instruments_initialised = 1;
        world().drive(SG, sim::Signal::sine(1.0, 1e8, 0.0, 50.0));
        world().set_load(CH1, {50.0});
    }
};

TEST_F(Rx71Driver, CommandsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        int polls;
        const char* message;  // "" when none
    };
    const Case cases[] = {
        {"CLOSE 101", 0, "CL 101\n", 2, ""},
        {"OPEN 201,301,101", 0, "OP 201\nOP 301\nOP 101\n", 4, ""},
        {"CLOSE 102,202", 0, "CL 102\nCL 202\n", 3, ""},
        {"RESET", 0, "INIT\n", 2, ""},
        {"CLOSE", -1, "", 1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR RX71 CLOSE COMMAND."},
        {"OPEN ", -1, "", 1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR RX71 OPEN COMMAND."},
        // no upper-casing, and one statement only
        {"close 101", -1, "", 1, "DRIVER ERROR-> RX71 COMMAND <close> NOT SUPPORTED"},
        {"SET 1", -1, "", 1, "DRIVER ERROR-> RX71 COMMAND <SET> NOT SUPPORTED"},
        {"CLOSE 101;RESET", -1, "CL 101;RESET\n", 2, "DRIVER ERROR-> RX71 HAS INTERNAL ERROR"},
        // a relay the scanner does not have is reported by this call, and
        // the relays after it are not sent
        {"CLOSE 103,199,104", -1, "CL 103\nCL 199\n", 3, "DRIVER ERROR-> RX71 HAS INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bus().clear_trace();
        clear_error();
        EXPECT_EQ(Rt(c.command, 1), c.rc);
        EXPECT_EQ(messages_on_bus(), c.sent);
        EXPECT_EQ(polls_on_bus(), c.polls);
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
    // What those did to the relays: 103 closed before 199 was refused.
    EXPECT_TRUE(world().relay_closed(1, 103));
    EXPECT_FALSE(world().relay_closed(1, 104));
}

TEST_F(Rx71Driver, ClosedRelaysCarryTheSignalAndInitOpensThem)
{
    EXPECT_TRUE(world().resolve(CH1).is_off());
    ASSERT_EQ(Rt("CLOSE 101", 1), 0) << current_error_text();
    const sim::Signal at = world().resolve(CH1);
    EXPECT_EQ(at.shape, sim::Shape::sine);
    EXPECT_NEAR(at.peak_to_peak(), 0.5 * std::pow(10.0, -0.25 / 20.0), 1e-9);  // less the path's loss at 100 MHz
    ASSERT_EQ(Rt("CLOSE 601,701,901", 1), 0);
    ASSERT_EQ(Rt("RESET", 1), 0);
    for (const sim::WiredRelay& r : world().wiring().relays)
        EXPECT_FALSE(world().relay_closed(r.unit, r.relay)) << r.relay;
    EXPECT_TRUE(world().resolve(CH1).is_off());
}

TEST_F(Rx71Driver, AnErrorLeftFromBeforeStopsTheCommandUnsent)
{
    // A message the scanner refused, sent outside the driver.
    inst_state().current_address = 7;
    ASSERT_EQ(inst_write("CL 555"), 0);
    bus().clear_trace();
    EXPECT_EQ(Rt("CLOSE 101", 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RX71 HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    EXPECT_FALSE(world().relay_closed(1, 101));
    // Read once, the error is gone.
    EXPECT_EQ(Rt("CLOSE 101", 1), 0);

    // A scanner that is not on the bus: a failed poll is no status.
    clear_error();
    EXPECT_EQ(Rt("CLOSE 101", 2), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Rt WON'T COMMUNICATE");
}

}  // namespace
}  // namespace vrx::test
