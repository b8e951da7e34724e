// The step protocol on a real control file: which steps run, what is
// logged, the repeats, the channels, and the test's result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "datalog/dlf_reader.h"
#include "platform/error.h"
#include "steps/chansel.h"
#include "steps/resultsm.h"
#include "steps/units.h"
#include "steps_fixture.h"

namespace vrx {
namespace {

using Steps = test::StepsFixture;

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(Steps, AWalkJudgesLogsAndSkipsWhatHasNoLimitsForTheSequence)
{
    // Step 20 fails, step 30 has only ADJ limits, step 40 has no name.
    const Walk w = walk("volts", [](int n) { return n == 10 ? 0.0805 : n == 20 ? 0.85 : 0.5; });
    EXPECT_EQ(w.rc, 0) << current_error_text();
    EXPECT_EQ(w.measured, (std::vector<int>{10, 20, 40}));
    EXPECT_EQ(w.seen, (std::vector<int>{10, 20, -31, 40}));  // the skipped step's number is -n-1
    EXPECT_FALSE(error_pending()) << current_error_text();  // the end of the section is no error
    const std::string log = logged();
    EXPECT_NE(log.find("PSTPN \"10\"\n      PMSVL \"0.081\""), std::string::npos) << log;
    // Step 20 has advertised limits: a C record, failed.
    EXPECT_NE(log.find("PSPTY \"C\"\n      PRSLT \"F\"\n      PSTPN \"20\""), std::string::npos) << log;
    EXPECT_EQ(log.find("PSTPN \"30\""), std::string::npos);
    EXPECT_EQ(log.find("PSTPN \"31\""), std::string::npos);
    // A step without a name keeps its null name and is logged without a description.
    EXPECT_EQ(spec.name, nullptr);
    EXPECT_NE(log.find("PSTPN \"40\"\n      PMSVL \"0.500\"\n      PMSVU \"mV\"\n      PLWSV \"-1.000\"\n"
                       "      PHISV \"1.000\"\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(current_step().failed_steps, 1);
    EXPECT_EQ(current_step().test_failed, 1);
    clear_error();
    EXPECT_EQ(endTest(), -1);
    EXPECT_STREQ(current_error_text(), "endTest(): TEST FAILED 1 STEPS, gain");
}

TEST_F(Steps, ATestWithoutFailuresPasses)
{
    EXPECT_EQ(walk("volts", [](int n) { return n == 10 ? 0.08 : n == 20 ? 0.8 : 0.0; }).rc, 0);
    EXPECT_EQ(current_step().failed_steps, 0);
    EXPECT_EQ(endTest(), 0);
}

TEST_F(Steps, AStepWithoutANameOrASpecIsSafeEverywhere)
{
    EXPECT_STREQ(step_name(nullptr), "");
    StepSpec nameless{};
    EXPECT_STREQ(step_name(&nameless), "");
    // The results row and the status line of a step that has no spec or text.
    current_step().spec = nullptr;
    current_step().text = nullptr;
    current_step().status = 'F';
    EXPECT_NE(result_row(current_step()).find(" F  | "), std::string::npos);
    show_step_status(nullptr);
    add_result_row();
    clear_error();
    EXPECT_EQ(beginstep(), -1);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> (beginstep) NO STEP SPEC");
    EXPECT_EQ(endstep(), -1);
    make_step_record();  // installs the text again
    EXPECT_NE(current_step().text, nullptr);
}

TEST_F(Steps, RepeatedAutomaticallyTheStepIsMeasuredThreeTimes)
{
    ::setenv("TMODE", "adr", 1);
    const Walk w = walk("repeat3", [](int) { return 2.0; });
    EXPECT_EQ(w.rc, 0) << current_error_text();
    EXPECT_EQ(w.measured, (std::vector<int>{50, 50, 50}));
    const std::string log = logged();
    EXPECT_EQ(count(log, "PSPTY \"I\"\n      PRSLT \"R\"\n      PSTPN \"50\""), 2) << log;
    EXPECT_EQ(count(log, "PRSLT \"F\"\n      PSTPN \"50\""), 1) << log;
    EXPECT_EQ(current_step().failed_steps, 1);  // the repeats are not failures
}

TEST_F(Steps, WithoutLetterRAFailedStepIsNotRepeated)
{
    const Walk w = walk("repeat3", [](int) { return 2.0; });
    EXPECT_EQ(w.measured, (std::vector<int>{50}));
    EXPECT_EQ(count(logged(), "PRSLT \"R\""), 0);
}

TEST_F(Steps, TheOperatorChoosesToLogTheFailedStep)
{
    ::setenv("TMODE", "adr", 1);
    queue_keys("2\r");  // "Log Step"
    const Walk w = walk("ask", [](int) { return 2.0; });
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.measured, (std::vector<int>{60}));
    EXPECT_EQ(count(logged(), "PRSLT \"R\""), 0);
    EXPECT_EQ(count(logged(), "PRSLT \"F\""), 1);
    EXPECT_TRUE(doubles().calls.empty() || doubles().calls.back().find("route") == std::string::npos);
}

TEST_F(Steps, TheOperatorRepeatsTheStepOnceAndTheRouteIsResetFirst)
{
    ::setenv("TMODE", "adr", 1);
    queue_keys("1\r");  // "Repeat Step"; STEP_INFO -2 allows one repeat, no box after it
    const Walk w = walk("ask", [](int) { return 2.0; });
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.measured, (std::vector<int>{60, 60}));
    EXPECT_EQ(count(logged(), "PRSLT \"R\""), 1);
    EXPECT_EQ(count(logged(), "PRSLT \"F\""), 1);
    EXPECT_EQ(std::count(doubles().calls.begin(), doubles().calls.end(), "route RESET"), 1);
}

TEST_F(Steps, ShortStepInfoIsATableEntryError)
{
    const Walk w = walk("badinfo", [](int) { return 0.5; });
    EXPECT_EQ(w.rc, -1);
    EXPECT_STREQ(current_error_text(), "CONTROL FILE ERROR: TABLE ENTRY ERROR");
    EXPECT_EQ(logged().find("PSTPN \"70\""), std::string::npos);
}

TEST_F(Steps, ChannelsOffsetTheNumbersAndValidChannelsChooseTheSteps)
{
    StepsState& s = step_state();
    s.step_offset = 100;
    ASSERT_TRUE(CntlFirstStep("chans", &spec));
    ASSERT_EQ(sectionChannels(), 0);
    EXPECT_EQ(s.section_channels, (std::vector<std::int16_t>{2, 4}));
    std::vector<int> logged_numbers;
    for (std::int16_t pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(selectChannel(&pass, "chans"), 1);
        if (pass > 0) {
            ASSERT_TRUE(CntlFirstStep("chans", &spec));
        }
        for (;;) {
            set_step_text("%-4s %s", s.channel_label.c_str(), step_name(&spec));
            const int b = beginstep();
            ASSERT_NE(b, -1) << current_error_text();
            if (b == 1) {
                logged_numbers.push_back(spec.number);
                current_step().value = 0.5;
            }
            const int e = endstep();
            ASSERT_NE(e, -1) << current_error_text();
            if (e == 0)
                break;
        }
    }
    // Channel 2: steps 80 and 90 as 280 and 290; channel 4: 490 only.
    EXPECT_EQ(logged_numbers, (std::vector<int>{280, 290, 490}));
    EXPECT_NE(logged().find("PSTPD \"CH2  Channel 2 only\""), std::string::npos) << logged();
    // Step 90's MF_UNSET_LOC after it is judged, for its channel, escapes expanded.
    int unset = 0;
    for (const std::string& c : doubles().calls)
        unset += c == "DutWrite :CH2:POSITION 0" || c == "DutWrite :CH4:POSITION 0" || c == "DutWrite \rDONE";
    EXPECT_EQ(unset, 4);
}

TEST_F(Steps, AChannelOutsideTheDutIsRefused)
{
    ASSERT_TRUE(CntlFirstStep("badchans", &spec));
    clear_error();
    EXPECT_EQ(sectionChannels(), -1);
    EXPECT_STREQ(current_error_text(), "getChannels(): INVALID CHANNEL IN CONTROL FILE...SECTION");
}

TEST_F(Steps, AFailingLogWriterEndsTheStep)
{
    ASSERT_TRUE(CntlFirstStep("volts", &spec));
    ASSERT_EQ(beginstep(), 1);
    current_step().value = 0.08;
    set_step_text("%s", std::string(70, 'd').c_str());  // cut to the 60 the log keeps
    EXPECT_EQ(std::string(current_step().text).size(), STEP_TEXT_SIZE - 1);
    current_step().comment = nullptr;  // a procedure that cleared it
    EXPECT_EQ(endstep(), 1) << current_error_text();
    current_step().precision = 40;  // a value text too long for nothing but the limits
    current_step().CMP_DEF = 1;
    ASSERT_EQ(beginstep(), 1);
    current_step().value = 0.8;
    clear_error();
    EXPECT_EQ(endstep(), -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> EXCEEDED LOW SPEC VALUE LENGTH");
}

TEST_F(Steps, AStepRecordMadeAnewStartsTheTestAtZero)
{
    current_step().failed_steps = 3;
    current_step().test_failed = 1;
    current_step().status = 'F';
    show_step_status("x");
    EXPECT_TRUE(step_state().failing);
    StepRecord* r = make_step_record();
    EXPECT_EQ(r, &current_step());
    EXPECT_EQ(r->failed_steps, 0);
    EXPECT_EQ(r->test_failed, 0);
    EXPECT_EQ(r->status, 'P');
    EXPECT_STREQ(r->comment, "");
    EXPECT_FALSE(step_state().failing);
}

}  // namespace
}  // namespace vrx

namespace vrx {
namespace {

// What a control file can get wrong reaches the operator as a message.
TEST_F(Steps, BadStepsInTheControlFile)
{
    // A limit that is not a number: the file is refused when it is opened.
    std::FILE* f = std::tmpfile();
    std::fputs("control ( identify ( version \"$Revision: 1.1 $\" ) sequence = PV ( t = spc )\n"
               "test = t ( section = s ( step = 1 ( spectype = PV ( absolute low, 1.0 unit \"V\" ) ) ) ) )\n",
               f);
    clear_error();
    EXPECT_EQ(cntl_open_stream(f, "bad.con", "VRX28"), -1);
    EXPECT_NE(std::string(current_error_text()).find("CONTROL ERROR-> LINE (2)"), std::string::npos)
        << current_error_text();

    // A spec without a unit is still judged and logged; scaling to its unit
    // says what is wrong.
    f = std::tmpfile();
    std::fputs("control ( identify ( version \"$Revision: 1.1 $\" ) sequence = PV ( t = spc )\n"
               "test = t ( section = s ( step = 1 ( name \"no unit\" spectype = PV ( absolute 0, 1 ) ) ) ) )\n",
               f);
    ASSERT_EQ(cntl_open_stream(f, "nounit.con", "VRX28"), 0) << current_error_text();
    ASSERT_EQ(CntlBegin("t"), 0);
    const std::size_t before = dlf().size();
    int scaled = 0;
    const Walk w = walk("s", [this, &scaled](int) {
        double factor = 0;
        clear_error();
        scaled = unitsMult(spec.unit, &factor);
        EXPECT_STREQ(spec.unit, "");
        EXPECT_STREQ(current_error_text(), "unitsMult():  INVLAID UNITS");
        return 0.5;
    });
    EXPECT_EQ(scaled, -1);
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.measured, (std::vector<int>{1}));
    EXPECT_NE(dlf().substr(before).find("PMSVL \"0.500\"\n      PLWSV \"0.000\"\n"), std::string::npos)
        << dlf().substr(before);
}

}  // namespace
}  // namespace vrx
