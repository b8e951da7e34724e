// The HP ESG driver on its simulated generator: the strings it sends (mV
// rms), its limits, its wording of a missing correction, what reaches the
// DUT, and the generator's own SCPI error queue.
#include <cmath>

#include "sim/devices/hpesg.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

// Each test starts a fresh station with one generator at address 19, then sends it statements
// through sg. The return code, the sent text and the pending error show the driver's side, while
// generator() shows what the simulated device made of it. Settings persist between the statements
// of a test, so their order matters.
const GeneratorId ESG{"US00000001", "05/06/96"};
const std::string CH1_TEXT = "1:O102,103,104,201,301,401,501,601,701,711;O901;O1001,1101;C101";

class HpEsgDriver : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        start("device 0 19 hpesg unit=1 flatness_db=0\n", instrument("Sg", "hpesg", 1, 19, ESG.extra()));
    }
    // The address must match the one in SetUp; the cast gives null if the device there is of
    // another type.
    sim::HpEsg* generator() { return dynamic_cast<sim::HpEsg*>(bus().device_at(19)); }
};

TEST_F(HpEsgDriver, StatementsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    // The rows share one generator, so order counts: FREQ 1e9 sends 250 mV again because VRMS 0.25
    // came before it.
    const Case cases[] = {
        {"RESET", 0, "*RST;*CLS\n", ""},
        {"OUT ON", 0, ":OUTPUT ON\n", ""},
        {"VRMS 0.25", 0, ":POWER 250.000000MV\n", ""},
        {"FREQ 1e9", 0, ":FREQ 1000000000.000000;:POWER 250.000000MV\n", ""},
        {"VPP 1", 0, ":POWER 353.553394MV\n", ""},  // the divisor is 2.8284271
        {"DBM -10", 0, ":POWER 70.710679MV\n", ""},
        {"OUT OFF", 0, ":OUTPUT OFF\n", ""},
        {"VRMS 1.1", -1, "", "DRIVER ERROR-> 1.1 AMPL WOULD EXCEED SG RANGE"},
        {"FREQ 5e9", -1, "", "DRIVER ERROR-> 5e+09 FREQ WOULD EXCEED SG RANGE"},
        {"FREQ 5e4", -1, "", "DRIVER ERROR-> 50000 FREQ WOULD EXCEED SG RANGE"},
        {"ACCURACY HZ", -1, "", "DRIVER ERROR-> hpesg COMMAND <ACCURACY> NOT SUPPORTED"},
        {"NATIVE :freq 2e6", 0, ":FREQ 2E6 \n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), c.rc);
        EXPECT_EQ(sent(), c.sent);
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // The generator took all of it.
    EXPECT_TRUE(generator()->errors().empty()) << generator()->errors().front();
    // The refused FREQ rows sent nothing, so the last frequency is the NATIVE row's 2 MHz.
    EXPECT_EQ(generator()->output().frequency(), 2e6);
    // A level beyond it is the generator's data-out-of-range error.
    ASSERT_EQ(sg("NATIVE :POWER 5V"), 0);
    ASSERT_EQ(generator()->errors().size(), 1u);
    EXPECT_EQ(generator()->errors().front(), "-222,\"Data out of range\"");
}

TEST_F(HpEsgDriver, ItsOwnWordsForAMissingCorrection)
{
    // 10 MHz lies between the 1e5 and 1e8 rows, and 1e8 has 0.0 in its 0 dBm column. 0.1 V rms in
    // 50 ohms is 0.2 mW, or -6.99 dBm, which needs that column; -20 dBm does not.
    write_table(1, "Serial_No " + ESG.serial + "\nInst_name hpesg\nInst_cal_date " + ESG.cal_date +
                       "\n####\ndbm_val: -20,0\nPath_content:" + CH1_TEXT + "\n1e5 1 1\n1e8 1 0.0\n1e9 1 1\n");
    ASSERT_EQ(sg("RESET; PATH SG_OUT CH1; FREQ 1e7; DBM -20"), 0) << current_error_text();
    EXPECT_EQ(sg("VRMS 0.1"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NO COR. VALUE FOR FREQ 10000000.00, AMPL -6.99");
}

TEST_F(HpEsgDriver, TheAmplitudeAskedReachesTheDutInput)
{
    ASSERT_EQ(Rt("CLOSE 101", 1), 0);
    ASSERT_EQ(sg("RESET; FREQ 1e8; VRMS 0.25; OUT ON"), 0) << current_error_text();
    // The second 0.25 is a loss in dB, not the amplitude: 0.7071 Vpp times 0.9716 is about 0.687
    // V.
    EXPECT_NEAR(vpp_at(DUT_CH1), 0.25 * 2.8284271 * std::pow(10.0, -0.25 / 20.0), 1e-6);
}

}  // namespace
}  // namespace vrx::test
