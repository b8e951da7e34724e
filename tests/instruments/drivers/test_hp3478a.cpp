// The HP 3478A multimeter driver on the simulated station: the codes each
// statement sends, the full scale and test current of every range (those
// below 3 units included), readings of the wiring with each trigger, and
// every way a reading fails, each leaving the service request off.
#include <cstdlib>
#include <string>

#include "driver_cases.h"
#include "instruments/families.h"
#include "platform/clock.h"
#include "sim/devices/hp3478a.h"

namespace vrx::test {
namespace {

const sim::Terminal PS = sim::Terminal::of("Ps", 1, "SCOPE");
const sim::Terminal CH1 = sim::Terminal::of("DUT", 1, "CH1");

class Hp3478aDriver : public DriverStation {
protected:
    void SetUp() override
    {
        DriverStation::SetUp();
        attach_station("device 0 23 hp3478a unit=1 seed=5\n"
                       "device 0 24 scripted stb=1\nreply M11 \"+1.0E+0 OHMS\"\n"
                       "device 0 26 scripted stb=1\nreply M11 \"OVLD\"\n"
                       "device 0 27 scripted stb=4\n"
                       "wiring wiring\n");
        write_g_config(instrument("Dm", "hp3478a", 1, 23) + instrument("Dm", "hp3478a", 2, 24) +
                       instrument("Dm", "hp3478a", 3, 25) + instrument("Dm", "hp3478a", 4, 26) +
                       instrument("Dm", "hp3478a", 5, 27));
        inst_state().instruments_initialised = 1;
        ASSERT_TRUE(world().plug(20, 2, 13));  // the supply's scope head to the tee
        ASSERT_TRUE(world().plug(21, 14, 7));  // the tee to the meter
    }
    sim::Hp3478a& meter() { return *dynamic_cast<sim::Hp3478a*>(bus().device_at(23)); }
    static int dm1(const char* command, double* result) { return Dm(command, result, 1); }

    // A SEND's messages "M11", the reading, "M10": the reading's text.
    std::string reading_sent()
    {
        const std::string m = messages_on_bus();
        EXPECT_EQ(m.substr(0, 4), "M11\n");
        EXPECT_EQ(m.size() > 9 ? m.substr(m.size() - 4) : "", "M10\n");
        return m.size() > 9 ? m.substr(4, m.size() - 9) : "";
    }
};

TEST_F(Hp3478aDriver, SettingsSendTheirCodesAndRangesAnswerTheirFullScale)
{
    const Statement rows[] = {
        {"RESET", 0, "H1\nT1\n", ""},
        {"RANGE?", -1, "", "DRIVER ERROR-> CANNOT RETURN RANGE WITH DMM IN AUTORANGE"},
        {"TESTAMPS?", -1, "", "DRIVER ERROR-> MISSING DMM RANGE SET IN TESTAMPS?"},
        {"MODE DCV", 0, "F1\n", ""},
        {"RANGE 10 DCV", 0, "R1\n", ""},
        {"RANGE?", 0, "", "", 30.0},
        {"RANGE 500 DCV", 0, "R2\n", ""},
        {"RANGE?", 0, "", "", 300.0},
        // the ranges below 3 V have their full scale too
        {"RANGE 0.1 DCV", 0, "R-1\n", ""},
        {"RANGE?", 0, "", "", 0.3},
        {"RANGE -0.01 DCV", 0, "R-2\n", ""},
        {"RANGE?", 0, "", "", 0.03},
        {"TESTAMPS?", -1, "", "DRIVER ERROR-> NO TEST CURRENT FOR DMM RANGE R-2"},
        {"RANGE 2 DCV", 0, "R0\n", ""},
        {"TESTAMPS?", 0, "", "", 0.001},
        {"MODE ACV", 0, "F2\n", ""},
        {"RANGE 1 ACV", 0, "R0\n", ""},
        {"RANGE 0.01 ACV", 0, "R-1\n", ""},  // its lowest AC range
        {"MODE OHMS", 0, "F3\n", ""},
        {"RANGE 10 OHMS", 0, "R1\n", ""},
        {"RANGE 1 OHMS", 0, "R1\n", ""},  // its lowest ohms range
        {"TESTAMPS?", 0, "", "", 0.001},
        {"RANGE 50000 OHMS", 0, "R5\n", ""},
        {"TESTAMPS?", 0, "", "", 1e-5},
        {"MODE 4OHMS", 0, "F4\n", ""},
        {"RANGE 1E8 4OHMS", 0, "R7\n", ""},
        {"RANGE?", 0, "", "", 3e7},
        {"TESTAMPS?", 0, "", "", 1e-7},
        // the test current of a value is that of the ohms range holding it
        {"TESTAMPS? 0.1", 0, "", "", 0.001},
        {"TESTAMPS? 5E6", 0, "", "", 1e-7},
        {"TESTAMPS? 2000", 0, "", "", 0.001},
        {"MODE DCA", 0, "F5\n", ""},
        {"RANGE 1 DCA", 0, "R0\n", ""},
        {"RANGE 0.01 DCA", 0, "R-1\n", ""},
        {"RANGE?", 0, "", "", 0.3},
        {"MODE ACA", 0, "F6\n", ""},
        {"RANGE 30 ACA", 0, "R0\n", ""},
        {"RANGE AUTO", 0, "RA\n", ""},
        {"RANGE?", -1, "", "DRIVER ERROR-> CANNOT RETURN RANGE WITH DMM IN AUTORANGE"},
        {"RANGE 5", -1, "", "DRIVER ERROR-> NO MODE GIVEN FOR DMM RANGE COMMAND"},
        {"RANGE 5 VOLTS", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DMM RANGE COMMAND VOLTS"},
        {"RANGE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM RANGE COMMAND."},
        {"MODE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM MODE COMMAND."},
        {"MODE WATTS", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR HP3478A DMM MODE COMMAND WATTS"},
        {"TRIG SINGLE", 0, "T3\n", ""},
        {"TRIG EXT", 0, "T2\n", ""},
        {"TRIG INT", 0, "T1\n", ""},
        {"TRIG", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM TRIG COMMAND."},
        {"TRIG HOLD", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM TRIG COMMAND HOLD"},
        {"AUTOZERO OFF", 0, "Z0\n", ""},
        {"AUTO ON", 0, "Z1\n", ""},
        {"AUTOZERO", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM AUTOZERO COMMAND."},
        {"AUTOZERO 1", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DMM AUTOZERO COMMAND 1"},
        {"NATIVE n4", 0, "N4 \n", ""},
        {"ACCURACY VOLTS", -1, "", "DRIVER ERROR-> HP 3478A COMMAND <ACCURACY> NOT SUPPORTED"},
    };
    expect_statements(rows, dm1);
    EXPECT_EQ(meter().function(), sim::MeterFunction::aca);
    EXPECT_EQ(meter().range(), sim::Hp3478a::AUTORANGE);
    EXPECT_EQ(meter().trigger_mode(), 1);
    EXPECT_TRUE(meter().autozero());

    // Each g_config unit keeps its own range.
    double r = 0.0;
    ASSERT_EQ(Dm("RANGE 10 DCV", &r, 1), 0);
    EXPECT_EQ(Dm("RANGE?", &r, 2), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CANNOT RETURN RANGE WITH DMM IN AUTORANGE");
    EXPECT_EQ(Dm("RANGE?", &r, 1), 0);
    EXPECT_EQ(r, 30.0);
    // A set-up alone needs no place for a result, nor does a query's.
    EXPECT_EQ(Dm("MODE DCV", nullptr, 1), 0) << current_error_text();
    EXPECT_EQ(meter().function(), sim::MeterFunction::dcv);
    EXPECT_EQ(Dm("RANGE?", nullptr, 1), 0) << current_error_text();
}

TEST_F(Hp3478aDriver, ReadingsFollowTheInputWithEachTrigger)
{
    struct Case {
        const char* setup;
        std::function<void()> input;
        double truth, tolerance;
        int gets;  // bus triggers the SEND sends
    };
    const auto current_sine = [](double app) {
        sim::Signal s = sim::Signal::sine(app, 60.0);
        s.kind = sim::SourceKind::current;
        return s;
    };
    const Case cases[] = {
        {"MODE DCV;RANGE 10 DCV", [&] { world().drive(PS, sim::Signal::dc(5.0)); }, 5.0, 0.002, 0},
        {"MODE DCV;RANGE AUTO", [&] { world().drive(PS, sim::Signal::dc(-0.02)); }, -0.02, 1e-5, 0},
        {"MODE ACV;RANGE 1 ACV;TRIG SINGLE", [&] { world().drive(PS, sim::Signal::sine(2.0, 1000.0)); },
         1.0 / std::sqrt(2.0), 0.003, 1},
        {"MODE DCA;RANGE 0.01 DCA;TRIG EXT", [&] { world().drive(PS, sim::Signal::current(0.01)); }, 0.01, 5e-5,
         1},
        {"MODE ACA;RANGE 1 ACA;TRIG INT", [&] { world().drive(PS, current_sine(0.5)); }, 0.25 / std::sqrt(2.0),
         0.003, 0},
        {"MODE 4OHMS;RANGE 1E6 4OHMS",
         [&] {
             world().unplug(21);
             world().drive(PS, sim::Signal{});
             world().set_relay(1, 601, true);  // the meter to a 1 Mohm DUT input
             world().set_load(CH1, {1e6});
         },
         1e6, 300.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        c.input();
        double r = 0.0;
        ASSERT_EQ(Dm(c.setup, &r, 1), 0) << current_error_text();
        const int triggers = meter().triggers();
        bus().clear_trace();
        ASSERT_EQ(Dm("SEND", &r, 1), 0) << current_error_text();
        const std::string text = reading_sent();
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), r) << text;
        // The meter's own form: five decimals, an exponent without leading zeros.
        const std::size_t e = text.find('E');
        ASSERT_NE(e, std::string::npos) << text;
        EXPECT_EQ(text[e - 6], '.') << text;
        EXPECT_TRUE(text.substr(e + 2) == "0" || text[e + 2] != '0') << text;
        EXPECT_NEAR(r, c.truth, c.tolerance);
        EXPECT_NE(r, c.truth);
        EXPECT_EQ(meter().triggers() - triggers, c.gets);
        EXPECT_EQ(meter().mask(), 8);  // M10: data ready asks for service no more
    }
}

TEST_F(Hp3478aDriver, EveryFailedReadingLeavesTheServiceRequestOff)
{
    double r = 0.0;
    // 5 V on the 300 mV range: the meter's overload reading.
    world().drive(PS, sim::Signal::dc(5.0));
    ASSERT_EQ(Dm("MODE DCV;RANGE 0.1 DCV", &r, 1), 0);
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM OVER RANGED");
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(messages_on_bus(), "M11\n+9.99999E+9\nM10\n");
    EXPECT_EQ(meter().mask(), 8);

    // Single trigger and no reading: the limit, 5 s or the argument's.
    meter().busy = true;
    ASSERT_EQ(Dm("TRIG SINGLE", &r, 1), 0);
    for (const auto& [command, seconds] : {std::pair{"SEND", 5}, std::pair{"SEND 2", 2}}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(Dm("NATIVE M00", &r, 1), 0);
        bus().clear_trace();
        clear_error();
        const Micros start = station_clock().now_us();
        EXPECT_EQ(Dm(command, &r, 1), -1);
        const Micros took = station_clock().now_us() - start;
        EXPECT_GE(took, seconds * 1000000LL);
        EXPECT_LT(took, (seconds + 2) * 1000000LL);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> TIME OUT OCCURED WHILE WAITING FOR DMM MEASUREMENT");
        EXPECT_EQ(messages_on_bus(), "M11\nM10\n");
        EXPECT_EQ(meter().mask(), 8);
    }
    meter().busy = false;
    ASSERT_EQ(Dm("TRIG SINGLE", &r, 1), 0);  // the last trigger's reading given up

    // The reading ends in the meter's internal error.
    meter().fail_reading = true;
    ASSERT_EQ(Dm("NATIVE M00", &r, 1), 0);
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "M11\nM10\n");
    EXPECT_EQ(meter().mask(), 8);
    meter().fail_reading = false;

    // An internal error standing before the command: nothing is sent.
    meter().internal_error = true;
    bus().clear_trace();
    EXPECT_EQ(Dm("MODE DCV", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    meter().internal_error = false;

    // Replies that are no reading, or a garbled one.
    EXPECT_EQ(Dm("SEND", &r, 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM");
    EXPECT_EQ(scripted(26)->messages().back(), "M10");
    EXPECT_EQ(Dm("SEND", &r, 2), 0);  // a number first is a reading
    EXPECT_EQ(r, 1.0);
    meter().knobs.garble = true;
    ASSERT_EQ(Dm("TRIG INT", &r, 1), 0);
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM");
    EXPECT_EQ(r, 0.0);
    meter().knobs.garble = false;

    // A status bit that stays set, but not data ready: the wait still ends,
    // without polling the bus at full speed.
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND 1", &r, 5), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> TIME OUT OCCURED WHILE WAITING FOR DMM MEASUREMENT");
    EXPECT_LT(polls_on_bus(), 40);

    // A meter that is not on the bus.
    EXPECT_EQ(Dm("SEND", &r, 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Dm WON'T COMMUNICATE");
}

}  // namespace
}  // namespace vrx::test
