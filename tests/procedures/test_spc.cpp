// The internal calibration and the cold start on the simulated VRX24,
// through the shipped control file: the status word the DUT leaves decides
// the step, a calibration that never ends or is crossed by another event
// ends the test with its TESTERROR, and the cold start waits out its warm-up.
#include "proc_fixture.h"

#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/spc.h"

namespace vrx::test {
namespace {

class InternalCalibration : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        use_sequence("ADJ");
    }
};

TEST_F(InternalCalibration, TheStatusWordTheDutLeavesDecidesTheStep)
{
    struct Case {
        const char* knobs;
        int rc;
        const char* result;   // the logged step's PRSLT
        const char* message;  // the test's error, when it fails
        std::int64_t word;    // the status word afterwards
    } cases[] = {
        {"", 0, "P", "", 548},
        {"spc_fail", -1, "F", "endTest(): TEST FAILED 1 STEPS, spc", 549},
        {"spc_hang", -1, nullptr, "TESTERROR-> spc: TIMEOUT OCCURRED during SPC CALIBRATION", 0},
        // An event of its own comes while the DUT calibrates.
        {"spurious_ms=7000 spurious_code=650 flood=1", -1, nullptr, "TESTERROR-> spc: UNEXPECTED EVENT, 650", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start_dut(c.knobs);
        const Micros began = now();
        EXPECT_EQ(run_test("spc", spc), c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        EXPECT_EQ(count_sent(":PASSWORD HARPOON"), 1);
        EXPECT_EQ(count_sent("CALIBRATE INTERNAL; *OPC"), 1);
        const std::string log = dlf();
        EXPECT_NE(log.find("TTSBL \"spc\"\n      TTSHD \"Internal calibration\""), std::string::npos) << log;
        if (c.result) {
            EXPECT_NE(log.find(std::string("PRSLT \"") + c.result + "\"\n      PSTPN \"10\""), std::string::npos)
                << log;
            EXPECT_NE(log.find("PSTPD \"Signal path compensation\""), std::string::npos);
        } else {
            EXPECT_EQ(log.find("SPDAT"), std::string::npos) << log;
        }
        if (c.word != 0) {
            EXPECT_EQ(nv_long(1024), c.word);
        }
        // The calibration takes its 8 s; a hang is waited out to its limit.
        EXPECT_GE(now() - began, std::string_view(c.knobs) == "spc_hang" ? 60'000'000 : 8'000'000);
        EXPECT_FALSE(dut_state().srq_expected);
    }
}

TEST_F(InternalCalibration, ItsVariantTurnsTheDinkSwitchesOffAroundItAndOnWhateverTheEnd)
{
    static constexpr ProcedureShape VARIANT{
        .revision = "$Revision: 1.1 $",
        .result_kind = 6,
        .walk = StepWalk::every_step,
        .choose_sections = false,
        .unlock = true,
        .run_step = [] { return spcCalibration(true); },
    };
    for (const char* knobs : {"", "spc_hang"}) {
        SCOPED_TRACE(knobs);
        TearDown();
        SetUp();
        start_dut(knobs);
        const int rc = run_test("spc", [] { return run_procedure(VARIANT); });
        EXPECT_EQ(rc, *knobs ? -1 : 0) << current_error_text();
        const std::vector<std::string> sent = sent_messages();
        std::vector<std::string> dink;
        for (const std::string& m : sent) {
            if (m.rfind("DINK:", 0) == 0 || m == "CALIBRATE INTERNAL; *OPC")
                dink.push_back(m);
        }
        EXPECT_EQ(dink, (std::vector<std::string>{"DINK:TIMING OFF", "DINK:GAINOFFSET OFF", "CALIBRATE INTERNAL; *OPC",
                                                  "DINK:TIMING ON", "DINK:GAINOFFSET ON"}));
        if (*knobs) {
            EXPECT_STREQ(current_error_text(), "TESTERROR-> spc: TIMEOUT OCCURRED during SPC CALIBRATION");
        } else {
            EXPECT_EQ(nv_long(1024), 548);
        }
    }
}

TEST_F(InternalCalibration, ColdStartWaitsOutTheWarmUpAndWantsItsOwnStatus)
{
    struct Case {
        const char* knobs;
        const char* warmup;  // the step's WARMUP_TIME
        std::int16_t mode;
        const char* result;
        Micros waited_s;     // at least
    } cases[] = {
        {"", "15", MODE_FULL_SEQUENCE, "P", 15 * 60},
        {"", "0", MODE_FULL_SEQUENCE, "P", 0},
        // Tests chosen one by one wait for no warm-up.
        {"", "15", MODE_SELECT, "P", 0},
        // A status word other than the cold start's fails the step.
        {"cold_status=548", "0", MODE_FULL_SEQUENCE, "F", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " warm-up " + c.warmup);
        TearDown();
        SetUp();
        open_control(edited(shipped_file("VRX24.CON"), "WARMUP_TIME ( value 15 unit \"min\" )",
                            std::string("WARMUP_TIME ( value ") + c.warmup + " unit \"min\" )"));
        use_sequence("ADJ");
        run().test_mode = c.mode;
        start_dut(c.knobs);
        const Micros began = now();
        const int rc = run_test("coldst", cold_start);
        const Micros waited = now() - began;
        EXPECT_EQ(rc, *c.result == 'P' ? 0 : -1) << current_error_text();
        EXPECT_GE(waited, c.waited_s * 1'000'000);
        EXPECT_LT(waited, (c.waited_s + 30) * 1'000'000);
        EXPECT_EQ(count_sent("COLDSTART"), 1);
        EXPECT_NE(dlf().find(std::string("PRSLT \"") + c.result + "\"\n      PSTPN \"10\""), std::string::npos) << dlf();
    }
}

TEST_F(InternalCalibration, AColdStartThenTheInternalCalibrationLeaveTheWordAtPass)
{
    start_dut();
    ASSERT_EQ(run_test("coldst", cold_start), 0) << current_error_text();
    EXPECT_EQ(nv_long(1024), 547);
    ASSERT_EQ(run_test("spc", spc), 0) << current_error_text();
    EXPECT_EQ(nv_long(1024), 548);
}

}  // namespace
}  // namespace vrx::test
