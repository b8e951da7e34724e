// The RA71 attenuator driver on the simulated station: the ratio each DIVIDE
// picks and sends, ratios it does not have refused before the bus, the
// status read before each command and after each setting, and what the
// attenuator really passes from its input to its output on the wiring.
#include "driver_cases.h"
#include "instruments/families.h"
#include "sim/devices/ra71.h"

namespace vrx::test {
namespace {

const sim::Terminal CG = sim::Terminal::of("Cg", 1, "OUT");
const sim::Terminal CH1 = sim::Terminal::of("DUT", 1, "CH1");

class Ra71Driver : public DriverStation {
protected:
    void SetUp() override
    {
        DriverStation::SetUp();
        attach_station("device 0 16 ra71 unit=1\nwiring wiring\n");
        write_g_config(instrument("Atten", "ra71", 1, 16) + instrument("Atten", "ra71", 2, 18));
        inst_state().instruments_initialised = 1;
        // The calibration generator through the attenuator to channel 1.
        world().drive(CG, sim::Signal::dc(10.0));
        world().set_load(CH1, {1e6});
        world().set_relay(1, 801, true);
        world().set_relay(1, 501, true);
    }
    sim::Ra71& attenuator() { return *dynamic_cast<sim::Ra71*>(bus().device_at(16)); }
    static int atten1(const char* command, double*) { return Atten(command, 1); }
};

TEST_F(Ra71Driver, DivideTakesTheLargestRatioNotAboveTheOneAskedFor)
{
    const Statement rows[] = {
        {"RESET", 0, "INit\n", ""},
        {"DIVIDE 1000", 0, "ATtenuation 1000.0\n", ""},
        {"DIVIDE 300", 0, "ATtenuation 250.0\n", ""},
        {"DIVIDE 30000", 0, "ATtenuation 20000.0\n", ""},
        {"DIVIDE 20000", 0, "ATtenuation 20000.0\n", ""},
        {"DIVIDE 2.5", 0, "ATtenuation 2.5\n", ""},
        {"DIVIDE 3.99", 0, "ATtenuation 2.5\n", ""},
        {"DIVIDE 2", 0, "ATtenuation 2.0\n", ""},
        // below its smallest ratio it has nothing to set: refused unsent
        {"DIVIDE 1.5", -1, "", "DRIVER ERROR-> 1.5 RATIO WOULD EXCEED CVL RA71 RANGE"},
        {"DIVIDE 1", -1, "", "DRIVER ERROR-> 1 RATIO WOULD EXCEED CVL RA71 RANGE"},
        {"DIVIDE -4", -1, "", "DRIVER ERROR-> -4 RATIO WOULD EXCEED CVL RA71 RANGE"},
        {"DIVIDE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR ATTEN DIVIDE COMMAND."},
        {"DIVIDE TEN", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR ATTEN DIVIDE COMMAND TEN"},
        {"OUT ON", 0, "", ""},
        {"OUT OFF", -1, "", "DRIVER ERROR-> OUTPUT OFF COMMAND NOT SUPPORTED BY CVL RA 71"},
        {"OUT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR ATTEN OUT COMMAND."},
        {"INVERT", -1, "", "DRIVER ERROR-> INVERT COMMAND NOT SUPPORTED BY CVL RA 71"},
        {"divide 100; out on", 0, "ATtenuation 100.0\n", ""},
        // what the attenuator refuses shows at once when a setting sent it,
        // else at the next command
        {"NATIVE ATtenuation 0.0", 0, "ATTENUATION 0.0 \n", ""},
        {"DIVIDE 10", -1, "", "DRIVER ERROR-> CVL RA71 HAS INTERNAL ERROR"},
        {"NATIVE RANGE 3", 0, "RANGE 3 \n", ""},
        {"OUT ON", -1, "", "DRIVER ERROR-> CVL RA71 HAS INTERNAL ERROR"},
        {"DIVIDE 10", 0, "ATtenuation 10.0\n", ""},
        {"ZERO", -1, "", "DRIVER ERROR-> CVL RA71 COMMAND <ZERO> NOT SUPPORTED"},
    };
    expect_statements(rows, atten1);
    EXPECT_EQ(attenuator().ratio(), 10.0);

    // One poll before the command and one after the setting.
    bus().clear_trace();
    ASSERT_EQ(Atten("DIVIDE 40", 1), 0);
    EXPECT_EQ(polls_on_bus(), 2);
    // An attenuator that is not on the bus.
    EXPECT_EQ(Atten("DIVIDE 40", 2), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Atten WON'T COMMUNICATE");
}

TEST_F(Ra71Driver, TheOutputIsTheInputDividedByTheRatio)
{
    ASSERT_EQ(Atten("RESET", 1), 0);
    EXPECT_NEAR(world().resolve(CH1).mean(), 10.0 / 20000.0, 1e-12);  // INit: the most it divides
    ASSERT_EQ(Atten("DIVIDE 1000", 1), 0);
    EXPECT_NEAR(world().resolve(CH1).mean(), 0.01, 1e-12);
    ASSERT_EQ(Atten("DIVIDE 4.5", 1), 0);
    EXPECT_NEAR(world().resolve(CH1).mean(), 2.5, 1e-9);
    // A ratio refused leaves the one set before.
    EXPECT_EQ(Atten("DIVIDE 1", 1), -1);
    ASSERT_EQ(Atten("NATIVE ATTENUATION 3", 1), 0);
    EXPECT_EQ(attenuator().ratio(), 4.0);
    EXPECT_NEAR(world().resolve(CH1).mean(), 2.5, 1e-9);
}

}  // namespace
}  // namespace vrx::test
