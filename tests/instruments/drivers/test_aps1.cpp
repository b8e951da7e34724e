// The Audio Precision System 1 driver against the simulated analyzer: the
// strings of each setting and the error check after it (which leaves no
// message behind when the setting was taken), the settings the instrument
// refuses, RESET, and the analyzer's reading.
#include <cmath>

#include "inst_fixture.h"
#include "instruments/drivers/aps1.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"

namespace vrx::test {
namespace {

// Generator output A loops back to the analyzer's input.
const char* const APS_WIRING =
    "PORT 1 GEN_A APS1 GENERATOR OUTPUT A\n"
    "PORT 2 GEN_B APS1 GENERATOR OUTPUT B\n"
    "BIND Sg 1 OUT_A 1\n"
    "BIND Sg 1 OUT_B 2\n"
    "BIND Sg 1 IN 1\n";

// What the error check adds after a setting the analyzer took.
std::string taken(const std::string& sent) { return sent + "*esr?\n0\nerrmsg?\nNO ERROR\n"; }

// Runs each command against a fresh simulated station. Commands go in through sg, or through send
// where a test needs the reading back, and the tests then compare the return code, the bus trace
// and the recorded error text. Units 1 and 2 are two outputs of one analyzer at address 22, so a
// setting made through one unit is seen through the other. Units 3 and 4 exist to fail: one stays
// busy, the other gives fixed replies.
class Aps1Driver : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        attach_station(
            "device 0 22 aps1 unit=1\n"
            "device 0 23 aps1 unit=3 busy\n"
            "device 0 24 scripted\n"
            "reply *esr? 0\n"
            "reply errmsg? \"NO ERROR\"\n"
            "reply RDYMEAS? 1\n"
            "reply MEASURE? +OVERLOAD\n");
        ASSERT_EQ(world().load_text(APS_WIRING), 0) << current_error_text();
        // Unit 2 differs from unit 1 only in the driver name, "aps1b", which selects output B at
        // the same address. Unit 4 reaches the scripted device, whose fixed *esr? answer of 0
        // passes the check after a setting but can never satisfy RESET.
        write_g_config(instrument("Sg", "aps1", 1, 22) + instrument("Sg", "aps1b", 2, 22) +
                       instrument("Sg", "aps1", 3, 23) + instrument("Sg", "aps1", 4, 24));
        inst_state().instruments_initialised = 1;
    }
    // Trace and error are cleared before each call, so what a test reads afterwards belongs to
    // this command line alone, including all its statements separated by semicolons.
    int sg(const char* command, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        return Sg(command, unit);
    }
    // SEND's reading, which Sg keeps to itself: the driver's entry.
    int send(const char* command, double* reading, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        // This path goes round Sg, so the instrument is opened here before the driver is called
        // directly. A failed open gives -1, the same code as a refused command.
        if (!open_instrument("Sg", unit))
            return -1;
        return aps1::sg_aps1(DriverCall{"aps1", unit, reading}, command);
    }
};

TEST_F(Aps1Driver, SettingsAndTheStringsTheySend)
{
    struct Case {
        int unit;
        const char* command;
        int rc;
        std::string sent;
        const char* message;
    };
    // Voltages are sent as rms: VPP is divided by 2.8284271, and DBM is power into 50 ohms, so 30
    // dBm is 1 W and sqrt(1 * 50) = 7.071068 V. VPP 80 becomes 28.2843, and that converted value
    // is what the range message shows. Rows with -1 and an empty sent string were refused before
    // anything reached the bus.
    const Case cases[] = {
        {1, "FREQ 1000", 0, taken("FREQUENCY 1000.000000\n\n"), ""},
        {1, "VOLTS 1; VRMS 0.5", 0, taken("AMPLITUDE 1.000000\n\n") + taken("AMPLITUDE 0.500000\n\n"), ""},
        {1, "VPP 2.8284271", 0, taken("AMPLITUDE 1.000000\n\n"), ""},
        {1, "DBM 30", 0, taken("AMPLITUDE 7.071068\n\n"), ""},
        {1, "SOURCE 600", 0, taken("ZOUTGEN 600.000000\n\n"), ""},
        {1, "FUNC SMPTE1; FUNC BURST0", 0, taken("WAVEFORM SMPTE:1\n") + taken("WAVEFORM BURST\n"), ""},
        {1, "BALANCE CMRR; BALANCE OFF", 0, taken("GENCONFIG CMR\n") + taken("GENCONFIG UNBAL\n"), ""},
        {1, "OUT ON; OUT OFF", 0, taken("OUTPUTGEN A\n") + taken("OUTPUTGEN OFF\n"), ""},
        {2, "OUT ON", 0, taken("OUTPUTGEN B\n"), ""},  // "aps1b" is output B
        {1, "GROUND ON", 0, taken("GROUNDGEN ON\n"), ""},
        {1, "MODE THD; MODE VOLTS", 0, taken("FUNCTION THDPCT\n\n") + taken("FUNCTION VOLTS\n\n"), ""},
        {1, "NATIVE GROUNDGEN OFF", 0, "GROUNDGEN OFF \n", ""},
        {1, "VPP 80", -1, "", "DRIVER ERROR-> 28.2843 VPP WOULD EXCEED SG RANGE"},
        {1, "FREQ 5", -1, "", "DRIVER ERROR-> 5 FREQ WOULD EXCEED SG RANGE"},
        {1, "FREQ", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG FREQ COMMAND."},
        {1, "FUNC", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG FUNC COMMAND."},
        {1, "FUNC SQUARE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR FUNC COMMAND SQUARE"},
        {1, "BALANCE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG BALANCE COMMAND."},
        {1, "BALANCE HALF", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR Sg BALANCE COMMAND HALF"},
        {1, "OUT C", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR Sg OUT COMMAND C"},
        {1, "MODE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR AA MODE COMMAND."},
        {1, "MODE DB", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR AA MODE COMMAND DB"},
        {1, "ACCURACY VOLTS", -1, "", "DRIVER ERROR-> ACCURACY COMMAND NOT SUPPORTED BY Audio Analyzer"},
        {1, "ATTEN 10", -1, "", "DRIVER ERROR-> ATTEN COMMAND NOT SUPPORTED BY Audio Analyzer"},
        {1, "PATH OFF", -1, "", "DRIVER ERROR-> PATH COMMAND NOT SUPPORTED BY Audio Analyzer"},
        {1, "SWEEP", -1, "", "DRIVER ERROR-> SWEEP COMMAND NOT SUPPORTED BY Audio Analyzer"},
        // what the instrument refuses fails with its own message
        {1, "SOURCE 100", -1,
         "ZOUTGEN 100.000000\n\n*esr?\n16\nerrmsg?\nZOUTGEN 100.000000 NOT AVAILABLE (25, 50, 150, 600)\n",
         "ZOUTGEN 100.000000 NOT AVAILABLE (25, 50, 150, 600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command, c.unit), c.rc);
        EXPECT_EQ(messages_on_bus(), c.sent);
        // An empty message in the table means that no error may be pending, which is stricter than
        // comparing the text with an empty string.
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            // A setting the analyzer took leaves no message recorded.
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
}

TEST_F(Aps1Driver, ResetEnablesTheStatusOncePerRun)
{
    // After *OPC the analyzer must answer *esr? with 1, the operation complete bit. That is why an
    // answer of 0, good after an ordinary setting, is a failure here.
    const std::string settings =
        "FUNCTION VOLTS; AMPLITUDE 1\n\nFREQUENCY 1e3; OUTPUTGEN OFF\n\nGROUNDGEN OFF; GENCONFIG BAL\n\n"
        "WAVEFORM SINE; ZOUTGEN 50\n\n*OPC\n\n*esr?\n1\nerrmsg?\nNO ERROR\n";
    ASSERT_EQ(sg("RESET"), 0) << current_error_text();
    EXPECT_EQ(messages_on_bus(), "*ESE 255\n\n*sre 32\n\n" + settings);
    EXPECT_FALSE(error_pending()) << current_error_text();
    // Unit 2 is the same analyzer, and the flag in inst_state is already set by the first RESET,
    // so the *ESE and *sre lines are not sent again.
    ASSERT_EQ(sg("RESET", 2), 0) << current_error_text();
    EXPECT_EQ(messages_on_bus(), settings);
    EXPECT_TRUE(inst_state().aps1_status_enabled);

    // An analyzer that never reports the operation complete.
    EXPECT_EQ(sg("RESET", 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->System 1 Analyzer failed to reset");
}

TEST_F(Aps1Driver, TheAnalyzersReading)
{
    // The trailing MODE VOLTS selects what SEND will measure. The divider gives 0.75 * 100000 /
    // 100050 = 0.749625 V, checked to within 0.001125 V.
    ASSERT_EQ(sg("RESET; VRMS 0.75; FREQ 2000; OUT ON; MODE VOLTS"), 0) << current_error_text();
    double reading = 0.0;
    ASSERT_EQ(send("SEND", &reading), 0) << current_error_text();
    // 0.75 V behind 50 ohms into the analyzer's 100 kohm, within its 0.1 %.
    EXPECT_NEAR(reading, 0.75 * 100e3 / (100e3 + 50.0), 0.75 * 1.5e-3);
    // Searching backwards from position 0 can match only at the start, so this asserts that the
    // ready query is the first message sent.
    EXPECT_EQ(messages_on_bus().rfind("RDYMEAS?\n", 0), 0u);
    ASSERT_EQ(sg("MODE THD"), 0);
    ASSERT_EQ(send("SEND", &reading), 0);
    EXPECT_NEAR(reading, 0.0012, 0.0012 * 0.06);
    // Output B is not looped back: nothing but the analyzer's own noise.
    ASSERT_EQ(sg("MODE VOLTS; OUT ON", 2), 0);
    // The reading is taken through unit 1 although unit 2 made the settings. Both address one
    // analyzer, whose generator now drives output B, leaving the looped output A without signal.
    ASSERT_EQ(send("SEND", &reading), 0);
    EXPECT_LT(reading, 1e-5);
}

TEST_F(Aps1Driver, AReadingThatNeverComesOrIsNoNumber)
{
    struct Case {
        const char* command;
        double seconds;  // at least
    };
    // A limit of zero or below falls back to the 5 s used when no argument is given; only a
    // positive argument such as 2 replaces it.
    for (const Case& c : {Case{"SEND", 5.0}, Case{"SEND 0", 5.0}, Case{"SEND -3", 5.0}, Case{"SEND 2", 2.0}}) {
        SCOPED_TRACE(c.command);
        const Micros before = station_clock().now_us();
        // The starting value 4.0 is a marker: a failed SEND must leave the caller's variable as it
        // was, and a stray write would show in the last check of the loop.
        double reading = 4.0;
        EXPECT_EQ(send(c.command, &reading, 3), -1);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR->TIMEOUT OCCURED WHILE WAITING FOR AA READING");
        // Time is taken from the station's clock in microseconds and scaled to seconds. The wait
        // may not end early and may overrun by less than half a second.
        const double waited = static_cast<double>(station_clock().now_us() - before) * 1e-6;
        EXPECT_GE(waited, c.seconds);
        EXPECT_LT(waited, c.seconds + 0.5);
        EXPECT_EQ(reading, 4.0);
    }
    double reading = 4.0;
    // Unit 4 reports a reading ready at once, so this failure comes from converting the reply and
    // not from the time limit. The message quotes the reply in full.
    EXPECT_EQ(send("SEND", &reading, 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> AA READING <+OVERLOAD> IS NOT A NUMBER");
    EXPECT_EQ(reading, 4.0);
}

}  // namespace
}  // namespace vrx::test
