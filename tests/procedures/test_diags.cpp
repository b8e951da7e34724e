// The self test on the simulated VRX24: it runs across the DUT's power-on
// reset with the interrupt key off, its failing areas (less those the step
// tolerates) fail the test in its own words, and a self test that gives no
// sign of its end is waited out.
#include "proc_fixture.h"

#include "platform/brk.h"
#include "procedures/diags.h"
#include "procedures/procedures.h"

namespace vrx::test {
namespace {

class SelfTest : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        use_sequence("ADJ");
        key_hook_arm();
    }
};

TEST_F(SelfTest, FailingAreasFailTheTestInItsOwnWordsAndTheToleratedOnesDoNot)
{
    struct Case {
        const char* knobs;
        const char* ignore;   // the step's IGNORE_LIST
        int rc;
        const char* message;  // when it fails
        Micros min_s;         // how long it took at least
    } cases[] = {
        {"", "\"NONE\"", 0, "", 20 + 14},
        {"diag_fail=Acquisition", "\"NONE\"", -1, "TESTERROR-> diags: FAIL: Acquisition (FAIL)", 34},
        {"diag_fail=\"Acquisition,Cal Init\"", "\"NONE\"", -1,
         "TESTERROR-> diags: FAIL: Acquisition (FAIL),FAIL: Cal Init", 34},
        {"diag_fail=\"Cal Init\"", "\"NONE\"", -1, "TESTERROR-> diags: FAIL: Cal Init", 34},
        {"diag_fail=Acquisition", "\"Trigger\" \"Acquisition\"", 0, "", 34},
        // No power-on at the end: the whole TIMEOUT passes, and the result decides.
        {"diag_no_pon", "\"NONE\"", 0, "", 60 + 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        open_control(edited(shipped_file("VRX24.CON"), "text = IGNORE_LIST ( \"NONE\" )",
                            std::string("text = IGNORE_LIST ( ") + c.ignore + " )"));
        use_sequence("ADJ");
        start_dut(c.knobs);
        const Micros began = now();
        EXPECT_EQ(run_test("diags", diags), c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
            EXPECT_EQ(sent(":CLEARMENU"), 0);
        } else {
            EXPECT_EQ(sent(":CLEARMENU"), 1);
            EXPECT_NE(dlf().find("PRSLT \"P\"\n      PSTPN \"10\""), std::string::npos) << dlf();
            EXPECT_NE(dlf().find("PSTPD \"Internal self test\""), std::string::npos);
        }
        EXPECT_GE(now() - began, c.min_s * 1'000'000);
        // The interrupt key is back on, the DUT's events and password as the
        // station left them before the power-on.
        EXPECT_TRUE(key_hook_armed());
        EXPECT_TRUE(dut()->unlocked());
        EXPECT_FALSE(dut()->header_on());
        EXPECT_TRUE(dut()->psc());
        EXPECT_TRUE(dut_state().ignore_list.empty());
    }
}

TEST_F(SelfTest, WhatItSendsAndInWhichOrder)
{
    start_dut();
    ASSERT_EQ(run_test("diags", diags), 0) << current_error_text();
    std::vector<std::string> got;
    bool from = false;
    for (const std::string& m : sent_messages()) {
        from = from || m.rfind("DESE 128", 0) == 0;
        if (from && m != "EVMSG?" && m != "EVENT?" && m != "*ESR?")
            got.push_back(m);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"DESE 128; *ESE 128; *SRE 32; *PSC 0", "DIAG:SELECT ALL",
                                             ":DIAG:STATE EXECUTE", "DESE 255;*ESE 255;*SRE 32; *PSC 1",
                                             ":PASSWORD HARPOON", ":HEADER OFF", "DIAG:RESULT:FLAG?", ":CLEARMENU"}));
}

TEST(DiagLog, FailingAreasAreThePairsWhoseStatusFails)
{
    struct Case {
        const char* log;
        std::vector<std::string> ignore;
        const char* message;
    } cases[] = {
        {"\"pass--Processor\npass--Display\"", {}, ""},
        {"\"pass--Processor\nfail--Display\nfail--Trigger\"", {}, "FAIL: Display,Trigger"},
        {"\"fail--Cal Init\nfail--Display\"", {}, "FAIL: Cal Init,Display"},
        {"\"fail--Display\nfail--Cal Init\"", {}, "FAIL: Display,FAIL: Cal Init"},
        {"\"fail--Display\nFAIL+Trigger\"", {"Disp"}, "FAIL: Trigger"},
        {"\"fail,Display,pass,Trigger\"", {}, "FAIL: Display"},
        // A status without its area is no pair.
        {"\"pass--Processor\nfail\"", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diag_failures(c.log, c.ignore), c.message) << c.log;
}

}  // namespace
}  // namespace vrx::test
