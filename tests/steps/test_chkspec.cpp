// The limit check: every comparison kind with tolerance, absolute and
// advertised limits, the value text, and the exact step result line of each
// case as the data log turns it into its SPDAT block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datalog/dlf_reader.h"
#include "platform/error.h"
#include "steps/chkspec.h"
#include "steps_fixture.h"

namespace vrx {
namespace {

// One run of checkspec: the limits and the value that go in, then the two texts that must come
// out. The same step number may occur twice, as 12 does, because each row is checked on its own
// stretch of the log.
struct Case {
    int kind;
    // Fraction below, fraction above, nominal value: {0.02, 0.02, 0.08} gives 0.08 * 0.98 = 0.0784
    // and 0.08 * 1.02 = 0.0816. With 0.1, 0.1 and the nominal -2.0 the limits still come out in
    // rising order, -2.20 and -1.80. They count when both absolute limits are 0.0.
    double tolerance[3];
    // Low, then high. A kind that judges one side leaves the other out of the line: kind 5 with
    // {0.5, 9.0} shows 0.5 and no 9.0.
    double absolute[2];
    // Advertised limits are printed beside the step's own but do not decide the result: 1.4
    // against a low limit of 1.5 fails although it meets the advertised 1.2.
    bool advertised;
    double adv_tolerance[3];
    double adv_absolute[2];
    // Decimals of the value and of the limits in the line: 3 turns 0.98 into 0.980.
    int precision;
    double value;
    const char* text;
    const char* unit;
    const char* comment;
    int number;
    const char* line;   // the step result line
    const char* block;  // its SPDAT block as written
};

// The rows run in this order in one test and add to one count of failures. A line starts with
// status, number, value, unit, low, low unit, high, high unit and text. Kinds 4 to 7 leave the
// value and its unit empty and put the unit beside each limit they show; the measuring kinds leave
// the limit units empty.
const Case CASES[] = {
    {0, {}, {0.98, 1.02}, false, {}, {}, 3, 0.998, "gain", "V", "", 12,
     "P;12;0.998;V;;;;;gain;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"12\"\n      PMSVL \"0.998\"\n"
     "      PMSVU \"V\"\n      PSTPD \"gain\"\n"},
    {1, {}, {0.98, 1.02}, false, {}, {}, 3, 0.998, "gain", "V", "", 12,
     "P;12;0.998;V;0.980;;1.020;;gain;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"12\"\n      PMSVL \"0.998\"\n"
     "      PMSVU \"V\"\n      PLWSV \"0.980\"\n      PHISV \"1.020\"\n      PSTPD \"gain\"\n"},
    // Tolerance limits around a negative nominal value; a value on a limit passes.
    {1, {0.1, 0.1, -2.0}, {0.0, 0.0}, false, {}, {}, 2, -2.2, "negative", "V", "", 3,
     "P;3;-2.20;V;-2.20;;-1.80;;negative;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"3\"\n      PMSVL \"-2.20\"\n"
     "      PMSVU \"V\"\n      PLWSV \"-2.20\"\n      PHISV \"-1.80\"\n      PSTPD \"negative\"\n"},
    // Advertised limits: the C record with its twelve fields.
    {1, {0.02, 0.02, 0.08}, {0.0, 0.0}, true, {0.05, 0.05, 0.08}, {}, 4, 0.09, "gain", "V", "", 10,
     "F;10;0.0900;V;0.0784;;0.0816;;gain;0.0760;0.0840;;",
     "   SPDAT (\n      PSPTY \"C\"\n      PRSLT \"F\"\n      PSTPN \"10\"\n      PMSVL \"0.0900\"\n"
     "      PMSVU \"V\"\n      PLWSV \"0.0784\"\n      PHISV \"0.0816\"\n      PSTPD \"gain\"\n"
     "      PLASV \"0.0760\"\n      PHASV \"0.0840\"\n"},
    {2, {}, {0.0, 5.0}, true, {}, {0.0, 6.0}, 1, 5.0, "noise", "mV", "", 4,
     "P;4;5.0;mV;;;5.0;;noise;;6.0;;",
     "   SPDAT (\n      PSPTY \"C\"\n      PRSLT \"P\"\n      PSTPN \"4\"\n      PMSVL \"5.0\"\n"
     "      PMSVU \"mV\"\n      PHISV \"5.0\"\n      PSTPD \"noise\"\n      PHASV \"6.0\"\n"},
    {3, {}, {1.5, 0.0}, true, {}, {1.2, 0.0}, 2, 1.4, "margin", "dB", "", 6,
     "F;6;1.40;dB;1.50;;;;margin;1.20;;;",
     "   SPDAT (\n      PSPTY \"C\"\n      PRSLT \"F\"\n      PSTPN \"6\"\n      PMSVL \"1.40\"\n"
     "      PMSVU \"dB\"\n      PLWSV \"1.50\"\n      PSTPD \"margin\"\n      PLASV \"1.20\"\n"},
    // Pass/fail kinds: 0.0 fails; advertised limits are never used.
    {4, {}, {0.0, 2.0}, true, {}, {0.0, 3.0}, 1, 0.0, "high only", "V", "", 7,
     "F;7;;;;;2.0;V;high only;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"F\"\n      PSTPN \"7\"\n      PHISV \"2.0\"\n"
     "      PHISU \"V\"\n      PSTPD \"high only\"\n"},
    {5, {}, {0.5, 9.0}, false, {}, {}, 1, 1.0, "low only", "V", "", 8,
     "P;8;;;0.5;V;;;low only;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"8\"\n      PLWSV \"0.5\"\n"
     "      PLWSU \"V\"\n      PSTPD \"low only\"\n"},
    {6, {}, {0.0, 0.0}, false, {}, {}, 0, 0.0, "self test", "", "checked", 9,
     "F;9;;;;;;;self test;checked",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"F\"\n      PSTPN \"9\"\n      PSTPD \"self test\"\n"
     "      PCMST \"checked\"\n"},
    {7, {}, {1.0, 2.0}, false, {}, {}, 0, 1.0, "both", "s", "", 11,
     "P;11;;;1;s;2;s;both;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"11\"\n      PLWSV \"1\"\n"
     "      PLWSU \"s\"\n      PHISV \"2\"\n      PHISU \"s\"\n      PSTPD \"both\"\n"},
    // The value text: "%.3e" beyond 1e7, decimals at 1e7 itself, 23 characters at most.
    {0, {}, {1.0, 2.0}, false, {}, {}, 3, 2.5e7, "big", "Hz", "", 13,
     "P;13;2.500e+07;Hz;;;;;big;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"13\"\n      PMSVL \"2.500e+07\"\n"
     "      PMSVU \"Hz\"\n      PSTPD \"big\"\n"},
    {0, {}, {1.0, 2.0}, false, {}, {}, 3, -1e7, "edge", "Hz", "", 14,
     "P;14;-10000000.000;Hz;;;;;edge;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"14\"\n      PMSVL \"-10000000.000\"\n"
     "      PMSVU \"Hz\"\n      PSTPD \"edge\"\n"},
    {0, {}, {1.0, 2.0}, false, {}, {}, 20, 1234567.0, "long", "V", "", 15,
     "P;15;1234567.000000000000000;V;;;;;long;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"15\"\n"
     "      PMSVL \"1234567.000000000000000\"\n      PMSVU \"V\"\n      PSTPD \"long\"\n"},
    // A ';' of the description would shift every field after it; one of the
    // comment is the comment's own.
    {1, {}, {0.0, 1.0}, false, {}, {}, 1, 0.5, "a;b", "V", "x;y", 16,
     "P;16;0.5;V;0.0;;1.0;;a:b;x;y",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"16\"\n      PMSVL \"0.5\"\n"
     "      PMSVU \"V\"\n      PLWSV \"0.0\"\n      PHISV \"1.0\"\n      PSTPD \"a:b\"\n      PCMST \"x;y\"\n"},
    // What is not a number fails.
    {1, {}, {0.0, 1.0}, false, {}, {}, 1, std::nan(""), "nan", "V", "", 17,
     "F;17;nan;V;0.0;;1.0;;nan;",
     "   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"F\"\n      PSTPN \"17\"\n      PMSVL \"nan\"\n"
     "      PMSVU \"V\"\n      PLWSV \"0.0\"\n      PHISV \"1.0\"\n      PSTPD \"nan\"\n"},
};

// Turns a row into a spec and a step record, then holds what checkspec did against what
// effective_limits, value_passes and step_line_body give for the same input.
class CheckSpec : public test::StepsFixture {
protected:
    // Sets up the step of a case and runs checkspec; the text it logged.
    std::string check(const Case& c, std::string* line)
    {
        // The specs keep plain pointers into these two strings, so the strings are assigned before
        // data() is taken; a later assignment could move the characters.
        unit_ = c.unit;
        adv_unit_ = c.unit;
        // Starting from zeros keeps limits of the row before out of this one.
        spec = StepSpec{};
        spec.number = static_cast<std::int16_t>(c.number);
        std::copy(c.tolerance, c.tolerance + 3, spec.tolerance);
        std::copy(c.absolute, c.absolute + 2, spec.absolute);
        spec.unit = unit_.data();
        adv_ = AdvertisedSpec{};
        std::copy(c.adv_tolerance, c.adv_tolerance + 3, adv_.tolerance);
        std::copy(c.adv_absolute, c.adv_absolute + 2, adv_.absolute);
        adv_.unit = adv_unit_.data();
        // A null pointer stands for a step without advertised limits.
        spec.advertised = c.advertised ? &adv_ : nullptr;
        StepRecord& step = current_step();
        step.spec = &spec;
        step.CMP_DEF = static_cast<std::int16_t>(c.kind);
        step.precision = static_cast<std::int16_t>(c.precision);
        step.value = c.value;
        // The text is passed as an argument, so a '%' in a description would not be read as a
        // format.
        set_step_text("%s", c.text);
        step.comment = c.comment;
        // The expected line is built before checkspec runs, because checkspec empties step.comment
        // and the line contains that comment.
        const Limits limits = effective_limits(spec);
        // Advertised fields belong to kinds 1 to 3. The row of kind 4 supplies advertised limits
        // and must still give the plain line.
        const bool advertised = limits.advertised && c.kind >= 1 && c.kind <= 3;
        const char status = value_passes(c.kind, c.value, limits) ? 'P' : 'F';
        *line = step_result_line(status, c.number, step_line_body(step, limits, advertised));
        // The log only grows during the call, so everything past this size is what checkspec
        // wrote.
        const std::size_t before = dlf().size();
        // A start value other than 0, so that the check below shows checkspec has written it.
        std::int16_t repeat = -1;
        EXPECT_EQ(checkspec(&repeat), 0) << current_error_text();
        EXPECT_EQ(repeat, 0);
        EXPECT_EQ(step.status, status);
        EXPECT_STREQ(step.comment, "");
        // A step's block stays open until the next one begins, so the new text can start with the
        // closing "   )" line of the step before. Those five characters, newline included, are cut
        // off; the expected blocks have no closing line for the same reason.
        std::string block = dlf().substr(before);
        if (block.rfind("   )\n", 0) == 0)
            block.erase(0, 5);
        return block;
    }
    // Members rather than locals, since spec, and through it the step record, still points at them
    // after check returns.
    std::string unit_, adv_unit_;
    AdvertisedSpec adv_{};
};

TEST_F(CheckSpec, EveryKindGivesItsLineAndItsBlock)
{
    int failed = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        std::string line;
        EXPECT_EQ(check(c, &line), c.block);
        EXPECT_EQ(line, c.line);
        // The first character is the status, so the comparison adds 1 for a failed row; five rows
        // of the table fail.
        failed += line[0] == 'F';
    }
    // checkspec counts failures in the step record across calls, and a later pass does not take
    // the failed mark back.
    EXPECT_EQ(current_step().failed_steps, failed);
    EXPECT_EQ(current_step().test_failed, 1);
    // Test and sequence must be closed before reading, otherwise the last block has no end and the
    // log is malformed.
    ASSERT_EQ(logtf(END_FAIL), 0);
    ASSERT_EQ(seq_end(END_FAIL), 0);
    const DlfLog log = read_dlf(dlf());
    ASSERT_FALSE(log.malformed()) << log.first_error();
    ASSERT_EQ(log.sequences.size(), 1u);
    // Both rows numbered 12 are kept as separate steps.
    EXPECT_EQ(log.sequences[0].tests[0].steps.size(), std::size(CASES));
}

TEST_F(CheckSpec, AKindOutsideZeroToSevenIsAnErrorAndLogsNothing)
{
    // The neighbours of the valid range on either side, and one far outside.
    for (int kind : {-1, 8, 99}) {
        unit_ = "V";
        spec = StepSpec{};
        spec.unit = unit_.data();
        current_step().spec = &spec;
        current_step().CMP_DEF = static_cast<std::int16_t>(kind);
        const std::size_t before = dlf().size();
        std::int16_t repeat = 0;
        // Clears the text of the round before, which is the same and would hide a call that sets
        // no error.
        clear_error();
        EXPECT_EQ(checkspec(&repeat), -1);
        EXPECT_STREQ(current_error_text(), "TESTERROR-> (checkspec) CMP_DEF NOT DEFINED");
        // Not even the closing line of an open block may be written for a refused kind.
        EXPECT_EQ(dlf().size(), before);
    }
}

// The two fractions differ to show which side each belongs to: 10.0 * (1 - 0.1) = 9.0 and 10.0 *
// (1 + 0.2) = 12.0.
TEST_F(CheckSpec, AbsoluteLimitsOfZeroAndZeroMeanTheTolerances)
{
    StepSpec s{};
    s.tolerance[0] = 0.1;
    s.tolerance[1] = 0.2;
    s.tolerance[2] = 10.0;
    Limits l = effective_limits(s);
    EXPECT_DOUBLE_EQ(l.low, 9.0);
    EXPECT_DOUBLE_EQ(l.high, 12.0);
    // One limit other than 0.0 is enough to switch forms. The tolerances are still set here and
    // must be ignored, or low would stay 9.0.
    s.absolute[1] = 11.0;  // one limit given: the absolute form, low 0.0
    l = effective_limits(s);
    EXPECT_EQ(l.low, 0.0);
    EXPECT_EQ(l.high, 11.0);
}

}  // namespace
}  // namespace vrx
