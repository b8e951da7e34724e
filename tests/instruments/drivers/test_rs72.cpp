// The RS72 driver on its simulated generator: the strings each generic
// statement sends, what reaches the DUT, the status byte read before every
// command, and ACCURACY from the generator's own settings.
#include <cmath>

#include "instruments/drivers/rs72.h"
#include "instruments/inst_config.h"
#include "sim/devices/rs72.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

const GeneratorId RS72{"RS72-0117", "03/01/26"};

class Rs72Driver : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        start("device 0 19 rs72 unit=1\ndevice 0 18 rs72 unit=2 ext_tb\n",
              instrument("Sg", "rs72", 1, 19, RS72.extra()) + instrument("Sg", "rs73", 2, 18) +
                  instrument("Sg", "rs72", 3, 20));
    }
    sim::Rs72* generator(int address) { return dynamic_cast<sim::Rs72*>(bus().device_at(address)); }
    // ACCURACY through the driver's entry, to see the result a source's
    // family keeps to itself.
    int accuracy(const std::string& command, int unit, double* result)
    {
        clear_error();
        bus().clear_trace();
        *result = -1.0;
        if (!open_instrument("Sg", unit))
            return -1;
        return rs72::sg_rs72(DriverCall{unit == 2 ? "rs73" : "rs72", unit, result}, command.c_str());
    }
};

TEST_F(Rs72Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;  // "" when none
    };
    const Case cases[] = {
        {"RESET", 0, "INIT\n", ""},
        // a frequency alone goes with the amplitude in force (INIT's)
        {"FREQ 1e6", 0, "FRE 1000000.000000; AMP 0.010000\n", ""},
        {"VPP 0.5", 0, "AMP 0.500000\n", ""},
        {"DBM 0", 0, "AMP 0.632456\n", ""},
        {"VRMS 0.25", 0, "AMP 0.707107\n", ""},
        {"volts 0.1", 0, "AMP 0.282843\n", ""},
        {"FREQ 2e6; VPP 1; OUT ON", 0, "FRE 2000000.000000; AMP 0.282843\nAMP 1.000000\nOUT ON\n", ""},
        {"OUT OFF", 0, "OUT OFF\n", ""},
        {"NATIVE fre 5", 0, "FRE 5 \n", ""},
        {"FREQ 600e6", -1, "", "DRIVER ERROR-> 6e+08 FREQ WOULD EXCEED SG RANGE"},
        {"FREQ 0.05", -1, "", "DRIVER ERROR-> 0.05 FREQ WOULD EXCEED SG RANGE"},
        {"VPP 6", -1, "", "DRIVER ERROR-> 6 AMPL WOULD EXCEED SG RANGE"},
        {"VPP 0.001", -1, "", "DRIVER ERROR-> 0.001 AMPL WOULD EXCEED SG RANGE"},
        // the refused amplitudes left the one before in force
        {"FREQ 3e6", 0, "FRE 3000000.000000; AMP 1.000000\n", ""},
        {"VPP", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG VPP COMMAND."},
        {"FREQ 1MHZ", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG FREQ COMMAND 1MHZ"},
        {"OUT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG OUT COMMAND."},
        {"OUT MAYBE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG OUT COMMAND MAYBE"},
        {"SWEEP 1 2", -1, "", "DRIVER ERROR-> RS 72 COMMAND <SWEEP> NOT SUPPORTED"},
        {"ATTEN 0", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG ATTEN COMMAND 0"},
        {"ATTEN", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG ATTEN COMMAND."},
        // without a path, the attenuation multiplies what is asked
        {"ATTEN 2; VPP 1", 0, "AMP 2.000000\n", ""},
        {"RESET; VPP 1", 0, "INIT\nAMP 1.000000\n", ""},
        // the statements before a refused one were sent
        {"VPP 0.2; FREQ 1e9; OUT ON", -1, "AMP 0.200000\n", "DRIVER ERROR-> 1e+09 FREQ WOULD EXCEED SG RANGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), c.rc);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(polls_on_bus(), 1);  // the status, before the statements
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // Every setting the driver sent was one the generator took.
    EXPECT_EQ(generator(19)->error_code(), 0);
    EXPECT_DOUBLE_EQ(generator(19)->output().vpp(), 0.2);
}

TEST_F(Rs72Driver, TheAmplitudeAskedReachesTheDutInput)
{
    ASSERT_EQ(Rt("CLOSE 101", 1), 0);
    ASSERT_EQ(sg("RESET; FREQ 1e6; VPP 0.4; OUT ON"), 0) << current_error_text();
    // 50 ohms into the DUT's 50 ohms, less the cable's 0.0208 dB at 1 MHz
    EXPECT_NEAR(vpp_at(DUT_CH1), 0.4 * std::pow(10.0, -0.0208 / 20.0), 1e-9);
    EXPECT_EQ(world().resolve(DUT_CH1).frequency, 1e6);
    ASSERT_EQ(sg("OUT OFF"), 0);
    EXPECT_TRUE(world().resolve(DUT_CH1).is_off());
}

TEST_F(Rs72Driver, ARefusalIsReportedByTheNextCommandUnsent)
{
    for (const char* bad : {"NATIVE AMP 9", "NATIVE BOGUS"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(sg(bad), 0);  // the generator refused it, as the driver learns next time
        EXPECT_EQ(sg("OUT ON"), -1);
        EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RS 72 HAS INTERNAL ERROR");
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(sg("OUT ON"), 0) << current_error_text();  // read once, the code is gone
    }
    // A generator that is not on the bus: a failed poll is no status byte.
    EXPECT_EQ(sg("OUT ON", 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Sg WON'T COMMUNICATE");
}

TEST_F(Rs72Driver, AccuracyFromTheGeneratorsSettings)
{
    struct Case {
        int unit;
        const char* setting;
        const char* command;
        int rc;
        double result;
        const char* message;
    };
    const Case cases[] = {
        {1, "FREQ 1000; VPP 1", "ACCURACY HZ", 0, 1000 * 3e-6 + 0.06, ""},
        {1, "FREQ 1e4", "ACCURACY HERTZ", 0, 1e4 * 3e-6 + 0.3, ""},
        {1, "FREQ 1e8", "ACCURACY HZ", 0, 1e8 * 3e-6 + 3.0, ""},
        {1, "FREQ 1000; VPP 2", "ACCURACY VOLTS", 0, 2 * 0.015, ""},
        {1, "FREQ 1e6", "ACCURACY VOLT", -1, -1.0, "DRIVER ERROR-> SG ACCURACY HAS INTERNAL ERROR"},
        {1, "FREQ 1e6", "ACCURACY OHMS", -1, -1.0, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG ACCURACY COMMAND OHMS"},
        {1, "FREQ 1e6", "ACCURACY", -1, -1.0, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG ACCURACY COMMAND."},
        // with its external time base the frequency is as good as that
        {2, "FREQ 1e8", "ACCURACY HZ EXTB", 0, 3.0, ""},
        {2, "FREQ 1e8", "ACCURACY HZ", -1, -1.0,
         "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG ACCURACY -- EXT TIMEBASE COMMAND."},
        {2, "FREQ 1e8", "ACCURACY HZ INT", -1, -1.0, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG ACCURACY COMMAND INT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.command);
        ASSERT_EQ(sg(c.setting, c.unit), 0) << current_error_text();
        double result = 0.0;
        EXPECT_EQ(accuracy(c.command, c.unit, &result), c.rc);
        if (c.rc == 0) {
            EXPECT_NEAR(result, c.result, 1e-9);
            EXPECT_EQ(sent(), "SET?\nEXTTB?\n");
        } else {
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }
    // A reply the driver cannot read is no accuracy.
    generator(19)->knobs.garble = true;
    double result = 0.0;
    EXPECT_EQ(accuracy("ACCURACY HZ", 1, &result), -1);
    EXPECT_EQ(std::string(current_error_text()).rfind("DRIVER ERROR-> RS 72 SENT AN UNREADABLE REPLY <", 0), 0u)
        << current_error_text();
}

}  // namespace
}  // namespace vrx::test
