// The RM72 multimeter driver on the simulated station: the strings each
// statement sends and the replies it parses, readings of what the wiring
// puts on the meter's input within the meter's own accuracy, and the ways a
// reading fails (over range, no reading, the meter's error, garbled replies).
#include <cstdio>
#include <iterator>

#include "driver_cases.h"
#include "instruments/families.h"
#include "platform/clock.h"
#include "sim/devices/rm72.h"

namespace vrx::test {
namespace {

// Tests put their input on PS, which reaches the meter through the cables plugged in SetUp. CH1
// carries only the resistor of the ohms case.
const sim::Terminal PS = sim::Terminal::of("Ps", 1, "SCOPE");
const sim::Terminal CH1 = sim::Terminal::of("DUT", 1, "CH1");

// Rebuilds a reply's number from the value the driver parsed, so a whole exchange can be compared
// as text. A reading of 5 becomes "+5.000000E+00"; seven significant digits survive the trip
// through a double, so a parsing slip shows as a text mismatch.
std::string reading_text(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.6E", v);
    return text;
}

// Meters at 10, 11, ... that answer one query wrongly (unit = address).
constexpr int GARBLED_METERS = 8;
// Each meter spoils one reply in one way: misspelt keyword, unknown function, empty reply,
// negative range, missing function, fractional range, valid settings with a bad reading, range
// code out of bounds. A new line here needs a higher GARBLED_METERS and a row in the case table of
// the last test.
const std::string GARBLED = "device 0 10 scripted\nreply func? \"FUNK DCV\"\n"
                            "device 0 11 scripted\nreply func? \"FUNC WATTS\"\n"
                            "device 0 12 scripted\nreply func? \"\"\n"
                            "device 0 13 scripted\nreply SET? \"FUNC DCV;RANGE -1\"\n"
                            "device 0 14 scripted\nreply SET? \"RANGE 3\"\n"
                            "device 0 15 scripted\nreply SET? \"FUNC DCV;RANGE 2.5\"\n"
                            "device 0 16 scripted\nreply SET? \"FUNC DCV;RANGE 3\"\nreply DATA? \"DATA NONE\"\n"
                            "device 0 17 scripted\nreply range? \"RANGE 7\"\n";

// Unit 1 is the simulated meter at 22, unit 2 a scripted device at 24 that gets its replies inside
// a test, and units 10 to 17 are the garbled meters.
class Rm72Driver : public DriverStation {
protected:
    void SetUp() override
    {
        DriverStation::SetUp();
        attach_station("device 0 22 rm72 unit=1 seed=3\ndevice 0 24 scripted\n" + GARBLED + "wiring wiring\n");
        // Unit 3 is configured at address 25, where no device is attached, so it stands for a
        // meter that does not answer.
        std::string records = instrument("Dm", "rm72", 1, 22) + instrument("Dm", "rm72", 2, 24) +
                              instrument("Dm", "rm72", 3, 25);
        for (int a = 10; a < 10 + GARBLED_METERS; ++a)
            records += instrument("Dm", "rm72", a, a);
        write_g_config(records);
        inst_state().instruments_initialised = 1;
        // The scope head of the bench supply through the tee and the DMM cable.
        ASSERT_TRUE(world().plug(20, 2, 13));
        ASSERT_TRUE(world().plug(21, 14, 7));
    }
    // Reaches the simulated meter behind the driver's back, to read its state or to set faults.
    // Address 22 must stay the rm72 attached in SetUp, because for another device the cast gives
    // null.
    sim::Rm72& meter() { return *dynamic_cast<sim::Rm72*>(bus().device_at(22)); }
    static int dm1(const char* command, double* result) { return Dm(command, result, 1); }
};

// The rows run in order on one meter and build on each other: RANGE? after RANGE 5 DCV expects the
// code and function left by the rows before it. Inserting or moving a row can change the expected
// text of later ones.
TEST_F(Rm72Driver, SettingsAndQueriesSendTheirStrings)
{
    // A range code means something only together with the function: code 3 in DCV is 20 V, while
    // code 4 in DCA is 0.2 A. So RANGE? asks for both and returns the full scale. Malformed
    // arguments are refused with nothing sent, but a value too large or of the wrong function is
    // refused only after func? was answered.
    const Statement rows[] = {
        {"RESET", 0, "INIT\n", ""},
        {"MODE DCV", 0, "FUNC DCV\n", ""},
        // the meter's function is asked first; the range code by the value
        {"RANGE 5 DCV", 0, "func?\nFUNC DCV\nRANGE 3\n", ""},
        {"RANGE?", 0, "range?\nRANGE 3\nfunc?\nFUNC DCV\n", "", 20.0},
        {"RANGE 1000 DCV", 0, "func?\nFUNC DCV\nRANGE 5\n", ""},
        {"RANGE?", 0, "range?\nRANGE 5\nfunc?\nFUNC DCV\n", "", 1000.0},
        {"RANGE 1500 DCV", -1, "func?\nFUNC DCV\n", "DRIVER ERROR-> OVER_RANGE VALUE '1500' IS GIVEN FOR 'DMM RANGE'."},
        {"RANGE 5 ACV", -1, "func?\nFUNC DCV\n", "DRIVER ERROR-> DMM MODE SETTING DOES NOT MATCH WITH 'DMM RANGE 5 ACV'."},
        {"RANGE 5", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM 'RANGE 5' COMMAND."},
        {"RANGE FIVE DCV", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM 'RANGE' COMMAND FIVE"},
        {"range auto", 0, "RANGE 0\n", ""},
        {"RANGE?", -1, "range?\nRANGE 0\n", "DRIVER ERROR-> CAN'T RETURN RANGE, DMM IS IN AUTO RANGE"},
        {"TESTAMPS?", -1, "range?\nRANGE 0\n", "DRIVER ERROR-> CAN'T RETURN CURRENT, DMM IS IN AUTO RANGE"},
        // the test current of an ohms value is the driver's own: nothing asked
        {"TESTAMPS? 1000", 0, "", "", 0.002},
        {"TESTAMPS? 5e6", 0, "", "", 2.0},
        {"MODE OHMS; RANGE 150 OHMS", 0, "FUNC OHMS\nfunc?\nFUNC OHMS\nRANGE 1\n", ""},
        {"RANGE?", 0, "range?\nRANGE 1\nfunc?\nFUNC OHMS\n", "", 200.0},
        {"TESTAMPS?", 0, "range?\nRANGE 1\n", "", 0.0002},
        {"MODE DCA;RANGE 0.15 DCA", 0, "FUNC DCA\nfunc?\nFUNC DCA\nRANGE 4\n", ""},
        {"RANGE?", 0, "range?\nRANGE 4\nfunc?\nFUNC DCA\n", "", 0.2},
        {"RANGE 2.5 DCA", -1, "func?\nFUNC DCA\n", "DRIVER ERROR-> OVER_RANGE VALUE '2.5' IS GIVEN FOR 'DMM RANGE'."},
        {"MODE", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM 'MODE' COMMAND."},
        {"MODE 4OHMS", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM 'MODE' COMMAND 4OHMS"},
        {"TRIG EXT", 0, "MODE TRIG\n", ""},
        {"TRIG INT", 0, "MODE RUN\n", ""},
        {"TRIG", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DMM 'TRIG' COMMAND."},
        {"TRIG SINGLE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM 'TRIG' COMMAND SINGLE"},
        {"AUTOZERO ON", -1, "", "DRIVER ERROR-> AUTO ZERO COMMAND IS NOT SUPPORTED BY CVL RM72."},
        {"AUTO OFF", -1, "", "DRIVER ERROR-> AUTO ZERO COMMAND IS NOT SUPPORTED BY CVL RM72."},
        {"NATIVE func dcv", 0, "FUNC DCV \n", ""},
        {"FILTER ON", -1, "", "DRIVER ERROR-> CVL RM72 COMMAND <FILTER> NOT SUPPORTED"},
    };
    expect_statements(rows, dm1);
    // The NATIVE row was the last to change the function, so this shows that the raw statement
    // took effect on the meter.
    EXPECT_EQ(meter().function(), sim::MeterFunction::dcv);
    EXPECT_EQ(meter().range(), 4);  // DCA range 4 stands: MODE does not change it
    // TRIG EXT switched this on and TRIG INT off again; the refused TRIG SINGLE must not have
    // touched it.
    EXPECT_FALSE(meter().trigger_mode());

    // RESET gives the meter half a second.
    const Micros start = station_clock().now_us();
    double r = 0;
    ASSERT_EQ(Dm("RESET", &r, 1), 0);
    EXPECT_GE(station_clock().now_us() - start, 500000);
    // Range 0 is autorange, so RESET has also dropped the range 4 checked above.
    EXPECT_EQ(meter().range(), 0);
}

// Each case applies its input, sets the meter, takes one reading and then asks the driver for the
// tolerance that the reading is judged by, so no tolerance is written into the table.
TEST_F(Rm72Driver, ReadingsFollowTheInputWithinTheMetersAccuracy)
{
    struct Case {
        const char* setup;
        std::function<void()> input;
        double truth;
        const char* accuracy;
    };
    // A sine is given by its peak-to-peak value: 2.0 means an amplitude of 1 and 0.707 V RMS,
    // which still fits RANGE 1. The negative case covers a signed range argument and a signed
    // reading. VOLT and VOLTS, HZ and HERTZ are both used because the driver takes either.
    const Case cases[] = {
        {"MODE DCV;RANGE 5 DCV", [&] { world().drive(PS, sim::Signal::dc(5.0)); }, 5.0, "ACCURACY VOLTS DC"},
        {"MODE DCV;RANGE -0.15 DCV", [&] { world().drive(PS, sim::Signal::dc(-0.15)); }, -0.15, "ACCURACY VOLT DC"},
        {"MODE DCV;RANGE AUTO", [&] { world().drive(PS, sim::Signal::dc(42.0)); }, 42.0, "ACCURACY VOLTS DC"},
        {"MODE ACV;RANGE 1 ACV", [&] { world().drive(PS, sim::Signal::sine(2.0, 1000.0)); }, 1.0 / std::sqrt(2.0),
         "ACCURACY VOLTS AC 1000HZ"},
        {"MODE DCA;RANGE 0.01 DCA", [&] { world().drive(PS, sim::Signal::current(0.01)); }, 0.01,
         "ACCURACY AMPS DC"},
        {"MODE ACA;RANGE AUTO",
         [&] {
             // The sine is built as a voltage, so its kind is changed to make the same numbers a
             // current of 0.00707 A RMS.
             sim::Signal s = sim::Signal::sine(0.02, 50.0);
             s.kind = sim::SourceKind::current;
             world().drive(PS, s);
         },
         0.01 / std::sqrt(2.0), "ACCURACY AMPS AC 50HERTZ"},
        // a 1 Mohm DUT input through relay 601, the supply off the net
        {"MODE OHMS;RANGE 1E6 OHMS",
         [&] {
             // This takes out the second cable from SetUp, so PS no longer reaches the meter. The
             // ohms case therefore has to stay last, or a later case would read nothing of what it
             // drives.
             world().unplug(21);
             world().drive(PS, sim::Signal{});
             world().set_relay(1, 601, true);
             world().set_load(CH1, {1e6});
         },
         1e6, "ACCURACY OHMS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // The input comes before the setup command, so the supply is already off the net when the
        // meter is switched to ohms. The event count after the loop checks this.
        c.input();
        double r = 0.0;
        ASSERT_EQ(Dm(c.setup, &r, 1), 0) << current_error_text();
        // Drops the setup strings from the trace, leaving only the exchange of SEND to compare.
        bus().clear_trace();
        ASSERT_EQ(Dm("SEND", &r, 1), 0) << current_error_text();
        EXPECT_EQ(messages_on_bus(), "OPC ON;SEND\n" + reading_text(r) + "\nOPC OFF\n");
        EXPECT_FALSE(meter().opc());
        double accuracy = 0.0;
        ASSERT_EQ(Dm(c.accuracy, &accuracy, 1), 0) << current_error_text();
        EXPECT_GT(accuracy, 0.0);
        EXPECT_NEAR(r, c.truth, accuracy);
        EXPECT_NE(r, c.truth);  // the meter's own small error is there
    }
    EXPECT_EQ(world().event_count(sim::EventKind::voltage_into_ohms), 0u);
}

// The driver keeps no copy of the setting: each accuracy request asks the meter with SET? and then
// takes the last reading with DATA?, without starting a new one.
TEST_F(Rm72Driver, AccuracyFollowsTheMetersSettingAndLastReading)
{
    world().drive(PS, sim::Signal::dc(5.0));
    double r = 0.0;
    ASSERT_EQ(Dm("MODE DCV;RANGE 5 DCV;SEND", &r, 1), 0) << current_error_text();
    // One expected text serves nearly all rows, since even wrong or incomplete units are refused
    // only after both queries. Only the bare ACCURACY sends nothing. The string must outlive the
    // rows, which hold pointers into it.
    const std::string set = "SET?\nFUNC DCV;RANGE 3;MODE RUN;OPC OFF\nDATA?\nDATA " + reading_text(r) + "\n";
    const Statement rows[] = {
        {"ACCURACY VOLTS DC", 0, set.c_str(), "", 0.0005 * r + 0.003},
        {"ACCURACY VOLTS AC 1000HZ", -1, set.c_str(),
         "DRIVER ERROR-> DM ACCURACY INAPPROPRIATE ACCURACY UNITS VOLTS AC SPECIFIED"},
        {"ACCURACY AMPS DC", -1, set.c_str(),
         "DRIVER ERROR-> DM ACCURACY INAPPROPRIATE ACCURACY UNITS AMPS DC SPECIFIED"},
        {"ACCURACY OHMS", -1, set.c_str(), "DRIVER ERROR-> DM ACCURACY INAPPROPRIATE ACCURACY UNITS OHMS SPECIFIED"},
        {"ACCURACY VOLTS", -1, set.c_str(), "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DM ACCURACY VOLTS <AC/DC> COMMAND."},
        {"ACCURACY VOLTS DX", -1, set.c_str(),
         "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM ACCURACY VOLTS COMMAND DX"},
        {"ACCURACY WATTS", -1, set.c_str(), "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR DM ACCURACY COMMAND WATTS"},
        {"ACCURACY", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DM ACCURACY <UNITS> COMMAND."},
    };
    expect_statements(rows, dm1);

    // In autorange the range comes from the reading: 5 V is range 3 again.
    ASSERT_EQ(Dm("RANGE AUTO;SEND", &r, 1), 0);
    double accuracy = 0.0;
    ASSERT_EQ(Dm("ACCURACY VOLTS DC", &accuracy, 1), 0) << current_error_text();
    // With a reading near 5 V this is 0.0025 + 0.003 = 0.0055 V, the same as on the fixed range.
    EXPECT_DOUBLE_EQ(accuracy, 0.0005 * r + 0.003);

    // AC: the offset of the range and the slope of the frequency band.
    world().drive(PS, sim::Signal::sine(20.0, 1000.0));  // 7.07 V RMS
    ASSERT_EQ(Dm("MODE ACV;RANGE 5 ACV;SEND", &r, 1), 0) << current_error_text();
    // With r near 7.07 V, 1000 Hz gives 0.01 + 0.0212 = 0.0312 V and 50 Hz gives 0.01 + 0.0566 =
    // 0.0666 V. The bus text is null because the loop below does not compare it.
    const Statement ac[] = {
        {"ACCURACY VOLTS AC 1000HZ", 0, nullptr, "", 0.01 + 0.003 * r},
        {"ACCURACY VOLTS AC 50HZ", 0, nullptr, "", 0.01 + 0.008 * r},
        {"ACCURACY VOLTS AC 15E3HERTZ", 0, nullptr, "", 0.01 + 0.006 * r},
        {"ACCURACY VOLTS AC 20000HZ", 0, nullptr, "", 0.01 + 0.01 * r},
        {"ACCURACY VOLTS AC 50000HZ", -1, nullptr, "DRIVER ERROR-> DM ACCURACY ACV FREQUENCY OUT OF RANGE"},
        {"ACCURACY VOLTS AC 10HZ", -1, nullptr, "DRIVER ERROR-> DM ACCURACY ACV FREQUENCY OUT OF RANGE"},
        {"ACCURACY VOLTS AC 1000", -1, nullptr, "DRIVER ERROR-> MISSING UNIT <HERTZ> FOR DM ACCURACY VOLT(S)"},
        {"ACCURACY VOLTS AC 1000KHZ", -1, nullptr, "DRIVER ERROR-> MISSING UNIT <HERTZ> FOR DM ACCURACY VOLT(S)"},
        {"ACCURACY VOLTS AC", -1, nullptr, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DM ACCURACY VOLTS AC <FREQ> COMMAND."},
    };
    for (const Statement& s : ac) {
        SCOPED_TRACE(s.command);
        clear_error();
        // Starting from -1 shows that a refused request really writes 0 to the result, instead of
        // leaving it alone.
        double result = -1.0;
        EXPECT_EQ(Dm(s.command, &result, 1), s.rc);
        if (s.rc == 0) {
            EXPECT_DOUBLE_EQ(result, s.result);
        } else {
            EXPECT_STREQ(current_error_text(), s.message);
            EXPECT_EQ(result, 0.0);
        }
    }
    world().drive(PS, sim::Signal::current(0.1));
    ASSERT_EQ(Dm("MODE DCA;RANGE 0.1 DCA;SEND", &r, 1), 0);
    ASSERT_EQ(Dm("ACCURACY AMPS DC", &accuracy, 1), 0) << current_error_text();
    // For 0.1 A this is 0.0001 + 0.00002 = 0.00012 A.
    EXPECT_DOUBLE_EQ(accuracy, 0.001 * r + 2e-5);
    // The meter is in DCA, so AC units are refused whatever the frequency.
    EXPECT_EQ(Dm("ACCURACY AMPS AC 20000HZ", &accuracy, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DM ACCURACY INAPPROPRIATE ACCURACY UNITS AMPS AC SPECIFIED");
}

// The faults are raised one after another on the same meter, and each must be cleared before the
// next part, or its error would show up there instead.
TEST_F(Rm72Driver, AReadingThatFailsSaysWhyAndSwitchesTheRequestOff)
{
    // Over range: 5 V on the 0.2 V range.
    world().drive(PS, sim::Signal::dc(5.0));
    double r = 0.0;
    ASSERT_EQ(Dm("MODE DCV;RANGE 0.1 DCV", &r, 1), 0);
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM OVER RANGED");
    // Over range leaves this large value in the result along with the error, whereas a timeout
    // leaves 0.
    EXPECT_EQ(r, 1.9e9);
    // No reading crosses the bus, yet OPC OFF is still sent. Without it the request would stay on
    // in the meter after a failed SEND.
    EXPECT_EQ(messages_on_bus(), "OPC ON;SEND\nOPC OFF\n");
    EXPECT_FALSE(meter().opc());
    double accuracy = 7.0;
    EXPECT_EQ(Dm("ACCURACY VOLTS DC", &accuracy, 1), -1);  // of no reading
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM OVER RANGED");
    EXPECT_EQ(accuracy, 0.0);
    // And in autorange, beyond the top range.
    world().drive(PS, sim::Signal::dc(1500.0));
    ASSERT_EQ(Dm("RANGE AUTO", &r, 1), 0);
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM OVER RANGED");

    // No reading comes: the limit is the argument's seconds, else 5.
    meter().busy = true;
    // An argument of 0 counts as none given, so SEND 0 waits the full 5 seconds.
    for (const auto& [command, seconds] : {std::pair{"SEND", 5}, std::pair{"SEND 2", 2}, std::pair{"SEND 0", 5}}) {
        SCOPED_TRACE(command);
        bus().clear_trace();
        clear_error();
        const Micros start = station_clock().now_us();
        EXPECT_EQ(Dm(command, &r, 1), -1);
        const Micros took = station_clock().now_us() - start;
        EXPECT_GE(took, seconds * 1000000LL);
        EXPECT_LT(took, (seconds + 1) * 1000000LL);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> TIMEOUT OCCURED WHILE WAITING FOR DMM READING");
        EXPECT_EQ(r, 0.0);
        EXPECT_EQ(messages_on_bus(), "OPC ON;SEND\nOPC OFF\n");
        // Two seconds at 55 ms make about 36 polls, so 10 is a loose floor that only proves the
        // driver polls while it waits.
        EXPECT_GT(polls_on_bus(), 10);  // every 55 ms
    }
    meter().busy = false;
    ASSERT_EQ(Dm("RESET", &r, 1), 0);  // the reading it was still taking given up

    // The reading ends in the meter's internal error.
    meter().fail_reading = true;
    bus().clear_trace();
    EXPECT_EQ(Dm("SEND", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DMM HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "OPC ON;SEND\nOPC OFF\n");
    meter().fail_reading = false;

    // The meter's internal error: every command is refused before it is sent.
    meter().internal_error = true;
    bus().clear_trace();
    EXPECT_EQ(Dm("MODE DCV", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CVL RM72 HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    meter().internal_error = false;

    // A statement the meter refused shows at the next command, once.
    ASSERT_EQ(Dm("NATIVE FUNC WATTS", &r, 1), 0);
    EXPECT_EQ(Dm("MODE DCV", &r, 1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CVL RM72 HAS INTERNAL ERROR");
    clear_error();
    EXPECT_EQ(Dm("MODE DCV", &r, 1), 0);

    // A meter that is not on the bus.
    EXPECT_EQ(Dm("MODE DCV", &r, 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Dm WON'T COMMUNICATE");
}

// Unit 2 covers replies that vary within one session, and units 10 to 17 one bad reply each.
TEST_F(Rm72Driver, GarbledRepliesAreRefusedWithTheirMessage)
{
    sim::ScriptedDevice& dev = *scripted(24);
    dev.add_reply("func?", "FUNC DCV;RANGE 2");  // the function ends at ';'
    dev.add_reply("range?", "RANGE X");
    dev.add_reply("SET?", "FUNC DCV;RANGE 9;MODE RUN");
    // A valid reading is on offer, so the absence of DATA? in the last row's trace shows that
    // range 9 was refused from the settings alone.
    dev.add_reply("DATA?", "DATA 1.5");
    const Statement rows[] = {
        {"RANGE 5 DCV", 0, "func?\nFUNC DCV;RANGE 2\nRANGE 3\n", ""},
        {"RANGE?", -1, "range?\nRANGE X\n", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM's RANGE QUERY"},
        {"TESTAMPS?", -1, "range?\nRANGE X\n", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM's RANGE QUERY"},
        // a range beyond the accuracy table is no accuracy at all
        {"ACCURACY VOLTS DC", -1, "SET?\nFUNC DCV;RANGE 9;MODE RUN\n", "DRIVER ERROR-> DM ACCURACY HAS INTERNAL ERROR",
         0.0},
    };
    const auto dm2 = [](const char* c, double* r) { return Dm(c, r, 2); };
    expect_statements(rows, dm2);

    const struct {
        int unit;
        const char* command;
        const char* message;
    } cases[] = {
        {10, "RANGE 5 DCV", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM"},
        {11, "RANGE 5 DCV", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM"},
        {12, "RANGE 5 DCV", "DRIVER ERROR-> Dm WON'T COMMUNICATE"},  // no reply at all
        {13, "ACCURACY VOLTS DC", "DRIVER ERROR-> DM ACCURACY HAS INTERNAL ERROR"},
        {14, "ACCURACY VOLTS DC", "DRIVER ERROR-> DM ACCURACY HAS INTERNAL ERROR"},
        {15, "ACCURACY VOLTS DC", "DRIVER ERROR-> DM ACCURACY HAS INTERNAL ERROR"},
        {16, "ACCURACY VOLTS DC", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM"},
        {17, "RANGE?", "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM's RANGE QUERY"},
    };
    // Ties the table to the scripted meters, so one cannot grow without the other.
    static_assert(std::size(cases) == GARBLED_METERS);
    // Bounds the wait for unit 12, whose empty reply counts as silence.
    gpib_set_timeout(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        clear_error();
        // The start value differs from 0, so the check below proves that the driver cleared the
        // result on failure.
        double r = 7.0;
        EXPECT_EQ(Dm(c.command, &r, c.unit), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(r, 0.0);
    }
}

}  // namespace
}  // namespace vrx::test
