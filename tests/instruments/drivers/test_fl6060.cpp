// The Fluke 6060 driver on its simulated generators, one of each model:
// the strings it sends, each model's frequency range, the 2.1 GHz models'
// lower amplitude limit above 1.05 GHz, and what reaches the DUT.
#include <cmath>

#include "sim/devices/fl6060.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

// Checks four generator models through one driver by comparing the strings sent, the errors
// reported and the state each simulated generator ends in. Every model has its own unit and
// address, so the remembered frequency and amplitude of one do not disturb another. Within a test
// that state carries from one command to the next.
class Fluke6060Driver : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        // Unit 1 is given a flatness error of 0 dB because the amplitude test compares its output
        // at the DUT to within 1e-6 V.
        start("device 0 19 fl6060 model=fl6060a unit=1 flatness_db=0\n"
              "device 0 17 fl6060 model=fl6060b unit=2\n"
              "device 0 16 fl6060 model=fl6062 unit=3\n"
              "device 0 15 fl6060 model=fl6061 unit=4\n",
              instrument("Sg", "fl6060a", 1, 19) + instrument("Sg", "fl6060b", 2, 17) +
                  instrument("Sg", "fl6062", 3, 16) + instrument("Sg", "fl6061", 4, 15));
    }
    // The cast yields null for an address that holds no Fluke6060, and callers use the result
    // unchecked, so pass only 19, 17, 16 or 15.
    sim::Fluke6060* generator(int address) { return dynamic_cast<sim::Fluke6060*>(bus().device_at(address)); }
};

TEST_F(Fluke6060Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        int unit;
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    // Row order matters. FREQ sends the remembered amplitude along with the frequency: 0 V at
    // first, then 2 V once VOLTS 2 has been taken. Unit 2 is refused 1.5 GHz while it holds 2 V,
    // and accepts it after VRMS 1.5. Amplitudes go out as rms volts: VPP 1 is 1 / 2.828427 =
    // 0.353553, and DBM 0 is 1 mW into 50 ohms, sqrt(0.05) = 0.223607.
    const Case cases[] = {
        {1, "RESET", 0, "AE0,AI0,FI0,FE0\nAP-120DB,FR1MZ,RO0\n", ""},
        {1, "OUT ON", 0, "RO1\n", ""},
        {1, "FREQ 1e8", 0, "FR100.000000MZ,AP0.000000V\n", ""},
        {1, "VRMS 0.5", 0, "AP0.500000V\n", ""},
        {1, "VPP 1", 0, "AP0.353553V\n", ""},
        {1, "DBM 0", 0, "AP0.223607V\n", ""},
        {1, "VOLTS 2", 0, "AP2.000000V\n", ""},
        {1, "FREQ 2e8; VRMS 0.1; OUT OFF", 0, "FR200.000000MZ,AP2.000000V\nAP0.100000V\nRO0\n", ""},
        {1, "NATIVE ro1", 0, "RO1 \n", ""},
        {1, "VOLTS 2.5", -1, "", "DRIVER ERROR-> 2.5 AMPL WOULD EXCEED SG RANGE"},
        {1, "VRMS -1", -1, "", "DRIVER ERROR-> -1 VRMS WOULD EXCEED SG RANGE"},
        {1, "DBM", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG DBM COMMAND."},
        {1, "OUT 1", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR SG OUT COMMAND 1"},
        {1, "SWEEP", -1, "", "DRIVER ERROR-> fl6060a COMMAND <SWEEP> NOT SUPPORTED"},
        // each model's frequency range
        {1, "FREQ 2e4", -1, "", "DRIVER ERROR-> 20000 FREQ WOULD EXCEED SG RANGE"},
        {3, "FREQ 2e4", 0, "FR0.020000MZ,AP0.000000V\n", ""},
        {3, "FREQ 5e3", -1, "", "DRIVER ERROR-> 5000 FREQ WOULD EXCEED SG RANGE"},
        {1, "FREQ 1.5e9", -1, "", "DRIVER ERROR-> 1.5e+09 FREQ WOULD EXCEED SG RANGE"},
        {3, "FREQ 1.5e9", -1, "", "DRIVER ERROR-> 1.5e+09 FREQ WOULD EXCEED SG RANGE"},
        // the 2.1 GHz models give at most 1.58 V rms above 1.05 GHz
        {2, "RESET; FREQ 1e9; VRMS 2", 0, "AE0,AI0,FI0,FE0\nAP-120DB,FR1MZ,RO0\nFR1000.000000MZ,AP0.000000V\nAP2.000000V\n", ""},
        {2, "FREQ 1.5e9", -1, "", "DRIVER ERROR-> 2 AMPL WOULD EXCEED SG RANGE"},
        {2, "VRMS 1.5; FREQ 1.5e9", 0, "AP1.500000V\nFR1500.000000MZ,AP1.500000V\n", ""},
        {2, "VRMS 1.6", -1, "", "DRIVER ERROR-> 1.6 AMPL WOULD EXCEED SG RANGE"},
        {4, "RESET; FREQ 2.1e9; VRMS 1.58", 0,
         "AE0,AI0,FI0,FE0\nAP-120DB,FR1MZ,RO0\nFR2100.000000MZ,AP0.000000V\nAP1.580000V\n", ""},
        {4, "FREQ 2.2e9", -1, "", "DRIVER ERROR-> 2.2e+09 FREQ WOULD EXCEED SG RANGE"},
    };
    for (const Case& c : cases) {
        // The unit is part of the trace because the same command, such as FREQ 1.5e9, appears for
        // several models with different outcomes.
        SCOPED_TRACE(std::to_string(c.unit) + " " + c.command);
        EXPECT_EQ(sg(c.command, c.unit), c.rc);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(polls_on_bus(), 0);  // it has no status byte
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // The generators took every field the driver sent.
    for (int address : {19, 17, 16, 15})
        EXPECT_EQ(generator(address)->errors(), 0) << address << " " << generator(address)->last_refused();
    // The refused VRMS 1.6 came last for unit 2, so its generator must still be at the 1.5 GHz set
    // before it.
    EXPECT_DOUBLE_EQ(generator(17)->output().frequency(), 1.5e9);
}

TEST_F(Fluke6060Driver, TheGeneratorRefusesWhatItCannotGive)
{
    // NATIVE succeeds because the driver does not judge the fields. The generator refuses each of
    // the four separately, which gives the count of 4, and RO2 does not turn the output on.
    ASSERT_EQ(sg("NATIVE AP3V,FR5GZ,XX1,RO2"), 0);  // sent as it is
    EXPECT_EQ(generator(19)->errors(), 4);
    EXPECT_FALSE(generator(19)->output().on());
}

TEST_F(Fluke6060Driver, TheAmplitudeAskedReachesTheDutInput)
{
    // The relay path from the generator to the DUT has to be closed first, or no signal would
    // arrive at CH1. The expected level is 0.5 * 2.8284271 = 1.414214 V peak to peak, times
    // 10^(-0.0125) = 0.9716 for the path, about 1.374 V.
    ASSERT_EQ(Rt("CLOSE 101", 1), 0);
    ASSERT_EQ(sg("RESET; FREQ 1e8; VRMS 0.5; OUT ON"), 0) << current_error_text();
    // into the DUT's 50 ohms, less the path's 0.25 dB at 100 MHz (no path
    // correction asked)
    EXPECT_NEAR(vpp_at(DUT_CH1), 0.5 * 2.8284271 * std::pow(10.0, -0.25 / 20.0), 1e-6);
    // The relay stays closed, so the signal disappearing at the DUT is the work of OUT OFF alone.
    ASSERT_EQ(sg("OUT OFF"), 0);
    EXPECT_TRUE(world().resolve(DUT_CH1).is_off());
}

}  // namespace
}  // namespace vrx::test
