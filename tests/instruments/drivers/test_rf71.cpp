// The RF71 counter driver against the simulated counter: the strings each
// statement sends, the readings of what its inputs' nets carry (inside the
// accuracy the counter itself states), measurements that never complete,
// and the replies it cannot use.
#include <cmath>

#include "inst_fixture.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"
#include "sim/devices/rf71.h"

namespace vrx::test {
namespace {

using sim::Signal;

const sim::Terminal SRC_A = sim::Terminal::of("SRC", 1, "A");
const sim::Terminal SRC_B = sim::Terminal::of("SRC", 1, "B");

// The counter's two inputs, each on a net of its own with a test source.
const char* const COUNTER_WIRING =
    "PORT 1 IN_A COUNTER INPUT A\n"
    "PORT 2 IN_B COUNTER INPUT B\n"
    "BIND Dc 1 A 1\n"
    "BIND Dc 1 B 2\n"
    "BIND SRC 1 A 1\n"
    "BIND SRC 1 B 2\n";

class Rf71Driver : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        attach_station("device 0 3 rf71 unit=1 seed=7\n");
        ASSERT_EQ(world().load_text(COUNTER_WIRING), 0) << current_error_text();
        write_g_config(instrument("Dc", "rf71", 1, 3));
        inst_state().instruments_initialised = 1;
    }
    sim::Rf71& counter() { return *dynamic_cast<sim::Rf71*>(bus().device_at(3)); }
    // Runs a command; the result, the status and the bus messages.
    int dc(const char* command, double* result = nullptr)
    {
        double scratch = 0.0;
        bus().clear_trace();
        clear_error();
        return Dc(command, result ? result : &scratch, 1);
    }
    double seconds() { return static_cast<double>(station_clock().now_us()) * 1e-6; }
};

TEST_F(Rf71Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;  // "" when none
    };
    const Case cases[] = {
        {"ATT CH1 2.5", 0, "CHA A; ATT 5\n", ""},
        {"ATT CH2 2.4", 0, "CHA B; ATT 1\n", ""},
        {"TERM CH2 50", 0, "CHA B;TERM LO\n", ""},
        {"TERM CH1 100", 0, "CHA A;TERM HI\n", ""},
        {"COUP CH1 AC; COUP CH2 DC", 0, "CHA A; COU AC\nCHA B; COU DC\n", ""},
        {"SLOPE CH2 NEG", 0, "CHA B;SLO NEG\n", ""},
        {"AUTO; CLEAR; START; STOP", 0, "AUTO\nRESET\nSTART\nSTOP\n", ""},
        {"AVGS 100", 0, "AVGS 100.000000\n", ""},
        {"DIFF ON; FILTER OFF; PRESCALE ON", 0, "NULL ON\nFILTER OFF\nPRE ON\n", ""},
        {"MODE FREQ;MODE PERIOD;MODE WIDTH;MODE RISE", 0, "FREQ\nPERIOD\nWIDTH\nRISE A\n", ""},
        {"MODE TOTAL;MODE TIME;MODE EVENTS", 0, "TOT A\nTIME AB\nEVENTS BA\n", ""},
        {"RESET", 0, "INIT\n", ""},
        {"AMPL 3", 0, "", ""},
        {"NATIVE ratio ab", 0, "RATIO AB \n", ""},
        {"ATT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC ATT COMMAND."},
        {"ATT CH3 5", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DC ATT COMMAND CH3"},
        {"TERM CH1", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC TERM CH1 COMMAND."},
        {"COUP CH1 GND", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DC COUP CH1 COMMAND GND"},
        {"SLOPE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC SLOPE COMMAND."},
        {"DIFF", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC DIFF COMMAND."},
        {"FILTER HALF", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR RF73 FILTER COMMAND HALF"},
        {"MODE RATIO", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR RF73 MODE COMMAND RATIO"},
        {"PRESCALE 2", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR RF73 PRESCALE COMMAND 2"},
        {"AVGS", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC AVGS COMMAND."},
        {"AVGS 2E9", -1, "", "DRIVER ERROR-> 2e+09 AVGS WOULD EXCEED DC RANGE"},
        {"AVGS NAN", -1, "", "DRIVER ERROR-> nan AVGS WOULD EXCEED DC RANGE"},
        {"HOLD", -1, "", "DRIVER ERROR-> CVL RF71 COMMAND <HOLD> NOT SUPPORTED"},
        // a failing statement stops the rest
        {"AUTO; MODE SPEED; CLEAR", -1, "AUTO\n", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR RF73 MODE COMMAND SPEED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(dc(c.command), c.rc);
        EXPECT_EQ(messages_on_bus(), c.sent);
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
    EXPECT_EQ(counter().unknown_statements(), 0);
}

TEST_F(Rf71Driver, LevelIsCheckedAgainstTheAttenuationTheCounterReports)
{
    EXPECT_EQ(dc("LEVEL CH1 1.5"), 0) << current_error_text();
    EXPECT_EQ(messages_on_bus(), "CHA A\nATT?\nATT  1;COU DC;TERM HI;SLO POS;LEVEL +0.000\nLEVEL 1.500000\n");
    // Three volts needs attenuation 5.
    EXPECT_EQ(dc("LEVEL CH1 3"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> 3 ATT  1; WOULD EXCEED DC RANGE");
    EXPECT_EQ(messages_on_bus(), "CHA A\nATT?\nATT  1;COU DC;TERM HI;SLO POS;LEVEL +1.500\n");
    EXPECT_EQ(dc("ATT CH2 5; LEVEL CH2 -3"), 0) << current_error_text();
    EXPECT_EQ(dc("LEVEL CH2 -10.5"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> -10.5 ATT  5; WOULD EXCEED DC RANGE");
    EXPECT_EQ(dc("LEVEL CH1"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC LEVEL CH1 COMMAND.");

    // A reply it cannot recognise is asked for six times.
    counter().knobs.garble = true;
    EXPECT_EQ(dc("LEVEL CH1 1"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NO RESPONSE FROM rf71");
    const std::string sent = messages_on_bus();
    std::size_t asked = 0;
    for (std::size_t at = sent.find("ATT?"); at != std::string::npos; at = sent.find("ATT?", at + 1))
        ++asked;
    EXPECT_EQ(asked, 6u);
    EXPECT_EQ(sent.find("LEVEL "), std::string::npos);
}

TEST_F(Rf71Driver, ReadingsOfWhatTheNetsCarryAreWithinTheCountersAccuracy)
{
    // A 1 kHz square from 0 to 1 V, high a quarter of the period, 2 us
    // edges; B the same rate 123 ns later; the levels at the middle.
    Signal a = Signal::square(1.0, 1e3, 0.5);
    a.duty = 0.25;
    a.rise = 2e-6;
    Signal b = a;
    b.delay = 123e-9;
    world().drive(SRC_A, a);
    world().drive(SRC_B, b);
    ASSERT_EQ(dc("LEVEL CH1 0.5; LEVEL CH2 0.5"), 0) << current_error_text();
    struct Case {
        const char* mode;
        const char* accuracy;  // "" when the counter states none
        double expected;
        double tolerance;  // when it states none
    };
    const Case cases[] = {
        {"MODE FREQ", "ACCURACY HZ", 1e3, 0},
        {"MODE PERIOD", "ACCURACY SEC PER", 1e-3, 0},
        {"MODE PERIOD; AVGS 10", "ACCURACY SECONDS PERIOD", 1e-3, 0},
        {"MODE WIDTH; AVGS 0", "ACCURACY SEC WIDTH", 0.25e-3, 0},
        // 10-90 % of a 2 us linear edge, with the input's own 350 ps
        {"MODE RISE", "", std::hypot(2e-6, 350e-12), 1e-9},
        {"MODE TIME", "", 123e-9, 1e-9},
        {"MODE FREQ; TERM CH1 50", "ACCURACY HZ", 1e3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(dc(c.mode), 0) << current_error_text();
        double reading = 0.0;
        ASSERT_EQ(dc("SEND", &reading), 0) << current_error_text();
        if (*c.accuracy) {
            double accuracy = 0.0;
            ASSERT_EQ(dc(c.accuracy, &accuracy), 0) << current_error_text();
            EXPECT_GT(accuracy, 0.0);
            EXPECT_LE(std::fabs(reading - c.expected), accuracy) << reading;
            EXPECT_NE(reading, c.expected);  // the counter has errors of its own
        } else {
            EXPECT_NEAR(reading, c.expected, c.tolerance);
        }
    }
    // B at ten times A's rate: ten B events in each A period, and the ratio.
    Signal tenfold = Signal::square(1.0, 1e4, 0.5);
    tenfold.delay = 30e-6;
    world().drive(SRC_B, tenfold);
    double reading = 0.0;
    ASSERT_EQ(dc("TERM CH1 1E6; MODE EVENTS; SEND", &reading), 0) << current_error_text();
    EXPECT_EQ(reading, 10.0);
    ASSERT_EQ(dc("NATIVE RATIO AB; SEND", &reading), 0) << current_error_text();
    EXPECT_NEAR(reading, 0.1, 1e-9);
}

TEST_F(Rf71Driver, TheTerminationLoadsTheNetAndTheCouplingDecidesWhatCrosses)
{
    // 2 V open circuit behind 50 ohms, from 0 V up.
    world().drive(SRC_A, Signal::square(2.0, 1e6, 1.0, 50.0));
    double v = 0.0;
    ASSERT_EQ(dc("MAX?", &v), 0) << current_error_text();
    EXPECT_NEAR(v, 2.0, 1e-3);
    ASSERT_EQ(dc("TERM CH1 50; MAX?", &v), 0);
    EXPECT_NEAR(v, 1.0, 1e-6);
    ASSERT_EQ(dc("MIN?", &v), 0);
    EXPECT_NEAR(v, 0.0, 1e-6);
    EXPECT_EQ(messages_on_bus().rfind("MIN?\nMIN ", 0), 0u);

    // At a level of 0 V the DC-coupled input never crosses: the wave only
    // touches it. AC-coupled, it swings about 0 V.
    ASSERT_EQ(dc("MODE FREQ; LEVEL CH1 0"), 0) << current_error_text();
    const double before = seconds();
    double reading = -1.0;
    EXPECT_EQ(dc("SEND", &reading), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->  TIME OUT OCCURRED WHILE WAITING FOR DC READING");
    EXPECT_GE(seconds() - before, 5.0);
    EXPECT_LT(seconds() - before, 6.0);
    EXPECT_EQ(reading, 0.0);  // as the family left it: no reading
    const std::string sent = messages_on_bus();
    EXPECT_EQ(sent.rfind("RESET\nRDY?\nRDY 0\n", 0), 0u) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 8), "OPC OFF\n");
    EXPECT_EQ(sent.find("SEND\n"), std::string::npos);

    ASSERT_EQ(dc("COUP CH1 AC; SEND", &reading), 0) << current_error_text();
    EXPECT_NEAR(reading, 1e6, 10.0);
    const std::string done = messages_on_bus();
    EXPECT_NE(done.find("RDY?\nRDY 1\nSEND\n"), std::string::npos) << done;
    EXPECT_EQ(done.substr(done.size() - 8), "OPC OFF\n");
}

TEST_F(Rf71Driver, OnlyCrossingsThatHappenAreCounted)
{
    ASSERT_EQ(dc("LEVEL CH1 0.5; MODE TOTAL"), 0);
    // Nothing on the input: SEND 2 gives up after two seconds.
    double before = seconds();
    EXPECT_EQ(dc("SEND 2"), -1);
    EXPECT_GE(seconds() - before, 2.0);
    EXPECT_LT(seconds() - before, 3.0);

    // A burst of 25 periods starting a little later: the totalizing gate
    // sees all of them and nothing after.
    Signal burst = Signal::square(1.0, 1e4, 0.5);
    burst.delay = seconds() + 0.01;
    burst.cycles = 25;
    world().drive(SRC_A, burst);
    ASSERT_EQ(dc("START"), 0);
    advance_s(1);
    double total = 0.0;
    ASSERT_EQ(dc("STOP; READ", &total), 0) << current_error_text();
    EXPECT_EQ(total, 25.0);

    // A burst long over by the time a frequency is asked for: never ready.
    ASSERT_EQ(dc("MODE FREQ"), 0);
    EXPECT_EQ(dc("SEND 1"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->  TIME OUT OCCURRED WHILE WAITING FOR DC READING");
    // Too fast for the input without its prescaler.
    world().drive(SRC_A, Signal::sine(1.0, 500e6, 0.5));
    EXPECT_EQ(dc("SEND 1"), -1);
    double f = 0.0;
    ASSERT_EQ(dc("PRESCALE ON; SEND 1", &f), 0) << current_error_text();
    EXPECT_NEAR(f, 500e6, 500e6 * 5e-6);
}

TEST_F(Rf71Driver, Accuracy)
{
    struct Case {
        const char* name;
        Signal a;
        const char* setup;
        const char* command;
        double accuracy;
    };
    const Case cases[] = {
        // a period of 1 ms, no averaging (300 periods in the gate), 1 Mohm
        {"period", Signal::square(1.0, 1e3, 0.5), "MODE PERIOD", "ACCURACY SECONDS PERIOD", 7.4564e-9},
        // 100 Hz averaged ten times, 50 ohms
        {"frequency", Signal::square(1.0, 100.0, 0.5, 25.0), "MODE FREQ; AVGS 10; TERM CH1 50", "ACCURACY HERTZ",
         1.3496e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dc("RESET"), 0);
        world().drive(SRC_A, c.a);
        ASSERT_EQ(dc(c.setup), 0) << current_error_text();
        ASSERT_EQ(dc("LEVEL CH1 0.25; SEND"), 0) << current_error_text();
        double accuracy = 0.0;
        ASSERT_EQ(dc(c.command, &accuracy), 0) << current_error_text();
        EXPECT_NEAR(accuracy, c.accuracy, c.accuracy * 1e-4);
        EXPECT_EQ(messages_on_bus().rfind("SET?\n", 0), 0u);
    }
}

TEST_F(Rf71Driver, AccuracyRefusals)
{
    world().drive(SRC_A, Signal::square(1.0, 1e3, 0.5));
    ASSERT_EQ(dc("LEVEL CH1 0.5; MODE FREQ; SEND"), 0) << current_error_text();
    struct Case {
        const char* setup;  // "" for none
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {"", "ACCURACY", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC ACCURACY COMMAND."},
        {"", "ACCURACY FURLONGS", "DRIVER ERROR-> CAN NOT IDENTIFY <FURLONGS> ARGUMENT"},
        {"", "ACCURACY VOLTS", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DC ACCURACY COMMAND VOLTS"},
        {"", "ACCURACY SEC", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC ACCURACY SECONDS <MOD> COMMAND."},
        {"", "ACCURACY SEC RISE", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DC ACCURACY COMMAND RISE"},
        {"", "ACCURACY SEC WIDTH",
         "DRIVER ERROR-> DC ACCURACY INAPPROPRIATE ACCURACY UNITS SECONDS WIDTH SPECIFIED"},
        {"", "ACCURACY RATIO 1KHZ 1KHZ", "DRIVER ERROR-> DC ACCURACY INAPPROPRIATE ACCURACY UNITS RATIO SPECIFIED"},
        {"MODE PERIOD", "ACCURACY HZ", "DRIVER ERROR-> DC ACCURACY INAPPROPRIATE ACCURACY UNITS HERTZ SPECIFIED"},
        {"NATIVE RATIO AB", "ACCURACY RATIO",
         "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC ACCURACY RATIO <FREQ A> COMMAND."},
        {"NATIVE RATIO AB", "ACCURACY RATIO 1000HZ",
         "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DC ACCURACY RATIO <FREQ B> COMMAND."},
        {"NATIVE RATIO AB", "ACCURACY RATIO 1000 100HZ",
         "DRIVER ERROR-> DC ACCURACY INAPPROPRIATE ACCURACY UNITS RATIO SPECIFIED"},
        {"NATIVE RATIO AB", "ACCURACY RATIO 1000HZ 100HX",
         "DRIVER ERROR-> DC ACCURACY INAPPROPRIATE ACCURACY UNITS RATIO SPECIFIED"},
        // readings and frequencies the formulas would divide by
        {"NATIVE RATIO AB", "ACCURACY RATIO 1000HZ 0HZ", "DRIVER ERROR-> DC ACCURACY UNDEFINED FOR RATIO 1000HZ:0HZ"},
        {"NATIVE RATIO AB", "ACCURACY RATIO 0HZ 100HZ", "DRIVER ERROR-> DC ACCURACY UNDEFINED FOR RATIO 0HZ:100HZ"},
        {"RESET; MODE FREQ", "ACCURACY HZ", "DRIVER ERROR-> DC ACCURACY UNDEFINED FOR A READING OF 0"},
        {"RESET; MODE PERIOD", "ACCURACY SEC PER", "DRIVER ERROR-> DC ACCURACY UNDEFINED FOR A READING OF 0"},
        {"RESET; MODE WIDTH", "ACCURACY SEC WID", "DRIVER ERROR-> DC ACCURACY UNDEFINED FOR A READING OF 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        if (*c.setup) {
            ASSERT_EQ(dc(c.setup), 0) << current_error_text();
        }
        double accuracy = 5.0;
        EXPECT_EQ(dc(c.command, &accuracy), -1);
        EXPECT_EQ(current_error_text(), std::string(c.message).substr(0, ERROR_TEXT_MAX));
        EXPECT_EQ(accuracy, 0.0);  // zeroed by the family, nothing stored
    }
    // The ratio of two real frequencies.
    double accuracy = 0.0;
    ASSERT_EQ(dc("NATIVE RATIO AB; ACCURACY RATIO 1000HZ 100HZ", &accuracy), 0) << current_error_text();
    const double T = std::sqrt(0.0005 * 0.0005 + 0.00014 * 0.00014) / 1000.0;
    const double ne = 1000 * 0.3;
    EXPECT_NEAR(accuracy, 1.4 * T * 100 / ne + 1000 / (100 * ne), 1e-12);
}

TEST_F(Rf71Driver, QueriesAndRepliesItCannotUse)
{
    world().drive(SRC_A, Signal::square(1.0, 1e3, 0.5));
    double v = 0.0;
    ASSERT_EQ(dc("READY?", &v), 0);
    EXPECT_EQ(v, 0.0);  // the measurement INIT started has not crossed 0 V
    ASSERT_EQ(dc("LEVEL CH1 0.5", &v), 0);
    advance_s(1);
    ASSERT_EQ(dc("READY?", &v), 0);
    EXPECT_EQ(std::fmod(v, 2.0), 1.0);
    ASSERT_EQ(dc("READ", &v), 0);
    EXPECT_NEAR(v, 1e3, 0.01);
    EXPECT_EQ(messages_on_bus().substr(0, 5), "SEND\n");

    counter().knobs.garble = true;
    for (const char* q : {"READ", "READY?", "MAX?", "MIN?", "SEND", "ACCURACY HZ"}) {
        SCOPED_TRACE(q);
        v = 3.0;
        EXPECT_EQ(dc(q, &v), -1);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RF71 DC HAS INTERNAL ERROR");
        EXPECT_EQ(v, 0.0);
    }
    counter().knobs.garble = false;
    counter().knobs.mute = true;
    EXPECT_EQ(dc("READ", &v), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Dc WON'T COMMUNICATE");
}

}  // namespace
}  // namespace vrx::test
