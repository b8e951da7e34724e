// The Wavetek 9100 driver on its simulated calibrator: the reset sent only
// to an instrument changed since its last reset, each personality's apply
// step after its statements, the error kinds of the event status as IEEE
// 488.2 gives them, the DC source refused above what a DUT input takes, one
// amplitude for a sine in either personality, and two calibrators that
// share nothing.
#include <cmath>
#include <string>

#include "sim/devices/wt9100.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

const GeneratorId WT{"91004471", "09/15/26"};
const std::string CH1_TEXT = "1:O102,103,104,201,301,401,501,601,701,711;O901;O1001,1101;C101";
const std::string RESET_SEQUENCE = "*ESE 255\n\n*SRE 32\n\n*RST\n\n*OPC\n\n*ESR?\n";
const sim::Terminal SCOPE = sim::Terminal::of("Ps", 1, "SCOPE");

class Wt9100Driver : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        start("device 0 9 wt9100 flatness_db=0\n"
              "device 0 8 wt9100 scope=\"Ps 3 SCOPE\" front=\"Ps 3 FRONT\"\n"
              "device 0 6 wt9100 scope=\"Ps 4 SCOPE\" reset_never\n",
              instrument("Ps", "wt9100r", 1, 9, WT.extra()) + instrument("Ps", "wt9100f", 2, 9, WT.extra()) +
                  instrument("Sg", "wt9100r", 1, 9, WT.extra()) + instrument("Fg", "wt9100r", 1, 9, WT.extra()) +
                  instrument("Ps", "wt9100r", 3, 8) + instrument("Ps", "wt9100r", 4, 6));
        ASSERT_EQ(ps("RESET"), 0) << current_error_text();
        ASSERT_EQ(ps("RESET", 3), 0) << current_error_text();
    }
    sim::Wt9100* calibrator(int address) { return dynamic_cast<sim::Wt9100*>(bus().device_at(address)); }
};

TEST_F(Wt9100Driver, TheResetGoesOnlyToAnInstrumentChangedSinceItsLast)
{
    EXPECT_EQ(calibrator(9)->resets(), 2);  // at power-on, and the first RESET of the run
    // Nothing was set since: only the event status is read.
    ASSERT_EQ(ps("RESET"), 0) << current_error_text();
    EXPECT_EQ(sent(), "*ESR?\n");
    ASSERT_EQ(ps("VOLTS 1"), 0) << current_error_text();
    ASSERT_EQ(ps("RESET"), 0) << current_error_text();
    EXPECT_EQ(sent(), RESET_SEQUENCE + "*ESR?\n");
    EXPECT_EQ(calibrator(9)->resets(), 3);
    // The instrument is reset whichever personality asks.
    ASSERT_EQ(sg("VPP 1"), 0) << current_error_text();
    ASSERT_EQ(fg("RESET"), 0) << current_error_text();
    EXPECT_EQ(sent(), RESET_SEQUENCE + "*ESR?\n");
    // One whose reset never completes.
    EXPECT_EQ(ps("RESET", 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->WAVETEK 9100 FAILED TO RESET");
}

TEST_F(Wt9100Driver, TheDcSource)
{
    struct Case {
        int unit;
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    const Case cases[] = {
        {1, "VOLTS 5; OUT ON", 0, "SOURCE:SCOPE:SHAP DC\nVOLT 5.000000e+00\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {1, "VOLTS -2.5", 0, "SOURCE:SCOPE:SHAP DC\nVOLT -2.500000e+00\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {1, "OUT OFF", 0, "SOURCE:SCOPE:SHAP DC\nVOLT -2.500000e+00\nOUTPUT:STATE 0\n*ESR?\n", ""},
        // the statements succeed; the rear connector gives no current
        {1, "AMP 0.01", -1, "SOURCE:SCOPE:SHAP DC\n", "DRIVER ERROR->WT9100 DOES NOT SUPPORT CURRENT AT REAR CONNECTOR"},
        {2, "AMP 0.01; OUT ON", 0, "SOURCE:FUNC:SHAP DC\nCURR 1.000000e-02\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {2, "VOLTS 300", 0, "SOURCE:FUNC:SHAP DC\nVOLT 3.000000e+02\nOUTPUT:STATE 1\n*ESR?\n", ""},
        // never more than a DUT input takes, nothing sent, the output as it was
        {2, "VOLTS 1000", -1, "", "DRIVER ERROR-> 1000 VOLTS WOULD EXCEED DUT INPUT RANGE"},
        {1, "VOLTS -301; OUT ON", -1, "", "DRIVER ERROR-> -301 VOLTS WOULD EXCEED DUT INPUT RANGE"},
        {1, "VOLTS", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Ps VOLTS COMMAND."},
        {1, "OUT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Ps OUT COMMAND."},
        {1, "VOLTS 1V", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR Ps VOLTS COMMAND 1V"},
        {1, "FREQ 1", -1, "", "DRIVER ERROR-> Wavetek 9100 COMMAND <FREQ> NOT SUPPORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + c.command);
        EXPECT_EQ(ps(c.command, c.unit), c.rc);
        EXPECT_EQ(sent(), c.sent);
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // The last setting taken is on the front terminals: 300 V, live.
    EXPECT_EQ(calibrator(9)->active(), sim::Wt9100::Output::front);
    EXPECT_EQ(calibrator(9)->volts(), 300.0);
    EXPECT_TRUE(calibrator(9)->output_on());
    EXPECT_TRUE(calibrator(9)->errors().empty()) << calibrator(9)->errors().front();
}

TEST_F(Wt9100Driver, TheSineSourceAndItsPathCorrection)
{
    ASSERT_EQ(Rt("CLOSE 201", 1), 0);  // PS_OUT (the scope head) to CH1
    ASSERT_EQ(sg("FREQ 1e6; VPP 1; OUT ON"), 0) << current_error_text();
    EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.000000e+00\nFREQ 1.000000e+06\nOUTPUT:STATE 1\n*ESR?\n");
    EXPECT_NEAR(vpp_at(DUT_CH1), 1.0, 1e-9);  // into the DUT's 50 ohms
    EXPECT_EQ(world().resolve(DUT_CH1).frequency, 1e6);
    const struct {
        const char* command;
        const char* message;
    } refused[] = {
        {"VRMS 2", "DRIVER ERROR-> 5.65685 AMPL WOULD EXCEED SG RANGE"},
        {"FREQ 2e9", "DRIVER ERROR-> 2e+09 FREQ WOULD EXCEED SG RANGE"},
        {"FREQ 5", "DRIVER ERROR-> 5 FREQ WOULD EXCEED SG RANGE"},
        {"VPP", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Sg VPP COMMAND."},
        {"ATTEN 0", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR Sg ATTEN COMMAND 0"},
        {"PATH", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Sg PATH COMMAND."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(sent(), "");
    }
    // Its correction table: nothing to correct below 100 kHz.
    write_table(1, "Serial_No " + WT.serial + "\nInst_name wt9100r\nInst_cal_date " + WT.cal_date +
                       "\n####\ndbm_val: -20,20\nPath_content:" + CH1_TEXT + "\n1e5 1.1 1.1\n1e9 1.5 1.5\n");
    ASSERT_EQ(sg("PATH SG_OUT CH1; FREQ 5e4; VPP 1"), 0) << current_error_text();
    EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.000000e+00\nFREQ 5.000000e+04\nOUTPUT:STATE 1\n*ESR?\n");
    ASSERT_EQ(sg("FREQ 1e5"), 0) << current_error_text();
    EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.100000e+00\nFREQ 1.000000e+05\nOUTPUT:STATE 1\n*ESR?\n");
    // Its ATTEN holds with a path on, and after PATH OFF.
    ASSERT_EQ(sg("ATTEN 2; VPP 0.5"), 0) << current_error_text();
    EXPECT_EQ(sent().substr(0, 40), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.100000e+00");
    ASSERT_EQ(sg("PATH OFF; VPP 0.5"), 0) << current_error_text();
    EXPECT_EQ(sent().substr(0, 40), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.000000e+00");
}

TEST_F(Wt9100Driver, TheFunctionGenerator)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    const Case cases[] = {
        // a square has no frequency of its own here; its amplitude is peak to peak
        {"FUNC SQUARE; FREQ 1000; VPP 2; OUT ON", 0, "SOURCE:SCOPE:SHAP SQUARE\nVOLT 2.000000e+00\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {"FUNC SINE; FREQ 1e6; VPP 1", 0, "SOURCE:SCOPE:SHAP SIN\nFREQ 1.000000e+06\nVOLT 1.000000e+00\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {"FUNC EDGE; FREQ 1000; VRMS 0.25", 0,
         "SOURCE:SCOPE:SHAP EDGE\nFREQ 1.000000e+03\nVOLT 7.071068e-01\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {"FUNC MARKER; FREQ 1e6", 0, "SOURCE:SCOPE:SHAP MARKER\nFREQ 1.000000e+06\nOUTPUT:STATE 1\n*ESR?\n", ""},
        // a DC level is half the Vpp asked
        {"FUNC DC; VPP 2; OFFSET 0.5", 0, "SOURCE:SCOPE:SHAP DC\nVOLT 1.000000e+00\nOUTPUT:STATE 1\n*ESR?\n", ""},
        {"FUNC SINE; DBM 0; OUT OFF", 0, "SOURCE:SCOPE:SHAP SIN\nFREQ 1.000000e+06\nVOLT 6.324555e-01\nOUTPUT:STATE 0\n*ESR?\n", ""},
        {"FUNC RAMP", -1, "", "DRIVER ERROR->Fg() UNRECOGNIZED FUNCTION: RAMP"},
        {"FUNC TRIANGULAR", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR Fg FUNC COMMAND TRIANGULAR"},
        {"FUNC", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Fg FUNC COMMAND."},
        {"MODE CONT", -1, "", "DRIVER ERROR-> Wavetek 9100 COMMAND <MODE> NOT SUPPORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(fg(c.command), c.rc);
        EXPECT_EQ(sent(), c.sent);
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    EXPECT_TRUE(calibrator(9)->errors().empty()) << calibrator(9)->errors().front();
}

TEST_F(Wt9100Driver, ASineHasOneAmplitudeInEitherPersonality)
{
    ASSERT_EQ(Rt("CLOSE 201", 1), 0);
    ASSERT_EQ(sg("FREQ 1e6; VPP 0.8; OUT ON"), 0) << current_error_text();
    const double from_sine_source = vpp_at(DUT_CH1);
    ASSERT_EQ(fg("FUNC SINE; FREQ 1e6; VPP 0.8; OUT ON"), 0) << current_error_text();
    EXPECT_NEAR(vpp_at(DUT_CH1), from_sine_source, 1e-12);
    EXPECT_NEAR(from_sine_source, 0.8, 1e-9);
}

TEST_F(Wt9100Driver, TheEventStatusNamesTheErrorAsIeee4882Does)
{
    const struct {
        std::uint8_t esr;
        int rc;
        const char* message;
    } cases[] = {
        {0x20, -1, "DRIVER ERROR->WT 9100 COMMAND ERROR -100"},
        {0x10, -1, "DRIVER ERROR->WT 9100 EXECUTION ERROR -100"},
        {0x08, -1, "DRIVER ERROR->WT 9100 SETTING ERROR -100"},
        {0x04, -1, "DRIVER ERROR->WT 9100 QUERY ERROR -100"},
        {0x30, -1, "DRIVER ERROR->WT 9100 COMMAND ERROR -100"},
        {0x80, 0, ""},  // power on: no error
        {0x01, 0, ""},  // operation complete: no error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.esr));
        calibrator(9)->fail_next_setting(c.esr, -100);
        EXPECT_EQ(ps("VOLTS 1"), c.rc);
        EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAP DC\nVOLT 1.000000e+00\nOUTPUT:STATE 0\n*ESR?\nsyst:err?\n*CLS\n");
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // A setting the calibrator cannot make: its execution error.
    EXPECT_EQ(sg("FREQ 1e6; VPP 0.001"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->WT 9100 EXECUTION ERROR -222");
    EXPECT_EQ(ps("VOLTS 1"), 0) << current_error_text();  // the error was read and cleared
}

TEST_F(Wt9100Driver, TwoCalibratorsShareNoSettingAndEachIsResetWhenChanged)
{
    // Both were reset in SetUp; each is changed on its own.
    ASSERT_EQ(ps("VOLTS 5; OUT ON", 1), 0) << current_error_text();
    ASSERT_EQ(ps("VOLTS 1", 3), 0) << current_error_text();
    // The second's output stays off: the first's OUT ON is not its own.
    EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAP DC\nVOLT 1.000000e+00\nOUTPUT:STATE 0\n*ESR?\n");
    EXPECT_FALSE(calibrator(8)->output_on());
    // A reset of one leaves the other's still to do.
    ASSERT_EQ(ps("RESET", 1), 0) << current_error_text();
    EXPECT_EQ(sent(), RESET_SEQUENCE + "*ESR?\n");
    const int resets = calibrator(8)->resets();
    ASSERT_EQ(ps("RESET", 3), 0) << current_error_text();
    EXPECT_EQ(sent(), RESET_SEQUENCE + "*ESR?\n");
    EXPECT_EQ(calibrator(8)->resets(), resets + 1);
}

TEST_F(Wt9100Driver, AResetLeavesEveryPersonalityOfTheInstrumentInItsResetState)
{
    ASSERT_EQ(Rt("CLOSE 201", 1), 0);
    ASSERT_EQ(sg("FREQ 1e6; VPP 1; OUT ON"), 0) << current_error_text();
    ASSERT_EQ(ps("RESET"), 0) << current_error_text();
    EXPECT_TRUE(world().resolve(DUT_CH1).is_off());
    // The sine source's next setting does not bring back the output the
    // reset switched off, nor its amplitude.
    ASSERT_EQ(sg("FREQ 2e6"), 0) << current_error_text();
    EXPECT_EQ(sent(), "SOURCE:SCOPE:SHAPE SIN\nVOLT 1.000000e-01\nFREQ 2.000000e+06\nOUTPUT:STATE 0\n*ESR?\n");
    EXPECT_TRUE(world().resolve(DUT_CH1).is_off());
}

}  // namespace
}  // namespace vrx::test
