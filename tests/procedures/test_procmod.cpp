// The skeleton every test function shares, with a step routine of the
// test's own on the simulated VRX24: the sections and their channel passes,
// the command lists, the step labels and numbers, PTABLE's rules, the test
// variables, and the calibration frame's status words and constants.
#include "proc_fixture.h"

#include "dut/rdutlib.h"
#include "procedures/calstat.h"
#include "procedures/procmod.h"
#include "steps/chkspec.h"
#include "steps/cmdlist.h"

namespace vrx::test {
namespace {

// The control file that the tests run against. In walk, section one names channels 2 and 4, while
// section two has no CHANNELS entry and is expected to run once, on channel 1. Each PTABLE has two
// entries, the first lying inside its step's limits, so a plain run passes. The expected labels,
// step numbers and addresses further down depend on these values and must change with them.
constexpr const char* CONTROL = R"(control (
  identify ( version "$Revision: 9.1 $" )
  sequence = ADJ ( walk = diags, none = diags, hf_cal_x = spc )
  test = CAL_START (
    variable = hwAInstrSerialNumberDigit ( value 512 )
    variable = hwAOptionMathPak ( value 520 )
    text = ICON_PARAM_LIST ( "cvr_cal" "600" "hf_cal" "604" "trig_pos_cal" "608" "probe_comp_cal" "612" )
    text = SET_PASS ( "NONE" )
    text = LOW_NV_RAM_ADDR ( "8192" )
    text = HIGH_NV_RAM_ADDR ( "139264" )
    text = DIPSWITCH_ADDR ( "524288" )
    variable = DIP_SWITCH ( value 240 )
  )
  test = walk (
    header "Walk"
    text = HELPTOPIC ( "NONE" )
    text = SECTIONS ( "one" "two" )
    text = CHAN_RESET ( "CH%d:POSITION 0" )
    text = MF_SET_GLO ( ":ACQUIRE:NUMAVG 4" "HEADER OFF" )
    variable = ACQ_DELAY ( value 150 unit "ms" )
    variable = OFFSET_DELAY ( value 250 unit "ms" )
    variable = SEC_STEP_OFFSET ( value 100 )
    section = one (
      text = CHANNELS ( "2 4" )
      text = MF_SET_SEC ( ":CH%d:COUPLING DC" )
      step = 10 ( name "first" text = PTABLE ( "1.5" "2" ) spectype = ADJ ( absolute 0.0, 10.0 unit "V" ) )
      step = 20 ( name "second" text = PTABLE ( "3.5" "4" ) spectype = ADJ ( absolute 0.0, 10.0 unit "V" ) )
    )
    section = two (
      step = 10 ( name "lone" text = PTABLE ( "5.5" "6" ) spectype = ADJ ( absolute 0.0, 10.0 unit "V" ) )
    )
  )
  test = none (
    header "No sections"
    text = HELPTOPIC ( "NONE" )
    text = SECTIONS ( "" "one" )
    section = one ( step = 10 ( name "never" spectype = ADJ ( absolute 0.0, 1.0 unit "V" ) ) )
  )
  test = hf_cal_x (
    header "A calibration"
    text = HELPTOPIC ( "NONE" )
    text = SECTIONS ( "cal" )
    section = cal (
      step = 10 ( name "search" text = PTABLE ( "1.0" "0" ) spectype = ADJ ( absolute 0.0, 2.0 unit "V" ) )
      step = 20 ( name "settle" text = PTABLE ( "1.0" "0" ) spectype = ADJ ( absolute 0.0, 2.0 unit "V" ) )
    )
  )
)
)";

// What the test's step routine saw and does.
struct Seen {
    std::vector<std::string> labels;
    std::vector<int> channels;
    // Two matches every PTABLE in CONTROL; a test sets another length to have the table refused.
    std::size_t ptable_entries = 2;
    double value_override = -1.0;  // >= 0: every step measures this
    bool complete = true;          // the calibration's results are all there
    int constants_written = 0;
};
// Shared by walk_step, the two CALIBRATION callbacks and the test bodies. The callbacks capture
// nothing, so their state has to live at namespace scope.
Seen seen;

// Reads its table before it records anything, so a refused PTABLE leaves labels and channels
// untouched. Otherwise it notes the label and channel and sets the step's value for the skeleton
// to judge.
int walk_step()
{
    std::vector<std::string> table;
    if (read_ptable(seen.ptable_entries, &table) == -1)
        return -1;
    seen.labels.push_back(current_step().text);
    seen.channels.push_back(step_state().current_channel);
    // Without an override the first table entry is the measurement: "1.5" gives 1.5, inside 0 to
    // 10. An override of 0 counts as a value; negative means none.
    current_step().value = seen.value_override >= 0 ? seen.value_override : std::stod(table[0]);
    return 0;
}

constexpr ProcedureShape WALK{
    .revision = "$Revision: 1.1 $",
    .reads = READS_OFFSET_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = walk_step,
};

// This walk gives bare step labels, "search" where WALK would give "CH1  search". The callbacks
// let a test decide whether the results are complete and see whether the constants were written.
constexpr ProcedureShape CALIBRATION{
    .revision = "$Revision: 1.1 $",
    .walk = StepWalk::per_channel_plain,
    .run_step = walk_step,
    .calibration = true,
    .results_complete = [] { return seen.complete; },
    .write_constants = [] {
        // Counted before the write, so the number tells of calls made, whatever setWordConst
        // returns.
        ++seen.constants_written;
        return setWordConst(700, -1, 77);
    },
};

// Some tests call TearDown and SetUp themselves to get a fresh fixture for each case, so SetUp
// must restore everything a case may have changed.
class Skeleton : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        seen = Seen{};
        open_control(CONTROL);
        use_sequence("ADJ");
    }
    // Reads two bytes straight from the simulated NV RAM, without a DUT command that would add to
    // the sent ones. A refused read fails the test but does not stop it.
    std::uint64_t nv_word(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 2, &raw), sim::vrx20::NvRam::Access::ok);
        return raw;
    }
};

TEST_F(Skeleton, EachSectionRunsItsStepsOnceForEachOfItsChannelsInTurn)
{
    start_dut();
    ASSERT_EQ(run_test("walk", [] { return run_procedure(WALK); }), 0) << current_error_text();
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"CH2  first", "CH2  second", "CH4  first", "CH4  second",
                                                     "CH1  lone"}));
    EXPECT_EQ(seen.channels, (std::vector<int>{2, 2, 4, 4, 1}));
    // The step numbers of a pass are offset by the channel's.
    const std::string log = dlf();
    // The offset is SEC_STEP_OFFSET times the channel: step 10 on channel 2 is 2 * 100 + 10 = 210,
    // and step 20 on channel 4 is 420.
    for (const char* number : {"210", "220", "410", "420", "110"})
        EXPECT_NE(log.find(std::string("PSTPN \"") + number + "\""), std::string::npos) << number << log;
    EXPECT_NE(log.find("PSTPD \"CH4  second\""), std::string::npos) << log;
    // The command lists: the test's once, the section's and the channel
    // reset once per pass.
    EXPECT_EQ(sent(":ACQUIRE:NUMAVG 4"), 1);
    EXPECT_EQ(sent(":CH2:COUPLING DC"), 1);
    EXPECT_EQ(sent(":CH4:COUPLING DC"), 1);
    EXPECT_EQ(sent("CH2:POSITION 0"), 1);
    EXPECT_EQ(sent("CH4:POSITION 0"), 1);
    EXPECT_EQ(sent("CH1:POSITION 0"), 1);
    // The first delay comes from OFFSET_DELAY (250) and the second from ACQ_DELAY (150), not in
    // the order CONTROL lists them.
    EXPECT_EQ(step_state().first_delay, 250);
    EXPECT_EQ(step_state().second_delay, 150);
    EXPECT_EQ(step_state().step_offset, 100);
    EXPECT_EQ(current_step().CMP_DEF, 1);
}

TEST_F(Skeleton, AFailedStepIsJudgedAndTheTestGoesOnToItsEnd)
{
    start_dut();
    // Above the upper limit of 10 in every step, so all five fail: two steps on each of two
    // channels, and the lone one.
    seen.value_override = 12.0;
    EXPECT_EQ(run_test("walk", [] { return run_procedure(WALK); }), -1);
    EXPECT_STREQ(current_error_text(), "endTest(): TEST FAILED 5 STEPS, walk");
    EXPECT_EQ(seen.labels.size(), 5u);
}

TEST_F(Skeleton, PtableOfTheWrongLengthIsRefusedBeforeTheStepMeasures)
{
    for (std::size_t expected : {1u, 3u}) {
        SCOPED_TRACE(expected);
        TearDown();
        SetUp();
        start_dut();
        // Must follow SetUp, which puts the expected length back to 2.
        seen.ptable_entries = expected;
        EXPECT_EQ(run_test("walk", [] { return run_procedure(WALK); }), -1);
        EXPECT_STREQ(current_error_text(), "CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
        EXPECT_TRUE(seen.labels.empty());
        EXPECT_EQ(dlf().find("SPDAT"), std::string::npos);
    }
    std::vector<std::string> entries;
    // Here the count is right but the second entry is blank, which is refused with a message of
    // its own. read_ptable is called directly on the step that CntlFirstStep has made current.
    open_control(edited(CONTROL, "PTABLE ( \"5.5\" \"6\" )", "PTABLE ( \"5.5\" \"  \" )"));
    ASSERT_EQ(CntlBegin("walk"), 0);
    StepSpec spec{};
    ASSERT_NE(CntlFirstStep("two", &spec), nullptr);
    EXPECT_EQ(read_ptable(2, &entries), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL FILE ERROR: TABLE ENTRY ERROR");
}

TEST_F(Skeleton, ASectionListThatBeginsEmptyRunsNoSection)
{
    start_dut();
    EXPECT_EQ(run_test("none", [] { return run_procedure(WALK); }), -1);
    // WALK reads OFFSET_DELAY, which this test does not have.
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> CntlVar VARIABLE 'OFFSET_DELAY' NOT FOUND");
    // Reads none of the optional variables, so the run gets as far as the section list. There the
    // empty first entry ends the list although "one" follows, and the test passes with no step
    // run. Being static, it can be used in the lambda without a capture.
    static constexpr ProcedureShape PLAIN{.revision = "$Revision: 1.1 $", .run_step = walk_step};
    EXPECT_EQ(run_test("none", [] { return run_procedure(PLAIN); }), 0) << current_error_text();
    EXPECT_TRUE(seen.labels.empty());
}

TEST_F(Skeleton, TheCalibrationFrameRecordsTheResultAndStoresTheConstants)
{
    // A value of 5.0 is over the limit of 2, so both steps fail, the word ends as 549 and no
    // constants are written. Incomplete results also give 549 and no constants, yet the test
    // returns 0. When the store fails, the constants and the word 548 are already in place and
    // only the return code and message tell of it.
    struct Case {
        const char* knobs;
        double value;   // each step's measurement (limits 0 to 2)
        bool complete;
        int rc;
        const char* message;
        std::int64_t word;    // the Frequency Response word afterwards
        int constants;        // writes of the constants
    } cases[] = {
        {"", 1.0, true, 0, "", 548, 1},
        {"", 5.0, true, -1, "endTest(): TEST FAILED 2 STEPS, hf_cal_x", 549, 0},
        {"", 1.0, false, 0, "", 549, 0},
        {"store_fail", 1.0, true, -1, "TESTERROR-> CALIBRATE:STORE? Failed: Inst. requires Repair", 548, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.complete ? "" : " incomplete") + " " + c.knobs);
        TearDown();
        SetUp();
        start_dut(c.knobs);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_EQ(calStart(), 0) << current_error_text();
        seen.value_override = c.value;
        seen.complete = c.complete;
        EXPECT_EQ(run_test("hf_cal_x", [] {
                      // In progress from the start.
                      const int rc = run_procedure(CALIBRATION);
                      return rc;
                  }),
                  c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        EXPECT_EQ(nv_long(604), c.word);
        EXPECT_EQ(seen.constants_written, c.constants);
        // Zero shows that the word was left alone, as each case starts on a fresh simulated DUT.
        EXPECT_EQ(nv_word(700), c.constants ? 77u : 0u);
        // The store is asked for once in every case, also when steps failed or the results were
        // incomplete.
        EXPECT_EQ(sent("CALIBRATE:STORE?"), 1);
        // 552 is the in-progress word; since 604 ends as 548 or 549, it was written before the
        // result.
        EXPECT_EQ(sent("LONGCONSTANT:AT 604, 552"), 1);
        EXPECT_EQ(seen.labels, (std::vector<std::string>{"search", "settle"}));
    }
}

}  // namespace
}  // namespace vrx::test
