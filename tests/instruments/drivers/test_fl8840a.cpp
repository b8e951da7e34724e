// The Fluke 8840A/8842A multimeter driver on the simulated station: the codes
// each statement sends, the full scale and test current from the meter's
// "G0" answer, readings of the wiring, and every way a reading fails, each
// leaving the service request off.
#include <cstdlib>
#include <string>

#include "driver_cases.h"
#include "instruments/families.h"
#include "platform/clock.h"
#include "sim/devices/fluke884x.h"

namespace vrx::test {
namespace {

const sim::Terminal PS = sim::Terminal::of("Ps", 1, "SCOPE");
const sim::Terminal CH1 = sim::Terminal::of("DUT", 1, "CH1");

class Fl8840aDriver : public DriverStation {
protected:
    void SetUp() override
    {
        DriverStation::SetUp();
        attach_station("device 0 1 fl8840a unit=1 seed=1\n"
                       "device 0 2 fl8842a unit=2\n"
                       "device 0 11 scripted\nreply G0 \"X300\"\n"
                       "device 0 12 scripted\nreply G0 \"19\"\n"
                       "device 0 13 scripted\nreply G0 \"1\"\n"
                       "device 0 14 scripted\nreply G0 \"53\"\n"
                       "device 0 15 scripted stb=1\n"
                       "wiring wiring\n");
        std::string records = instrument("Dm", "fl8840a", 1, 1) + instrument("Dm", "fl8842a", 2, 2) +
                              instrument("Dm", "fl8840a", 3, 3);
        for (int a = 11; a <= 15; ++a)
            records += instrument("Dm", "fl8840a", a, a);
        write_g_config(records);
        inst_state().instruments_initialised = 1;
        ASSERT_TRUE(world().plug(20, 2, 13));  // the supply's scope head to the tee
        ASSERT_TRUE(world().plug(21, 14, 7));  // the tee to the meter
    }
    sim::Fluke884x& meter() { return *dynamic_cast<sim::Fluke884x*>(bus().device_at(1)); }
    static int dm1(const char* command, double* result) { return Dm(command, result, 1); }
};

TEST_F(Fl8840aDriver, SettingsSendTheirCodesAndRangesComeFromTheMeter)
{
    world().drive(PS, sim::Signal::dc(5.0));
    const Statement rows[] = {
        {"RESET", 0, "*\n", ""},
        {"MODE DCV", 0, "F1\n", ""},
        // in autorange the meter tells the range it is on
        {"RANGE?", 0, "G0\n1300\n", "", 20.0},
        {"RANGE 0.01 DCV", 0, "R8\n", ""},
        {"RANGE?", 0, "G0\n1800\n", "", 0.02},
        {"RANGE 0.1 DCV", 0, "R1\n", ""},
        {"RANGE?", 0, "G0\n1100\n", "", 0.2},
        {"RANGE 5 DCV", 0, "R3\n", ""},
        {"RANGE 1500 DCV", 0, "R5\n", ""},
        {"RANGE?", 0, "G0\n1500\n", "", 2000.0},
        {"RANGE AUTO", 0, "R0\n", ""},
        {"MODE DCA", 0, "F5\n", ""},
        {"RANGE 1 DCA", 0, "R5\n", ""},
        {"RANGE?", 0, "G0\n5500\n", "", 2.0},
        {"RANGE 0.0001 ACA", 0, "R2\n", ""},  // the smallest current range
        {"RANGE?", 0, "G0\n5200\n", "", 0.002},
        {"MODE OHMS", 0, "F3\n", ""},
        {"RANGE 10 OHMS", 0, "R8\n", ""},
        {"RANGE?", 0, "G0\n3800\n", "", 20.0},
        {"TESTAMPS?", 0, "G0\n3800\n", "", 0.001},
        {"MODE 4OHMS;RANGE 1E7 4OHMS", 0, "F4\nR6\n", ""},
        {"RANGE?", 0, "G0\n4600\n", "", 2e7},
        {"TESTAMPS?", 0, "G0\n4600\n", "", 5e-7},
        {"TESTAMPS? 100000", 0, "", "", 1e-5},
        {"TESTAMPS? 1", 0, "", "", 0.001},
        {"RANGE 5", -1, "", "DRIVER ERROR-> NO UNITS GIVEN FOR DMM RANGE COMMAND"},
        {"RANGE 5 VOLTS", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM RANGE COMMAND VOLTS"},
        {"MODE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM MODE COMMAND."},
        {"MODE WATTS", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM MODE COMMAND WATTS"},
        {"TRIG EXT", 0, "T1\n", ""},
        {"TRIG SINGLE", 0, "T1?\n", ""},
        {"TRIG INT", 0, "T0\n", ""},
        {"TRIG", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM TRIG COMMAND."},
        {"TRIG HOLD", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM TRIG COMMAND HOLD"},
        {"AUTOZERO ON", -1, "", "DRIVER ERROR-> AUTO ZERO COMMAND NOT SUPPORTED BY THE FLUKE DMM."},
        {"NATIVE s1", 0, "S1 \n", ""},
        {"ACCURACY VOLTS", -1, "", "DRIVER ERROR-> Fluke 8840a COMMAND <ACCURACY> NOT SUPPORTED"},
    };
    expect_statements(rows, dm1);
    EXPECT_EQ(meter().function(), sim::MeterFunction::ohms4);
    EXPECT_EQ(meter().range(), 6);
    EXPECT_EQ(meter().trigger_mode(), 0);

    // The 8842A is served by the same driver.
    double r = 0.0;
    bus().clear_trace();
    EXPECT_EQ(Dm("RESET", &r, 2), 0) << current_error_text();
    EXPECT_EQ(messages_on_bus(), "*\n");
}

TEST_F(Fl8840aDriver, ReadingsFollowTheInput)
{
    struct Case {
        const char* setup;
        std::function<void()> input;
        double truth, tolerance;
    };
    const Case cases[] = {
        {"MODE DCV;RANGE 5 DCV", [&] { world().drive(PS, sim::Signal::dc(5.0)); }, 5.0, 0.002},
        {"MODE DCV;RANGE 0.01 DCV;TRIG EXT", [&] { world().drive(PS, sim::Signal::dc(-0.012)); }, -0.012, 1e-5},
        {"MODE ACV;RANGE AUTO;TRIG INT", [&] { world().drive(PS, sim::Signal::sine(2.0, 1000.0)); },
         1.0 / std::sqrt(2.0), 0.003},
        {"MODE DCA;RANGE 0.01 DCA", [&] { world().drive(PS, sim::Signal::current(0.01)); }, 0.01, 5e-5},
        {"MODE OHMS;RANGE 1E6 OHMS",
         [&] {
             world().unplug(21);
             world().drive(PS, sim::Signal{});
             world().set_relay(1, 601, true);  // the meter to a 1 Mohm DUT input
             world().set_load(CH1, {1e6});
         },
         1e6, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        c.input();
        double r = 0.0;
        ASSERT_EQ(Dm(c.setup, &r, 1), 0) << current_error_text();
        bus().clear_trace();
        ASSERT_EQ(Dm("SEND", &r, 1), 0) << current_error_text();
        const std::string m = messages_on_bus();
        ASSERT_GT(m.size(), 13u);
        EXPECT_EQ(m.substr(0, 7), "N16P1?\n");
        EXPECT_EQ(m.substr(m.size() - 5), "N0P1\n");
        EXPECT_EQ(std::strtod(m.c_str() + 7, nullptr), r) << m;
        EXPECT_NEAR(r, c.truth, c.tolerance);
        EXPECT_NE(r, c.truth);
        EXPECT_EQ(meter().mask(), 0);  // N0P1
    }
}

TEST_F(Fl8840aDriver, EveryFailedReadingLeavesTheServiceRequestOff)
{
    double r = 0.0;
    // An overloaded input is no reading.
    world().drive(PS, sim::Signal::dc(5.0));
    ASSERT_EQ(Dm("MODE DCV;RANGE 0.1 DCV", &r, 1), 0);
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM OVER RANGED");
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(messages_on_bus(), "N16P1?\n+9.99999E+9\nN0P1\n");
    EXPECT_EQ(meter().mask(), 0);

    // No reading comes.
    meter().busy = true;
    for (const auto& [command, seconds] : {std::pair{"SEND", 5}, std::pair{"SEND 1", 1}}) {
        SCOPED_TRACE(command);
        bus().clear_trace();
        clear_error();
        const Micros start = station_clock().now_us();
        EXPECT_EQ(Dm(command, &r, 1), -1);
        const Micros took = station_clock().now_us() - start;
        EXPECT_GE(took, seconds * 1000000LL);
        EXPECT_LT(took, (seconds + 2) * 1000000LL);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> TIMEOUT OCCURED WHILE WAITING FOR DMM READING");
        EXPECT_EQ(messages_on_bus(), "N16P1?\nN0P1\n");
        EXPECT_EQ(meter().mask(), 0);
    }
    meter().busy = false;
    ASSERT_EQ(Dm("RESET;TRIG EXT", &r, 1), 0);  // readings only when asked for

    // The reading ends in the meter's error.
    meter().fail_reading = true;
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "N16P1?\nN0P1\n");
    meter().fail_reading = false;

    // An error standing before the command: nothing is sent.
    meter().internal_error = true;
    bus().clear_trace();
    EXPECT_EQ(Dm("MODE DCV", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    meter().internal_error = false;
    // A code the meter refused shows at the next command, once.
    ASSERT_EQ(Dm("NATIVE F9", &r, 1), 0);
    EXPECT_EQ(Dm("MODE DCV", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(Dm("MODE DCV", &r, 1), 0);

    // Garbled readings and "G0" answers.
    meter().knobs.garble = true;
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM");
    EXPECT_EQ(r, 0.0);
    meter().knobs.garble = false;
    for (int unit : {11, 12, 13}) {
        SCOPED_TRACE(unit);
        clear_error();
        EXPECT_EQ(Dm("RANGE?", &r, unit), -1);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM");
        EXPECT_EQ(Dm("TESTAMPS?", &r, unit), -1);
    }
    EXPECT_EQ(Dm("RANGE?", &r, 14), 0);  // the first two digits are all it needs
    EXPECT_EQ(r, 0.02);

    // A status bit SEND does not look at, standing: the wait still ends,
    // without polling the bus at full speed.
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND 1", &r, 15), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> TIMEOUT OCCURED WHILE WAITING FOR DMM READING");
    EXPECT_LT(polls_on_bus(), 40);

    // A meter that is not on the bus.
    EXPECT_EQ(Dm("SEND", &r, 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Dm WON'T COMMUNICATE");
}

}  // namespace
}  // namespace vrx::test
