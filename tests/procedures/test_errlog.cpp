// The DUT's error log on the simulated VRX24: what is serious, what is
// tolerated (by the control file's lists, and a power-up diagnostic whose
// failing lines are all tolerated), when the log is cleared, the failure
// entry, and the DUT left in its power-on sequence mode.
#include "proc_fixture.h"

#include "platform/brk.h"
#include "procedures/errlog.h"

namespace vrx::test {
namespace {

class ErrorLog : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        use_sequence("ADJ");
    }
    void start_with_log(const std::string& knobs)
    {
        start_dut(knobs);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
    }
};

TEST_F(ErrorLog, SeriousEntriesAreJudgedAgainstTheToleratedOnes)
{
    struct Case {
        const char* knobs;
        int mode;
        int rc;
        const char* message;
        bool cleared;  // the DUT's log is empty afterwards
    } cases[] = {
        {"", -1, 0, "", true},
        {"", 1, 0, "", true},
        // Tolerated by OK_LOG_ERRORS.
        {"errlog=\"Display backlight dim\"", 1, 0, "", true},
        // Serious: at sequence start a VRX24 is told and goes on; after a
        // test it stops and the log stays for whoever repairs it.
        {"errlog=\"Fan stopped\"", -1, 0, "", true},
        {"errlog=\"Fan stopped\"", 1, -1, "SERIOUS LOG ENTRIES ADDED DURING TEST", false},
        // A power-up diagnostic whose failing lines OK_DIAG_ERRORS all
        // tolerates is no serious entry; one with another failing area is.
        {"diag_fail=\"Front Panel\"", 1, 0, "", true},
        {"diag_fail=Acquisition", 1, -1, "SERIOUS LOG ENTRIES ADDED DURING TEST", false},
        // An adjustment of a DUT left in its power-on sequence mode.
        {"errlog=\"Power-On Sequence running\"", -1, -1, "INCORRECT SCOPE MODE, CHECK MODE SWITCH", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " mode " + std::to_string(c.mode));
        TearDown();
        SetUp();
        start_with_log(c.knobs);
        const std::size_t entries = dut()->error_log().size();
        EXPECT_EQ(errLogCheck(c.mode), c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        EXPECT_EQ(dut()->error_log().empty(), c.cleared) << entries;
        EXPECT_EQ(sent(":ERRLOG CLEAR"), c.cleared ? 1 : 0);
        EXPECT_EQ(sent(":ERRLOG:FIRST?"), 1);
        // The log is read to its end, or to the entry that stops it.
        const bool stopped = std::string_view(c.message) == "INCORRECT SCOPE MODE, CHECK MODE SWITCH";
        EXPECT_EQ(count_sent(":ERRLOG:NEXT?"), stopped ? 0 : static_cast<int>(entries));
        for (const char* ref : {":DELETE:WAVEFORM REF1", ":DELETE:WAVEFORM REF2", ":DELETE:WAVEFORM REF3",
                                ":DELETE:WAVEFORM REF4"})
            EXPECT_EQ(sent(ref), 1) << ref;
    }
}

TEST_F(ErrorLog, AFailureEntryIsAddedInMode5AndNothingIsDeleted)
{
    start_with_log("");
    ASSERT_EQ(errLogCheck(5), 0) << current_error_text();
    ASSERT_EQ(dut()->error_log().size(), 1u);
    EXPECT_EQ(dut()->error_log()[0].rfind("Test Sequence ADJ Failed ", 0), 0u) << dut()->error_log()[0];
    EXPECT_EQ(count_sent(":DELETE:WAVEFORM"), 0);
    EXPECT_EQ(sent(":ERRLOG CLEAR"), 0);
}

TEST_F(ErrorLog, ADutTypeThatNeedsAPowerCycleWaitsForItsPowerOnWithTheInterruptKeyOff)
{
    // Not a type of the VRX1x, VRX2x or VRX3x families: its log is judged
    // again after the operator cycles its power. Nobody does here.
    start_with_log("errlog=\"Fan stopped\"");
    run().dut.name = "VRX41";
    key_hook_arm();
    const Micros began = now();
    EXPECT_EQ(errLogCheck(-1), -1);
    EXPECT_STREQ(current_error_text(), "POWER CYCLE NOT DETECTED, NO OPERATOR TO CYCLE THE DUT");
    EXPECT_GE(now() - began, (14 + 120) * 1'000'000LL);
    EXPECT_EQ(sent("*PSC 0"), 1);
    EXPECT_TRUE(key_hook_armed());
}

TEST(DiagLogJudgement, SeriousWhenAFailingLineIsNotTolerated)
{
    struct Case {
        const char* log;
        std::vector<std::string> ok;
        bool serious;
    } cases[] = {
        {"pass--Processor\npass--Display", {}, false},
        {"pass--Processor\nfail--Display (FAIL)", {}, true},
        {"fail--Display (FAIL)\nfail--Front Panel (FAIL)", {"Front Panel"}, true},
        {"fail--Display (FAIL)\nfail--Front Panel (FAIL)", {"Front Panel", "Display"}, false},
        {"FAIL", {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diag_log_serious(c.log, c.ok), c.serious) << c.log;
}

}  // namespace
}  // namespace vrx::test
