// What the operator and the line see of a run: the results list and the
// status line, the PASSED/FAILED line, the certificate questions that fill
// the data log's header and footer, and the OK-to-ship document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "datalog/dlf_reader.h"
#include "platform/error.h"
#include "steps/presult.h"
#include "steps/qconfig.h"
#include "steps/qconfig_parse.h"
#include "steps/resultsm.h"
#include "steps/shipdoc.h"
#include "steps_fixture.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

using Results = test::StepsFixture;

// The parser tests read this text directly; Certificate copies it to the drive, where the question
// code looks for it.
std::string q_config_text() { return test::read_text(test::steps_fixture_path("q_config")); }

TEST_F(Results, ResultRowsByKind)
{
    // An array because the spec takes a writable pointer, and static because spec still holds that
    // pointer when the test body has ended.
    static char unit[] = "V";
    spec = StepSpec{};
    spec.absolute[0] = 0.98;
    spec.absolute[1] = 1.02;
    spec.unit = unit;
    StepRecord& step = current_step();
    step.spec = &spec;
    step.precision = 3;
    step.limit_precision = -2;  // the limits' decimals are its absolute value
    step.value = 0.998;
    step.status = 'P';
    set_step_text("CH1 gain");
    step.CMP_DEF = 1;
    // The limits have two decimals from limit_precision -2, the measured value three from
    // precision, each right-aligned in its column.
    EXPECT_EQ(result_row(step), " P  | CH1 gain                     |     0.98 |    0.998 |     1.02 |    V ");
    // Which columns each kind fills: low, measured, high.
    const char* filled[8] = {"-m-", "lmh", "-mh", "lm-", "--h", "l--", "---", "l-h"};
    // One record is reused with the kind changed, so a column that goes blank does so because of
    // the kind and not for want of a value.
    for (int kind = 0; kind < 8; ++kind) {
        step.CMP_DEF = static_cast<std::int16_t>(kind);
        const std::string row = result_row(step);
        SCOPED_TRACE(row);
        // Bars stand at 35, 46, 57 and 68, which puts the three number columns of ten characters
        // at 36, 47 and 58 and the unit at 69. The length is asserted first because substr throws
        // when it starts past the end.
        ASSERT_EQ(row.size(), 75u);
        const std::string blank(10, ' ');
        EXPECT_EQ(row.substr(36, 10) != blank, filled[kind][0] == 'l');
        EXPECT_EQ(row.substr(47, 10) != blank, filled[kind][1] == 'm');
        EXPECT_EQ(row.substr(58, 10) != blank, filled[kind][2] == 'h');
        // Kind 6 shows no number, so its unit is dropped as well, even though the spec has one.
        EXPECT_EQ(row.substr(69, 5), kind == 6 ? "     " : "    V");
    }
    // Tolerance limits of a negative nominal value in the order they were judged.
    spec.absolute[0] = spec.absolute[1] = 0.0;
    // With both absolute limits at zero the tolerances apply: -2.0 * 1.1 = -2.20 is the low limit
    // and -2.0 * 0.9 = -1.80 the high one.
    spec.tolerance[0] = spec.tolerance[1] = 0.1;
    spec.tolerance[2] = -2.0;
    step.CMP_DEF = 1;
    // Too large for the decimal form, so the row shows 2.50e+07. That has two decimals although
    // the step's precision is 3.
    step.value = 2.5e7;
    step.status = 'F';
    EXPECT_EQ(result_row(step), " F  | CH1 gain                     |    -2.20 | 2.50e+07 |    -1.80 |    V ");
}

TEST_F(Results, TheStatusLineTurnsToFailingUntilReset)
{
    // The text takes exactly 49 characters: sixty are cut to 49, and the four of "gain" are padded
    // with 45 blanks, so the verdict stays in its place.
    EXPECT_EQ(status_line(std::string(60, 's'), false), std::string(49, 's') + "                 passing   ");
    EXPECT_EQ(status_line("gain", true), "gain" + std::string(45, ' ') + "     *** F A I L I N G ***");
    // The failing mark latches. The 'F' sets it and the 'P' that follows must not clear it, so one
    // failed step marks the rest of the run.
    current_step().status = 'F';
    show_step_status("a");
    current_step().status = 'P';
    show_step_status("b");
    EXPECT_TRUE(step_state().failing);
    // "RESET" is taken as a command and not as a text to show: it clears the mark and the stored
    // status text together.
    show_step_status("RESET");
    EXPECT_FALSE(step_state().failing);
    EXPECT_EQ(step_state().status_text, "");
}

TEST_F(Results, ProductionSerialsAndShippingCriteria)
{
    // Seven characters: a letter from a limited set in either case, then a letter or a digit, then
    // five digits.
    for (const char* yes : {"B012345", "BA12345", "c123456", "JZ00000", "H000001"})
        EXPECT_TRUE(production_serial(yes)) << yes;
    // In turn: a first letter outside the set, one character too few, one too many, a second
    // character that is neither letter nor digit, a letter in third place, an empty serial, and a
    // short word.
    for (const char* no : {"X012345", "B01234", "B0123456", "B-12345", "J9x2345", "", "NA"})
        EXPECT_FALSE(production_serial(no)) << no;

    // The rows that must not ship differ from the first row in one field each, so a wrong answer
    // points at the condition named in why.
    struct Case {
        const char* why;
        std::int16_t mode, code, revision;
        const char* spec_type;
        const char* serial;
        int met;
    } cases[] = {
        {"passed PV", MODE_FULL_SEQUENCE, END_PASS, 1, "PV", "B012345", 1},
        {"pilot run", MODE_FULL_SEQUENCE, END_PASS, 2, "MQC", "B012345", 1},
        {"partial run", MODE_PARTIAL, END_PASS, 1, "PV", "B012345", 0},
        {"failed", MODE_FULL_SEQUENCE, END_FAIL, 1, "PV", "B012345", 0},
        {"interrupted", MODE_FULL_SEQUENCE, END_OPERATOR, 1, "PV", "B012345", 0},
        {"ADJ does not ship", MODE_FULL_SEQUENCE, END_PASS, 1, "ADJ", "B012345", 0},
        {"not a production serial", MODE_FULL_SEQUENCE, END_PASS, 1, "PV", "X012345", 0},
        {"firmware not checked", MODE_FULL_SEQUENCE, END_PASS, 0, "PV", "B012345", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        run().test_mode = c.mode;
        run().dut_serial = c.serial;
        // The type is read from the label of the first sequence of the unit, so changing that
        // label is enough to change the kind of run.
        run().dut.sequences[0].label = c.spec_type;
        // 0 means that the firmware was not checked and blocks shipping; 1 and 2 both allow it, 2
        // being the pilot run.
        set_ship_revision(c.revision);
        EXPECT_EQ(ship_criteria_met(c.code), c.met);
    }
    // Wider than the shipping rule: ADJ counts as a calibration mode here, yet a passed ADJ run
    // above does not ship.
    for (const auto& [type, cal] : {std::pair{"PV", 1}, {"ADJ", 1}, {"XCAL", 1}, {"MQC", 1}, {"BURN", 0}}) {
        run().dut.sequences[0].label = type;
        EXPECT_EQ(is_cal_mode(), cal) << type;
    }
}

// The number is the count of seconds after 630720000, written in base 31. Z is the highest digit,
// 30, so 31 becomes "10" and 31 * 31 = 961 becomes "100".
TEST_F(Results, CertificateNumbersAndDueDates)
{
    EXPECT_EQ(cert_number(630720000), "0");
    EXPECT_EQ(cert_number(630720000 + 30), "Z");
    EXPECT_EQ(cert_number(630720000 + 31), "10");
    EXPECT_EQ(cert_number(630720000 + 961), "100");
    // A time before the starting point gives "0" and not a negative or wrapped number.
    EXPECT_EQ(cert_number(0), "0");
    const std::time_t now = test::local_time(1996, 8, 14, 16, 49, 32);
    // A bare number counts months: 6 * 30 5/12 = 182.5 days. 182 days after August 14 is February
    // 12 at 16:49, and the remaining half day carries it past midnight to the 13th.
    EXPECT_EQ(due_date_answer("6", now), "02/13/97");  // six months of 30 5/12 days
    EXPECT_EQ(due_date_answer("30 days", now), "09/13/96");
    EXPECT_EQ(due_date_answer("30 DaYs", now), "09/13/96");
    // A blank answer adds nothing, which gives the current day.
    EXPECT_EQ(due_date_answer(" ", now), "08/14/96");
}

TEST_F(Results, QConfigSectionsAsTheStationReadsThem)
{
    // The second argument picks the section: 0 reads from .HEADER to .ENDHEADER, 1 the footer.
    const QSection header = parse_qconfig(q_config_text(), 0);
    EXPECT_EQ(header.end, SectionEnd::end_line);
    ASSERT_EQ(header.questions.size(), 5u);
    EXPECT_EQ(header.questions[0].variable, "SINOP");
    EXPECT_EQ(header.questions[0].kind, QKind::required);
    EXPECT_EQ(header.questions[0].prompt, "Operator number");
    EXPECT_EQ(header.questions[0].help, "Your badge number, as on the card");
    EXPECT_FALSE(header.questions[1].active);  // SIDTN: column 7 is not blank
    // The numbers in front of the choices come from the parser; the file holds the bare text after
    // the '&'.
    EXPECT_EQ(header.questions[3].choices,
              (std::vector<std::string>{"1. Before and after adjustment", "2. After adjustment only"}));
    EXPECT_EQ(header.questions[4].kind, QKind::fixed);
    const QSection footer = parse_qconfig(q_config_text(), 1);
    EXPECT_EQ(footer.end, SectionEnd::end_line);
    ASSERT_EQ(footer.questions.size(), 2u);

    // The mark of the question is in column 6, here '&' for a choice. Column 7 must be blank for
    // an active line, and the prompt follows.
    std::string nine = ".HEADER\nSMSPR& Where\n";
    for (int i = 1; i <= 9; ++i)
        nine += "     &choice " + std::to_string(i) + "\n";
    const QSection ok = parse_qconfig(nine + ".ENDHEADER\n", 0);
    ASSERT_EQ(ok.questions.size(), 1u);
    // Nine choices are the most a question can have.
    EXPECT_EQ(ok.questions[0].choices.back(), "9. choice 9");
    // A tenth choice ends the section at once. The question it belongs to is dropped too, and the
    // SINOP line after it is not reached.
    const QSection tenth = parse_qconfig(nine + "     &choice 10\nSINOP  x\n.ENDHEADER\n", 0);
    EXPECT_EQ(tenth.end, SectionEnd::tenth_choice);
    EXPECT_TRUE(tenth.questions.empty());

    // Here the '*' is in column 6 and column 7 is blank, so the line is active and its name is
    // looked up. The unknown name ends the section; SINOP, read before it, is kept and SJONN is
    // not reached.
    const QSection unknown = parse_qconfig(".HEADER\nSINOP  a\nXXXXX* b\nSJONN  c\n.ENDHEADER\n", 0);
    EXPECT_EQ(unknown.end, SectionEnd::unknown_variable);
    EXPECT_EQ(unknown.unknown, "XXXXX");
    EXPECT_EQ(unknown.questions.size(), 1u);
    // With the '*' in column 7 the line is inactive. Its name is then not checked, so reading goes
    // on, but the line still counts as one of the two questions.
    const QSection inactive = parse_qconfig(".HEADER\nXXXXX *b\nSJONN  c\n.ENDHEADER\n", 0);
    EXPECT_EQ(inactive.end, SectionEnd::end_line);
    EXPECT_EQ(inactive.questions.size(), 2u);
    // Malformed files end the section and never crash.
    for (const char* bad : {"", ".HEADER", ".HEADER\nS\n", ".HEADER\nSINOP\x01x\n", "\n\n.FOOTER\n&&&&&&&&\n"}) {
        (void)parse_qconfig(bad, 0);
        (void)parse_qconfig(bad, 1);
    }
}

// Runs the certificate questions against a q_config file on the test drive, with queued keys as
// the operator.
class Certificate : public test::StepsFixture {
protected:
    // The base class goes first, since the drive that the file is written to is set up there.
    void SetUp() override
    {
        StepsFixture::SetUp();
        test::write_text(drive_ / "vorevud" / "q_config", q_config_text());
    }
    // Uses find because operator[] would insert an empty entry. "(none)" therefore means that no
    // answer was stored, as distinct from an empty one.
    std::string answer(const char* name)
    {
        const auto& a = step_state().cert_answers;
        const auto it = a.find(name);
        return it == a.end() ? "(none)" : it->second;
    }
};

TEST_F(Certificate, WithoutLettersBAndWOnlyTheCertificateNumberIsSet)
{
    ASSERT_EQ(cert_prepare(), 0);
    // Station name and certificate number joined, with the number taken from the time at which the
    // test clock stands. The field holds at most 20 characters, so the expected text is cut the
    // same way.
    const std::string number = "STATION4" + cert_number(test::local_time(1996, 8, 14, 16, 49, 32));
    EXPECT_EQ(log_texts().cert["SCRTN"], number.substr(0, 20));
    EXPECT_EQ(answer("SINOP"), "(none)");
}

TEST_F(Certificate, TheHeaderQuestionsAreAskedOncePerUnit)
{
    ::setenv("TMODE", "adb", 1);
    // SINOP is required: an empty answer is asked again. The choice must be a number.
    queue_keys("\r1234\r30 days\rx\r2\r");
    // The keys in turn: an empty line refused by SINOP, then 1234; 30 days for SCLDD; x refused by
    // SMSPR, then choice 2. SIDTN is inactive and SJONN is fixed, so neither takes a key.
    ASSERT_EQ(cert_prepare(), 0);
    // An empty queue shows that every line was read by a question; one question fewer would leave
    // keys behind.
    EXPECT_FALSE(keys_queued());
    EXPECT_EQ(log_texts().cert["SINOP"], "1234");
    EXPECT_EQ(answer("SIDTN"), "(none)");
    EXPECT_EQ(log_texts().cert["SCLDD"], "09/13/96");
    EXPECT_EQ(log_texts().cert["SMSPR"], "After adjustment only");
    EXPECT_EQ(log_texts().cert["SJONN"], "J-0042");
    // The same unit again: only the measurement point is asked.
    queue_keys("1\r");
    // SINOP keeps 1234 although nothing was typed for it, since the serial has not changed since
    // the last call.
    ASSERT_EQ(cert_prepare(), 0);
    EXPECT_FALSE(keys_queued());
    EXPECT_EQ(log_texts().cert["SMSPR"], "Before and after adjustment");
    EXPECT_EQ(log_texts().cert["SINOP"], "1234");
    // With logging off nothing is asked: the operator is told how to log.
    ctl().log_mode = LOG_OFF;
    // A new serial would normally bring all the questions back, which makes the effect of the log
    // switch visible.
    run().dut_serial = "B999999";
    queue_keys("2\r");
    ASSERT_EQ(cert_prepare(), 0);
    // The typed 2 was not taken as a choice: SMSPR still holds the answer given before logging
    // went off.
    EXPECT_EQ(log_texts().cert["SMSPR"], "Before and after adjustment");
}

TEST_F(Certificate, TheAnswersFillTheHeaderAndTheFooterOfTheLog)
{
    ::setenv("TMODE", "adb", 1);
    // The log is started over so that the header is written after the questions have been
    // answered.
    reset_data_log();
    queue_keys("77\r6\r1\r");
    // Must come before logsh, which copies the stored answers into the sequence header.
    ASSERT_EQ(cert_prepare(), 0);
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("gain"), 0);
    ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
    ASSERT_EQ(logtf(END_PASS), 0);
    // "Before" data: both footer questions.
    queue_keys("scratched\rrepaired\r");
    // The callback asks the footer questions while the sequence is being ended, early enough for
    // the answers to reach the footer.
    ASSERT_EQ(seq_end(END_PASS, log_app_sf_data), 0);
    EXPECT_FALSE(keys_queued());
    const DlfLog log = read_dlf(dlf());
    ASSERT_FALSE(log.malformed()) << log.first_error();
    const DlfSequence& seq = log.sequences.back();
    EXPECT_EQ(dlf_get(seq.header, "SINOP"), "77");
    // The answer "6" was stored as a date, six months after the test clock.
    EXPECT_EQ(dlf_get(seq.header, "SCLDD"), "02/13/97");
    EXPECT_EQ(dlf_get(seq.header, "SMSPR"), "Before and after adjustment");
    EXPECT_EQ(dlf_get(seq.header, "SJONN"), "J-0042");
    EXPECT_EQ(dlf_get(seq.footer, "SCORC"), "scratched");
    EXPECT_EQ(dlf_get(seq.footer, "SCORT"), "repaired");

    // Without "before" data only the condition as returned; nothing is
    // carried over from the unit before.
    step_state().cert_answers["SMSPR"] = "After adjustment only";
    queue_keys("fine\r");
    ASSERT_EQ(log_app_sf_data(END_PASS), 0);
    EXPECT_EQ(log_texts().cert["SCORT"], "fine");
    // Cleared rather than left at "scratched", which would put the first unit's condition into the
    // next unit's log.
    EXPECT_EQ(log_texts().cert["SCORC"], "");
    // An interrupted sequence asks nothing and keeps no answer.
    queue_keys("x\r");
    // The queued x stays unread, and SCORT is emptied although it held "fine" a moment ago.
    ASSERT_EQ(log_app_sf_data(END_OPERATOR), 0);
    EXPECT_TRUE(keys_queued());
    EXPECT_EQ(log_texts().cert["SCORT"], "");
}

TEST_F(Certificate, AnUnknownVariableEndsTheQuestionsAndAMissingQConfigAsksNone)
{
    ::setenv("TMODE", "adb", 1);
    // SJONN is fixed and would need no key, so its missing answer shows that the section ended at
    // BOGUS and not that input ran out.
    test::write_text(drive_ / "vorevud" / "q_config", ".HEADER\nSINOP  First\nBOGUS  Second\nSJONN= J-1\n.ENDHEADER\n");
    queue_keys("one\r");
    // The unknown name is no failure for the caller: the result is 0 and the answers before it
    // count.
    EXPECT_EQ(ask_cert_questions(0, 0), 0);
    EXPECT_EQ(answer("SINOP"), "one");
    EXPECT_EQ(answer("SJONN"), "(none)");
    fs::remove(drive_ / "vorevud" / "q_config");
    clear_error();
    // Without the file there is nothing to ask, and that is not reported as an error either.
    EXPECT_EQ(ask_cert_questions(0, 0), 0);
    EXPECT_FALSE(error_pending());
}

// A passing full PV run of a production unit, logged, for the shipping check.
class Shipping : public test::StepsFixture {
protected:
    // Discards the log that the fixture began, in memory and on disk, and clears its open-sequence
    // flag, so that run_sequence starts from an absent file.
    void SetUp() override
    {
        StepsFixture::SetUp();
        reset_data_log();
        fs::remove(dlf_path());
        sequence_open_ = false;
    }
    // Logs one complete sequence in the order the log needs: start check, sequence header, test,
    // sequence end. A failed ASSERT returns from this helper alone, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    void run_sequence(std::int16_t end_code, bool with_test = true)
    {
        ASSERT_EQ(seq_start_check(), 0);
        ASSERT_EQ(logsh(), 0);
        if (with_test) {
            ASSERT_EQ(logth("gain"), 0);
            ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
            // This step fails, 0.5 being above 0.4, even when the run ends with END_PASS. The
            // outcome of a sequence follows the end code, and the report test needs one failed and
            // one passed step.
            ASSERT_EQ(Logd("F;10;0.5;V;0.0;;0.4;;Gain at 10 mV;"), 0);
            ASSERT_EQ(Logd("P;20;0.5;V;0.0;;1.0;;Gain at 100 mV;"), 0);
            ASSERT_EQ(logtf(end_code), 0);
        }
        ASSERT_EQ(seq_end(end_code), 0);
    }
    fs::path ship_doc() const { return drive_ / "vorevud" / "rpt" / "oktoship"; }
};

// The document of the unit of the fixture, as the line expects it.
std::string ship_doc_fixture() { return test::read_text(test::steps_fixture_path("oktoship")); }

// The document is made by seqendutil and not by the end of the sequence, so the sequence must be
// logged in full first.
TEST_F(Shipping, APassingPvSequenceWritesAndPrintsTheShipDocument)
{
    set_ship_revision(1);
    ASSERT_NO_FATAL_FAILURE(run_sequence(END_PASS));
    ASSERT_EQ(seqendutil(END_PASS), 0) << current_error_text();
    EXPECT_EQ(test::read_text(ship_doc()), ship_doc_fixture());
    // Searched for rather than compared, as the printer may hold other output around it.
    EXPECT_NE(printed().find(ship_doc_fixture()), std::string::npos);
    EXPECT_TRUE(fs::exists(dlf_path()));
    // The next sequence start takes the document back.
    ASSERT_EQ(seq_start_check(), 0);
    EXPECT_FALSE(fs::exists(ship_doc()));
}

TEST_F(Shipping, APilotRunSaysSoOnTheDocument)
{
    set_ship_revision(2);
    ASSERT_NO_FATAL_FAILURE(run_sequence(END_PASS));
    ASSERT_EQ(seqendutil(END_PASS), 0);
    const std::string doc = test::read_text(ship_doc());
    // rfind with position 0 tests for a prefix: the pilot banner has to come before the pass
    // heading, at the very top.
    EXPECT_EQ(doc.rfind("\n\n\n######################  P I L O T  R U N   #######################\n\n\n"
                        "\n\n\n\n**********************   M Q C  P A S S    ***********************\n*\n*\n",
                        0),
              0u)
        << doc;
}

// Every round logs a passing sequence first. The document must depend on the sequence that has
// just ended, not on a good one found earlier in the file.
TEST_F(Shipping, NoDocumentForAFailedRunAnotherSerialOrAnEarlierRunsSequence)
{
    struct Case {
        const char* why;
        std::int16_t code;
        const char* serial;
        bool with_test;
    } cases[] = {
        {"failed", END_FAIL, "B010123", true},
        {"serial X012345", END_PASS, "X012345", true},
        {"no test ran in this sequence", END_PASS, "B010123", false},
    };
    set_ship_revision(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ::setenv("TMODE", "adm", 1);  // 'm': no warning box in between
        // Set before both sequences, so the earlier one carries the same serial and cannot be told
        // apart by it.
        run().dut_serial = c.serial;
        // The earlier run's passing sequence is in the file already.
        ASSERT_NO_FATAL_FAILURE(run_sequence(END_PASS));
        // In the last case the end code is END_PASS but no test was logged. Such a sequence adds
        // nothing to the file, so the newest one found there is the earlier pass.
        ASSERT_NO_FATAL_FAILURE(run_sequence(c.code, c.with_test));
        ASSERT_EQ(seqendutil(c.code), 0) << current_error_text();
        EXPECT_FALSE(fs::exists(ship_doc()));
        ::unsetenv("TMODE");
    }
}

TEST_F(Shipping, ALogWithNothingInItGoesAndOneWithSequencesStays)
{
    ASSERT_EQ(seq_start_check(), 0);
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(seq_end(END_OPERATOR), 0);  // no test: an empty file
    ASSERT_TRUE(fs::exists(dlf_path()));
    ASSERT_EQ(fs::file_size(dlf_path()), 0u);
    // The empty file is removed here and not by seq_end, which leaves it in place with size 0.
    ASSERT_EQ(seqendutil(END_OPERATOR), 0);
    EXPECT_FALSE(fs::exists(dlf_path()));

    ASSERT_NO_FATAL_FAILURE(run_sequence(END_PASS));
    const std::string kept = dlf();
    // A sequence without a test leaves the file exactly as it was, so the passing one before it
    // survives the interrupted run.
    ASSERT_NO_FATAL_FAILURE(run_sequence(END_OPERATOR, false));
    ASSERT_EQ(seqendutil(END_OPERATOR), 0);
    EXPECT_EQ(dlf(), kept);
}

TEST_F(Shipping, TheReportPrintsWhatVexareportAsksFor)
{
    // Revision 0 keeps the shipping criteria unmet, so no ship document gets mixed into the
    // printed text that is measured here.
    set_ship_revision(0);
    ::setenv("TMODE", "adm", 1);
    ASSERT_NO_FATAL_FAILURE(run_sequence(END_PASS));
    ::setenv("VEXAREPORT", "FAIL", 1);
    // printed() collects everything since the test began; only what lies beyond this size belongs
    // to the next call.
    std::size_t before = printed().size();
    ASSERT_EQ(seqendutil(END_PASS), 0);
    EXPECT_EQ(printed().size(), before);  // a passed sequence has no fail data

    ASSERT_NO_FATAL_FAILURE(run_sequence(END_FAIL));
    before = printed().size();
    ASSERT_EQ(seqendutil(END_FAIL), 0);
    const std::string fails = printed().substr(before);
    // The columns are text, measured value, high limit, low limit and step number, so 0.4 stands
    // before 0.0.
    EXPECT_NE(fails.find("Gain at 10 mV                        0.5        0.4        0.0    10 *FAIL*"),
              std::string::npos)
        << fails;
    // FAIL selects single steps and not whole tests: the passed step of the same test is left out.
    EXPECT_EQ(fails.find("Gain at 100 mV"), std::string::npos);

    ::setenv("VEXAREPORT", "ALL", 1);
    before = printed().size();
    // No new sequence is needed; the report is made again from the last one in the log, this time
    // with the passed step.
    ASSERT_EQ(seqendutil(END_FAIL), 0);
    EXPECT_NE(printed().substr(before).find("Gain at 100 mV"), std::string::npos);
    ::setenv("VEXAREPORT", "off", 1);
    before = printed().size();
    ASSERT_EQ(seqendutil(END_FAIL), 0);
    EXPECT_EQ(printed().size(), before);
}

TEST_F(Shipping, TheFinalResultLine)
{
    // final_result_line takes its time as an argument, whereas show_final_result below reads the
    // clock, which stands at this same moment.
    const long now = static_cast<long>(test::local_time(1996, 8, 14, 16, 49, 32));
    EXPECT_EQ(final_result_line(END_PASS, now), "VRX28 B010123 PV OPERATOR ONE PASSED Wed Aug 14 16:49:32 1996\n");
    EXPECT_EQ(final_result_line(END_FAIL, now), "VRX28 B010123 PV OPERATOR ONE FAILED Wed Aug 14 16:49:32 1996\n");
    ASSERT_EQ(show_final_result(END_PASS), 0);
    EXPECT_NE(printed().find("PASSED Wed Aug 14 16:49:32 1996\n"), std::string::npos);
    run().dut_serial = "X012345";  // only for production units
    const std::size_t before = printed().size();
    // Returns 0 all the same: skipping a unit that is not a production one is no error.
    ASSERT_EQ(show_final_result(END_FAIL), 0);
    EXPECT_EQ(printed().size(), before);
}

}  // namespace
}  // namespace vrx
