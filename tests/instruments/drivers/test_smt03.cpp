// The SMT03 driver on its simulated generator: the strings and their format
// checks, the level in dBm sent without a stray character, the fault bit
// read before each command, and the sweep waited out by the operation
// status register's value within a limit the sweep's own length gives.
#include <string>

#include "platform/clock.h"
#include "sim/devices/smt03.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

class Smt03Driver : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        start("device 0 19 smt03 unit=1\n"
              "device 0 18 smt03 unit=2 oper_extra=16\n"
              "device 0 17 smt03 unit=3 sweep_never\n"
              "device 0 16 smt03 unit=4 unlevelled\n"
              "device 0 14 smt03 unit=6 garble\n",
              instrument("Sg", "smt03", 1, 19) + instrument("Sg", "smt03", 2, 18) + instrument("Sg", "smt03", 3, 17) +
                  instrument("Sg", "smt03", 4, 16) + instrument("Sg", "smt03", 5, 20) +
                  instrument("Sg", "smt03", 6, 14));
    }
    sim::Smt03* generator(int address) { return dynamic_cast<sim::Smt03*>(bus().device_at(address)); }
    // Virtual seconds a call takes.
    double timed(const std::string& command, int unit, int* rc)
    {
        const Micros t0 = station_clock().now_us();
        *rc = sg(command, unit);
        return static_cast<double>(station_clock().now_us() - t0) / 1e6;
    }
};

TEST_F(Smt03Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    const Case cases[] = {
        {"RESET", 0, "*RST; *CLS\n", ""},
        {"OUT ON", 0, ":OUTP:STAT ON\n", ""},
        {"OUT OFF", 0, ":OUTP:STAT OFF\n", ""},
        {"OUT", -1, "", "DRIVER ERROR->SMTO3 COMMAND FORMAT 'OUT'"},
        {"OUT 1", -1, "", "DRIVER ERROR->SMTO3 COMMAND FORMAT 'OUT'"},
        {"FREQ 1e6", 0, ":SOUR:FREQ:CW 1000000.000000 HZ\n", ""},
        {"FREQ -5", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'FREQ'"},
        {"FREQ 1e6X", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'FREQ'"},
        {"FREQ 1000", -1, "", "DRIVER ERROR->SMT03 FREQ RANGE EXCEEDED"},
        {"FREQ 3.1e9", -1, "", "DRIVER ERROR->SMT03 FREQ RANGE EXCEEDED"},
        // dBm is the generator's own unit: no suffix, and nothing in its place
        {"DBM -10", 0, ":SOUR:POW:LEV:IMM:AMPL -10.000000\n", ""},
        {"DBM 16", 0, ":SOUR:POW:LEV:IMM:AMPL 16.000000\n", ""},
        {"DBM -150", -1, "", "DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED"},
        {"DBM X", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'DBM'"},
        {"VRMS 0.5", 0, ":SOUR:POW:LEV:IMM:AMPL 0.500000V\n", ""},
        {"VPP 1", 0, ":SOUR:POW:LEV:IMM:AMPL 0.354000V\n", ""},
        {"VRMS 5", -1, "", "DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED"},
        {"VRMS -1", -1, "", "DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED"},
        {"VRMS 0", -1, "", "DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED"},
        {"VPP", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'VPP'"},
        {"DWELL 0.05", 0, "SOUR:SWE:DWEL 0.050 s\n", ""},
        {"DWELL 6", -1, "", "DRIVER ERROR->SMT03 DWELL RANGE EXCEEDED"},
        {"DWELL .5", -1, "", "DRIVER ERROR->SMTO3 COMMAND FORMAT 'DWELL'"},
        {"FREQ_STEP 1e6", 0, ":SOUR:SWE:FREQ:SPAC LIN\n:SOUR:SWE:FREQ:STEP:LIN 1000000.000000HZ\n", ""},
        {"FREQ_STEP LOG 5", 0, ":SOUR:SWE:FREQ:SPAC LOG\n:SOUR:SWE:FREQ:STEP:LOG 5.000000PCT\n", ""},
        {"FREQ_STEP LOG 60", -1, "", "DRIVER ERROR->SMTO3 ARG OUT OF RANGE 'FREQ_STEP'"},
        {"FREQ_STEP 0.5", -1, "", "DRIVER ERROR->SMTO3 ARG OUT OF RANGE 'FREQ_STEP'"},
        {"FREQ_STEP X", -1, "", "DRIVER ERROR->SMT03 COMMAND FORMAT 'FREQ_STEP'"},
        {"SWEEP 1e8", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'SWEEP'"},
        {"SWEEP 1e8 X", -1, "", "DRIVER ERROR->SMT03 CMD FORMAT: 'SWEEP'"},
        {"SWEEP 1e3 1e8", -1, "", "DRIVER ERROR->SMT03 FREQ RANGE EXCEEDED"},
        {"PATH SG_OUT CH1", -1, "", "DRIVER ERROR-> Rohde&Schwarz SMT03 COMMAND <PATH> NOT SUPPORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), c.rc);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(polls_on_bus(), 1);  // the fault bit, before the statements
        if (*c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_FALSE(error_pending()) << current_error_text();
    }
    // The generator took every setting sent.
    EXPECT_TRUE(generator(19)->errors().empty()) << generator(19)->errors().front();
    EXPECT_NEAR(generator(19)->level_dbm(), 4.0, 0.1);  // 0.354 V rms into 50 ohms
}

TEST_F(Smt03Driver, TheFaultBitAndAGeneratorThatDoesNotAnswer)
{
    EXPECT_EQ(sg("OUT ON", 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> R&S SMT03 HAS INTERNAL ERROR");
    EXPECT_EQ(sent(), "");
    // A poll that fails is no fault bit: the bus failure is reported.
    EXPECT_EQ(sg("OUT ON", 5), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Sg WON'T COMMUNICATE");
}

TEST_F(Smt03Driver, ASweepIsWaitedOutAndEndsAtItsStop)
{
    ASSERT_EQ(sg("RESET; DWELL 0.01; FREQ_STEP 1e6"), 0) << current_error_text();
    int rc = 0;
    const double took = timed("SWEEP 1e8 2e8", 1, &rc);
    ASSERT_EQ(rc, 0) << current_error_text();
    // 101 points of 10 ms, polled every 0.2 s or so
    EXPECT_GE(took, 1.01);
    EXPECT_LT(took, 1.6);
    const std::string s = sent();
    EXPECT_EQ(s.rfind(":SOUR:FREQ:STAR 100000000.000000\n:SOUR:FREQ:STOP 200000000.000000\nFREQ:MODE SWE\n"
                      "TRIG:SOUR SING\nOUTP:STAT ON\nTRIG:SWE:IMM\n*OPC\nSTAT:OPER:COND?\n",
                      0),
              0u)
        << s;
    EXPECT_TRUE(s.ends_with("*OPC\nSTAT:OPER:COND?\n")) << s;
    EXPECT_FALSE(generator(19)->sweeping());
    EXPECT_EQ(generator(19)->output().frequency(), 2e8);
    // Without a range, the last one again.
    ASSERT_EQ(sg("SWEEP"), 0) << current_error_text();
    EXPECT_EQ(sent().rfind("FREQ:MODE SWE\n", 0), 0u);
}

TEST_F(Smt03Driver, SweepingIsTheRegistersBitNotACharactersBit)
{
    // This generator answers "24" while it sweeps: sweeping and another bit.
    ASSERT_EQ(sg("RESET; DWELL 0.05; FREQ_STEP 1e6", 2), 0) << current_error_text();
    int rc = 0;
    const double took = timed("SWEEP 1e8 1.2e8", 2, &rc);
    ASSERT_EQ(rc, 0) << current_error_text();
    EXPECT_GE(took, 21 * 0.05);
    EXPECT_FALSE(generator(18)->sweeping());
}

TEST_F(Smt03Driver, AnOperationStatusThatIsNoNumberEndsTheWait)
{
    int rc = 0;
    const double took = timed("SWEEP 1e8 2e8", 6, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(std::string(current_error_text()).rfind("DRIVER ERROR->SMT03 BAD SWEEP STATUS '", 0), 0u)
        << current_error_text();
    EXPECT_LT(took, 1.0);  // at the first reply
}

TEST_F(Smt03Driver, ASweepThatNeverEndsIsGivenUpAfterItsLimit)
{
    ASSERT_EQ(sg("RESET; DWELL 0.01; FREQ_STEP 1e6", 3), 0) << current_error_text();
    int rc = 0;
    const double took = timed("SWEEP 1e8 2e8", 3, &rc);
    EXPECT_EQ(rc, -1);
    // twice its 1.01 s, and 10 s more
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->SMT03 SWEEP NOT DONE AFTER 12 S");
    EXPECT_GE(took, 12.02);
    EXPECT_LT(took, 13.0);
    // A long sweep has a long limit: 201 points of 1 s.
    ASSERT_EQ(sg("DWELL 1", 3), 0) << current_error_text();
    const double long_took = timed("SWEEP 1e8 3e8", 3, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->SMT03 SWEEP NOT DONE AFTER 412 S");
    EXPECT_GE(long_took, 412.0);
    // The generator sweeps at most 10001 points, whatever the step.
    ASSERT_EQ(sg("DWELL 0.01; FREQ_STEP 1", 3), 0) << current_error_text();
    EXPECT_EQ(sg("SWEEP 1e8 3e9", 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR->SMT03 SWEEP NOT DONE AFTER 210 S");
}

}  // namespace
}  // namespace vrx::test
