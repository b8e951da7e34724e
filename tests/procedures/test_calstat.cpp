// The calibration status words and the NV-RAM protection on the simulated
// VRX24: a verification refuses a DUT whose adjustments have not passed,
// the write-protect switch is brought where the sequence needs it (the
// simulated operator pushes it as the box says, or will not), the NV size
// and DIP switches are checked, the groups' words follow the calibrations,
// and pf_check reports them.
#include "proc_fixture.h"

#include <fstream>

#include "dut/rdutlib.h"
#include "procedures/calstat.h"
#include "procedures/pfcheck.h"
#include "procedures/procedures.h"
#include "procedures/setnvram.h"

namespace vrx::test {
namespace {

// The groups' words in the shipped file: the voltage reference, the pulse
// trigger, the probe compensation, the frequency response.
constexpr std::uint32_t GROUP_WORDS[] = {1048, 1032, 1040, 12584};
constexpr std::uint32_t HF_ICON_WORD = 12584;
constexpr std::uint32_t SERIAL_DIGIT = 512;    // the write-protect probe's word
constexpr std::uint32_t OPTION_WORD = 520;
constexpr std::uint32_t NV_LOW = 8192, NV_HIGH = 139264;

class CalStatus : public ProcedureTest {
protected:
    std::uint64_t nv_word(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 2, &raw), sim::vrx20::NvRam::Access::ok);
        return raw;
    }
    std::string state_file() const
    {
        std::ifstream in(state_path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int protect_boxes() const
    {
        int n = 0;
        for (const auto& a : st_->sim_operator().actions())
            n += a.kind == sim::OperatorAction::Kind::protect_switch;
        return n;
    }
    // Every adjustment passed: the groups' words read pass.
    void adjust()
    {
        ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
        for (const std::uint32_t word : GROUP_WORDS)
            ASSERT_EQ(setLongConst(word, -1, 548), 0) << current_error_text();
    }
};

TEST_F(CalStatus, AVerificationRefusesADutWhoseAdjustmentHasNotPassed)
{
    struct Case {
        const char* sequence;
        std::int16_t mode;
        const char* tmode;
        bool adjusted;
        int rc;
    } cases[] = {
        {"PV", MODE_FULL_SEQUENCE, nullptr, false, -1},
        {"PV", MODE_PARTIAL, nullptr, false, -1},
        {"PV", MODE_FULL_SEQUENCE, nullptr, true, 0},
        // Tests chosen one by one, or TMODE b: no word is demanded.
        {"PV", MODE_SELECT, nullptr, false, 0},
        {"PV", MODE_FULL_SEQUENCE, "adb", false, 0},
        // An adjustment is what makes the words pass.
        {"ADJ", MODE_FULL_SEQUENCE, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + " mode " + std::to_string(c.mode));
        TearDown();
        SetUp();
        if (c.tmode)
            ::setenv("TMODE", c.tmode, 1);
        use_sequence(c.sequence);
        run().test_mode = c.mode;
        start_dut();
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        if (c.adjusted)
            adjust();
        EXPECT_EQ(calStart(), c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), "TESTERROR-> readCheck(): ICON STATUS FOR 'Voltage Reference', NOT SET TO 548");
        }
        // The NV size and DIP switches of a full run only.
        EXPECT_EQ(sent("ADDRESS 524288"), c.mode == MODE_FULL_SEQUENCE ? 1 : 0);
        EXPECT_EQ(sent("PASSWORD HARPOON"), 1);
        ::unsetenv("TMODE");
    }
}

TEST_F(CalStatus, TheNvSizeAndDipSwitchChecksLeaveTheWordsAsTheyWere)
{
    struct Case {
        const char* knobs;
        const char* tmode;
        const char* message;  // "" when it passes
    } cases[] = {
        {"", nullptr, ""},
        // Raw words pass the closed write-protect switch.
        {"protect", nullptr, ""},
        // A part of half the size mirrors the low address at the high one.
        {"nv_size=131072", nullptr, "TESTERROR-> chkNVRamSize: NV RAM SIZE INCORRECT"},
        {"dip=241", nullptr, "TESTERROR-> chkDipSwitches(): DIP SWITCH SETTING INCORRECT"},
        {"dip=241", "adb", ""},  // the alternate setting, in TMODE b
        {"dip=242", "adb", "TESTERROR-> chkDipSwitches(): DIP SWITCH SETTING INCORRECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        if (c.tmode)
            ::setenv("TMODE", c.tmode, 1);
        open_control(edited(shipped_file("VRX24.CON"), "variable = DIP_SWITCH ( value 240 )",
                            "variable = DIP_SWITCH ( value 240 )\n    variable = ALTERNATE_DIP_SWITCH ( value 241 )"));
        use_sequence("PV");
        start_dut(c.knobs);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
        ASSERT_NE(DutWrite("ADDRESS 8192;:WORD 1234"), -1);
        ASSERT_NE(DutWrite("ADDRESS 139264;:WORD 4321"), -1);
        const std::uint64_t high_before = nv_word(NV_HIGH);
        ASSERT_EQ(CntlUtil("CAL_START"), 0);
        const int rc = chkNVRamSize() == -1 || chkDipSwitches() == -1 ? -1 : 0;
        EXPECT_EQ(rc, *c.message ? -1 : 0);
        if (rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        EXPECT_EQ(nv_word(NV_LOW), std::string_view(c.knobs) == "nv_size=131072" ? high_before : 1234u);
        EXPECT_EQ(nv_word(NV_HIGH), high_before);
        ::unsetenv("TMODE");
    }
}

TEST_F(CalStatus, AnAdjustmentOpensTheWriteProtectionAndTheEndClosesIt)
{
    use_sequence("ADJ");
    start_dut("protect");
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    ASSERT_TRUE(dut()->nv_protected());
    ASSERT_EQ(calStart(), 0) << current_error_text();
    // The box was shown once; the operator pushed the switch to the front.
    EXPECT_EQ(protect_boxes(), 1);
    EXPECT_FALSE(dut()->nv_protected());
    EXPECT_EQ(nv_long(SERIAL_DIGIT), 0);  // the probe left its word as it was
    ASSERT_EQ(calEnd(END_PASS), 0) << current_error_text();
    EXPECT_EQ(protect_boxes(), 2);
    EXPECT_TRUE(dut()->nv_protected());
    EXPECT_EQ(nv_word(OPTION_WORD), 1u);  // a VRX24's option word, in a full run
}

TEST_F(CalStatus, WriteProtectedNvShowsTheGuidanceAndNothingIsWritten)
{
    struct Case {
        const char* knobs;
        const char* operator_line;
        const char* message;
        int boxes;
    } cases[] = {
        {"protect", "operator obey switch=refuse\n",
         "SIM OPERATOR-> WILL NOT PUSH THE WRITE PROTECT SWITCH TOWARDS THE FRONT", 0},
        // A stuck switch: asked again after each push, until the operator gives up.
        {"protect protect_stuck", "operator obey switch_asks=3\n",
         "SIM OPERATOR-> ASKED 4 TIMES FOR THE WRITE PROTECT SWITCH, GIVES UP", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        use_sequence("ADJ");
        start_dut(c.knobs, c.operator_line);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        const auto before = dut()->nv().bytes();
        const std::string file_before = state_file();
        EXPECT_EQ(calStart(), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(protect_boxes(), c.boxes);
        EXPECT_TRUE(dut()->nv_protected());
        EXPECT_EQ(dut()->nv().bytes(), before);
        EXPECT_EQ(state_file(), file_before);
        EXPECT_EQ(count_sent("ADDRESS"), 0);  // no hardware check was reached
    }
}

TEST_F(CalStatus, TheProbeTellsProtectedFromWritableWhateverTheWordHeld)
{
    struct Case {
        const char* knobs;
        std::int16_t held;
        int state;
    } cases[] = {
        {"", 0, NV_WRITABLE},
        {"", 555, NV_WRITABLE},  // the probe's own value: probed with another
        {"", -1, NV_WRITABLE},
        {"protect", 0, NV_PROTECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " " + std::to_string(c.held));
        TearDown();
        SetUp();
        start_dut();
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
        ASSERT_EQ(setLongConst(SERIAL_DIGIT, -1, c.held), 0);
        if (*c.knobs)
            dut()->set_nv_protect(true);
        EXPECT_EQ(probe_nv_protection(SERIAL_DIGIT), c.state);
        EXPECT_EQ(nv_long(SERIAL_DIGIT), c.held);
    }
}

TEST_F(CalStatus, TheGroupsWordsFollowTheirCalibrations)
{
    // Each group's word at an address of its own, away from the shipped ones.
    open_control(edited(shipped_file("VRX24.CON"),
                        "\"cvr_cal\" \"1048\" \"hf_cal\" \"12584\" \"trig_pos_cal\" \"1032\"\n"
                        "                             \"glitch_trig_cal\" \"1032\" \"pnp_latency_cal\" \"1032\" "
                        "\"probe_comp_cal\" \"1040\"",
                        "\"cvr_cal\" \"600\" \"hf_cal\" \"604\" \"trig_pos_cal\" \"608\" \"glitch_trig_cal\" \"608\" "
                        "\"pnp_latency_cal\" \"608\" \"probe_comp_cal\" \"612\""));
    use_sequence("ADJ");
    start_dut();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    ASSERT_EQ(calStart(), 0) << current_error_text();
    struct Step {
        const char* name;
        std::int16_t value;
        std::int64_t vref, hf, pulse, probe;  // the words afterwards
    } steps[] = {
        {"cvr_cal", 552, 552, 0, 0, 0},
        {"cvr_cal", 548, 552, 0, 0, 0},  // the result is kept, not written
        {"probe_comp_cal", 552, 552, 0, 0, 552},
        {"probe_comp_cal", 549, 552, 0, 0, 552},  // failed: the group stays in progress
        {"probe_comp_cal", 548, 548, 0, 0, 552},  // both passed: the group's word passes
        {"hf_cal", 552, 548, 552, 0, 552},
        {"hf_cal", 549, 548, 549, 0, 552},
        {"skew_cals", 552, 548, 549, 552, 552},
        {"skew_cals", 548, 548, 549, 552, 552},
        {"glitch_trig_cal", 552, 548, 549, 552, 552},
        {"glitch_trig_cal", 548, 548, 549, 552, 552},
        {"pnp_latency_cal", 552, 548, 549, 552, 552},
        {"pnp_latency_cal", 548, 548, 549, 548, 552},  // the last of the three writes pass
        {"v_gain", 552, 548, 549, 548, 552},           // no calibration of a group
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.value));
        ASSERT_EQ(setCalStatus(s.name, s.value), 0) << current_error_text();
        EXPECT_EQ(nv_long(600), s.vref);
        EXPECT_EQ(nv_long(604), s.hf);
        EXPECT_EQ(nv_long(608), s.pulse);
        EXPECT_EQ(nv_long(612), s.probe);
    }
    // A word that does not take what is written.
    dut()->set_nv_protect(true);
    EXPECT_EQ(setCalStatus("hf_cal", 552), -1);
    // As every recorded error, cut to 76 characters.
    EXPECT_EQ(std::string(current_error_text()),
              std::string("TESTERROR-> writeCheck(): ICON STATUS FOR 'Frequency Response', NOT SET TO 552").substr(0, 76));
}

TEST_F(CalStatus, PassCalMarksTheFrequencyResponseAndTheDutStoresIt)
{
    for (const char* knobs : {"", "store_fail"}) {
        SCOPED_TRACE(knobs);
        TearDown();
        SetUp();
        open_control(edited(shipped_file("VRX24.CON"), "SET_PASS ( \"NONE\" )", "SET_PASS ( \"PASS_CAL\" )"));
        use_sequence("ADJ");
        start_dut(knobs);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        EXPECT_EQ(calStart(), *knobs ? -1 : 0);
        EXPECT_EQ(nv_long(HF_ICON_WORD), 548);
        EXPECT_EQ(sent("CALIBRATE:STORE?"), 1);
        if (*knobs) {
            EXPECT_STREQ(current_error_text(), "TESTERROR-> CALIBRATE:STORE? Failed: Inst. requires Repair");
        }
    }
}

TEST_F(CalStatus, TheSecureEraseOfAPassedMqcRunAsksWhetherTheOptionStays)
{
    struct Case {
        const char* keys;  // the answer to "Leave enabled?"
        std::uint64_t option;
        int erases;
    } cases[] = {
        {"1\r", 0, 0},
        {"2\r", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        open_control(edited(shipped_file("VRX24.CON"), "sequence = PV (", "sequence = MQC ( diags = diags )\n  sequence = PV ("));
        use_sequence("MQC");
        run().dut.name = "VRX28";
        start_dut();
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        adjust();
        ASSERT_EQ(calStart(), 0) << current_error_text();
        queue_keys(c.keys);
        const Micros began = now();
        EXPECT_EQ(secureErase(END_PASS), 0) << current_error_text();
        EXPECT_EQ(nv_word(OPTION_WORD), c.option);
        EXPECT_EQ(sent(":CVLSECURE; *OPC"), c.erases);
        EXPECT_GE(now() - began, c.erases * 5'000'000LL);
        // A failed run keeps its option without a question.
        EXPECT_EQ(secureErase(END_FAIL), 0);
        EXPECT_EQ(sent(":CVLSECURE; *OPC"), c.erases);
    }
}

TEST_F(CalStatus, PfCheckPassesOnlyWhenEveryGroupHasPassed)
{
    struct Case {
        const char* sequence;
        bool adjusted_before;  // the words pass when the sequence starts
        bool adjusted_during;  // ... or only after it started
        const char* result;
    } cases[] = {
        {"PV", true, false, "P"},
        {"ADJ", true, false, "P"},
        // The words pass, but the probe compensation had not at the start.
        {"ADJ", false, true, "F"},
        {"ADJ", false, false, "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + (c.adjusted_before ? " adjusted" : ""));
        TearDown();
        SetUp();
        use_sequence(c.sequence);
        start_dut();
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
        if (c.adjusted_before)
            adjust();
        ASSERT_EQ(calStart(), 0) << current_error_text();
        if (c.adjusted_during)
            adjust();
        EXPECT_EQ(run_test("pfchk", pf_check), *c.result == 'P' ? 0 : -1);
        EXPECT_NE(dlf().find(std::string("PRSLT \"") + c.result + "\"\n      PSTPN \"10\""), std::string::npos) << dlf();
    }
}

}  // namespace
}  // namespace vrx::test
