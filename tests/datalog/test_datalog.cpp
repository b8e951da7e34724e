// The data log writers against the file format: a whole sequence byte for
// byte, the header widths, the step-line checks, the end statuses, the log
// modes, unsafe names and the failures of the disk.
#include <sys/resource.h>

#include <csignal>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/dlf_reader.h"
#include "datalog/log_print.h"
#include "log_fixture.h"
#include "platform/error.h"
#include "ui/menu_init.h"

namespace vrx::test {
namespace {

// WriterErrors leans on what this table lacks as much as on what it holds: there is a Dm unit 1
// but no unit 2, and no Cg at all. The second record is named "*Ps", yet the tests ask for "Ps"
// and expect it to be found.
constexpr const char* GCONFIG =
    "GVERSION \"$Revision: 7.1 $\"\n"
    "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"hp3478a\" IUNIT \"1\" IIDNO \"P1001\"\n"
    "        IDUEDATE \"12/31/99\" IADDRESS \"23\" IMODELOPTION \"HP3478A\"\n"
    "        ISERIALNO \"2911A0001\" ITYPEID \"DMM\" ICALDATE \"01/02/96\" IVERSION \"1.0\"\n"
    "        IPATH \"bench A\" )\n"
    "CEDAT ( ISYSTEMNO \"1\" INAME \"*Ps\" IDDRIVER \"manual\" IUNIT \"1\" IIDNO \"P2002\"\n"
    "        IDUEDATE \"n/a\" IADDRESS \"0\" )\n"
    "CEDAT ( ISYSTEMNO \"1\" INAME \"Sg\" IDDRIVER \"hp8656b\" IUNIT \"1\" IIDNO \"P3003\"\n"
    "        IDUEDATE \"06/30/97\" IADDRESS \"7\" )\n";

class DataLog : public StationFixture {
protected:
    // Fills the shared texts with fixed values so that the header of the byte-for-byte test is
    // fully determined. A change here needs the same change in the expected file.
    void install_sources()
    {
        LogTexts& s = log_texts();
        s.cert = {{"SINOP", "OPT-1"}, {"SCMCR", "NONE"}};
        s.control_revision = "1.29";
        s.control_path = "\\vorevud\\VRX28\\VRX28.CON";
        s.r_config_version = "2.4";
        s.r_config_path = "\\vorevud\\r_config";
    }

    // One test with one step, ended with `code`.
    void one_test_sequence(std::int16_t code)
    {
        // An ASSERT that fails in here returns from this helper only, not from the test that
        // called it, so the caller runs on and its own checks may fail as a consequence.
        ASSERT_EQ(logsh(), 0);
        ASSERT_EQ(logth("t"), 0);
        ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
        ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;d;"), 0);
        ASSERT_EQ(logtf(code), 0);
        ASSERT_EQ(seq_end(code), 0);
    }

    // The value of the first line "<tag> "..."" of the file, or "(absent)".
    std::string tag_value(const std::string& text, const std::string& tag)
    {
        // Only the first match in the whole text counts. A test that logs several sequences to one
        // file must remove the file in between, or it will read the values of the oldest one.
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find(tag + " \"");
            // The tag must be the first thing on its line, so the same letters inside a quoted
            // value do not match. For a line of three spaces, SINNM and "VRX28", `at` is 3 and the
            // length 16: the value starts at 3 + 5 + 2 = 10 and takes 16 - 3 - 5 - 3 = 5
            // characters, leaving out both quotes.
            if (at != std::string::npos && line.find_first_not_of(' ') == at)
                return line.substr(at + tag.size() + 2, line.size() - at - tag.size() - 3);
        }
        // A marker rather than an empty string, because the header tests must tell a tag written
        // with an empty value from one that was left out.
        return "(absent)";
    }
};

TEST_F(DataLog, WritesASequenceOfTwoTestsByteForByte)
{
    install_sources();
    // The comment and the blank line come before the entry for station 1, so station_init has to
    // pass over both to find BENCH-A.
    write_text(drive_ / "vorevud" / "sysn_cfg", "# stations\n\n1 BENCH-A\n");
    ASSERT_EQ(station_init(), 0);
    load_config(GCONFIG);

    ASSERT_EQ(logsh(), 0);
    // The clock moves by a different amount between the calls, so a time stamp taken at the wrong
    // call shows up in the comparison. The sequence starts at 16:49:32, and 29 seconds later the
    // first test starts at 16:50:01.
    advance_s(29);
    ASSERT_EQ(logth("vert_gain"), 0);
    ASSERT_EQ(data_header("$Revision: 1.3 $"), 0);
    ASSERT_EQ(log_test_label("VGAIN", "Vertical gain"), 0);
    ASSERT_EQ(log_section_label("SEC1"), 0);
    ASSERT_EQ(Logd("P;12;0.998;V;0.980;V;1.020;V;CH1 50mV/div gain;"), 0);
    // The ratio belongs to the step logged just before it. Here 4.0 / 1.0 gives the "4.00" that
    // the reader's test expects among the fields of the first step.
    ASSERT_EQ(Log_cal_ratio(4.0, 1.0, 4.0, "ratio ok"), 0);
    // Logc takes twelve fields, the last three being the advertised limits and their unit. All
    // that follows the twelfth is comment, so the semicolon in "drift; re-check" stays part of the
    // text.
    ASSERT_EQ(Logc("F;13;1.051;V;0.980;V;1.020;V;CH2 50mV/div gain;0.970;1.030;V;drift; re-check"), 0);
    ASSERT_EQ(log_section_label("SEC2"), 0);
    // Empty limits and units are accepted: only the number of fields, their widths and the step
    // number are held to rules here.
    ASSERT_EQ(Logi("R;14;0.5;mV;;;;;offset repeat;"), 0);
    // The instruments are named while a test is open, but the reader refuses a CEDAT block inside
    // a test. The writers therefore have to place these blocks outside it, not where the call was
    // made.
    ASSERT_EQ(Log_equipment("Dm", 1), 0);
    ASSERT_EQ(Log_equipment("Ps", 1), 0);
    advance_s(71);
    ASSERT_EQ(logtf(END_FAIL), 0);
    advance_s(8);
    ASSERT_EQ(logth("trig_level"), 0);
    ASSERT_EQ(data_header("$Revision: 2.10 $"), 0);
    ASSERT_EQ(log_test_label("TRIG", ""), 0);
    ASSERT_EQ(log_section_label("EDGE"), 0);
    // The leading blank is deliberate. It must be skipped before the result field is measured,
    // since " P" would be two characters in a field of one.
    ASSERT_EQ(Logd(" P;3;12.5;mV;10;mV;15;mV;edge level;"), 0);
    advance_s(40);
    ASSERT_EQ(logtf(END_PASS), 0);
    advance_s(30);
    ASSERT_EQ(seq_end(END_FAIL), 0);

    // The reader's tests load this same file and check its counts, line numbers and values, so a
    // change of the format touches the expected file and both sets of tests.
    EXPECT_EQ(dlf(), read_text(std::string(VRX_SOURCE_DIR) + "/tests/datalog/fixtures/sequence.DLF"));
    EXPECT_FALSE(read_dlf(dlf()).malformed()) << read_dlf(dlf()).first_error();
}

TEST_F(DataLog, HeaderCutsLongValuesAndKeepsTheAlwaysWrittenOnes)
{
    // Only the header field is cut, here from 15 characters to 11. The directory and the file name
    // below keep the full name and the full 25-character serial number.
    run().dut.name = "VRX28ABCDEFGHIJ";  // 15
    run().dut_serial = std::string(25, 'S');
    run().dut.sequences[0] = SequenceRecord{std::string(12, 'L'), std::string(30, 'N'), "", {}};
    ctl().operator_name = std::string(60, 'O');
    ctl().station = "";
    run().station_number = 0;
    log_texts().cert = {{"SMSPR", std::string(90, 'M')}, {"SCNPH", "0123456789ABCDEF"}};
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    const std::string text =
        read_text(drive_ / "vorevud" / "VRX28ABCDEFGHIJ" / (std::string(25, 'S') + ".DLF"));

    struct Case {
        const char* tag;
        std::string value;
    } cases[] = {
        {"SINNM", "VRX28ABCDEF"},
        {"SSRLN", std::string(20, 'S')},
        {"SSQNM", std::string(20, 'N')},
        {"SSPTY", std::string(10, 'L')},
        {"SMSPR", std::string(80, 'M')},
        {"SCNPH", "0123456789AB"},
        {"SUSER", std::string(50, 'O')},
        {"SSQVN", ""},  // always written, even empty
        {"SSQTM", "FULL"},
        {"SGCVN", ""},
        {"SINOP", "(absent)"},  // empty answers are left out
        {"SSTSN", "(absent)"},
        {"SSYMN", "(absent)"},  // station 0 is not written
    };
    // The loop uses EXPECT and names the tag, so one run reports every field that is wrong instead
    // of stopping at the first.
    for (const Case& c : cases)
        EXPECT_EQ(tag_value(text, c.tag), c.value) << c.tag;
}

TEST_F(DataLog, RejectsBadStepLinesAndWritesNothingOfThem)
{
    struct Case {
        const char* type;
        std::string line;
        const char* message;
    };
    // The first line has eight closed fields where type D needs nine, the second eleven where type
    // C needs twelve. A minus sign counts as non-numeric, and the comment of 513 characters is one
    // over the limit.
    std::vector<Case> cases = {
        {"D", "P;1;1;V;1;V;1;V;", "LOG ERROR-> MISSING FIELD (BAD DELIMITER)"},
        {"C", "P;1;1;V;1;V;1;V;d;1;1;", "LOG ERROR-> MISSING FIELD (BAD DELIMITER)"},
        {"D", "P;1a;1;V;1;V;1;V;d;", "LOG ERROR-> NON NUMERIC STEP NUMBER"},
        {"D", "P;-1;1;V;1;V;1;V;d;", "LOG ERROR-> NON NUMERIC STEP NUMBER"},
        {"D", "P;1;1;V;1;V;1;V;d;" + std::string(513, 'c'), "LOG ERROR-> EXCEEDED STRING VALUE LENGTH"},
    };
    // Each field one character over its width.
    const std::size_t widths[12] = {1, 10, 24, 10, 24, 10, 24, 10, 60, 24, 24, 10};
    // The messages stand in the same order as the widths above, as one index picks from both
    // arrays.
    const char* messages[12] = {
        "LOG ERROR-> EXCEEDED P/F ARGUMENT LENGTH", "LOG ERROR-> EXCEEDED STEP ARGUMENT LENGTH",
        "LOG ERROR-> EXCEEDED FLOATING POINT VALUE LENGTH", "LOG ERROR-> EXCEEDED FLOATING POINT UNIT LENGTH",
        "LOG ERROR-> EXCEEDED LOW SPEC VALUE LENGTH", "LOG ERROR-> EXCEEDED LOW SPEC UNIT LENGTH",
        "LOG ERROR-> EXCEEDED HIGH SPEC VALUE LENGTH", "LOG ERROR-> EXCEEDED HIGH SPEC UNIT LENGTH",
        "LOG ERROR-> EXCEEDED STEP DESCRIPTION LENGTH", "LOG ERROR-> EXCEEDED LOW ADVERTISED SPEC VALUE LENGTH",
        "LOG ERROR-> EXCEEDED HIGH ADVERTISED SPEC VALUE LENGTH", "LOG ERROR-> EXCEEDED ADVERTISED SPEC UNIT LENGTH"};
    // Each line carries one fault only, so the message shows which check fired. For k = 0 the line
    // is "xx;1;" and ten more semicolons. For k = 1 the step is eleven sevens, which pass the
    // numeric check and fail on length alone.
    for (int k = 0; k < 12; ++k) {
        std::string line;
        for (int i = 0; i < 12; ++i)
            line += (i == k ? std::string(widths[i] + 1, i == 1 ? '7' : 'x') : std::string(i == 1 ? "1" : "")) + ";";
        cases.push_back({"C", line, messages[k]});
    }

    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    const std::string before = dlf();
    for (const Case& c : cases) {
        // Without this, a message left by the case before could satisfy the comparison when the
        // present call records nothing.
        clear_error();
        EXPECT_EQ(logdata(c.line.c_str(), c.type), -1) << c.line;
        EXPECT_STREQ(current_error_text(), c.message) << c.line;
    }
    EXPECT_EQ(dlf(), before);

    // The longest comment that fits is written whole; checks hold with
    // logging off as well.
    const std::string comment(512, 'c');
    ASSERT_EQ(Logd(("P;1;1;V;1;V;1;V;d;" + comment).c_str()), 0);
    EXPECT_NE(dlf().find("PCMST \"" + comment + "\""), std::string::npos);
    // Callers can thus find a bad step line in a run that logs nothing, and a test program behaves
    // the same in either mode.
    ctl().log_mode = LOG_OFF;
    EXPECT_EQ(Logd("P;1x;1;V;1;V;1;V;d;"), -1);
}

TEST_F(DataLog, EndCodesGiveTheirStatusTexts)
{
    // Codes 0 and 3 take the text of the last recorded error, the others a fixed one. Just 1 and 2
    // keep their own number in front; the rest are written as 0. Semicolons of the error text come
    // out as colons.
    const struct {
        std::int16_t code;
        const char* text;
    } cases[] = {
        {0, "0:DUT I/O ERROR-> BAD: REPLY:X"}, {1, "1:PASS"}, {2, "2:OPERATOR INTERRUPT"},
        {3, "0:DUT I/O ERROR-> BAD: REPLY:X"}, {4, "0:SYSTEM INTERRUPT"}, {5, "0:FAIL"},
    };
    for (const auto& c : cases) {
        // Sequences append to the file and tag_value returns the first match, so without the
        // removal each case would read the status of case 0.
        std::filesystem::remove(dlf_path());
        (void)record_error("DUT I/O ERROR-> BAD; REPLY;X");
        one_test_sequence(c.code);
        const std::string text = dlf();
        EXPECT_EQ(tag_value(text, "TTSES"), c.text) << c.code;
        EXPECT_EQ(tag_value(text, "SSQES"), c.text) << c.code;
    }
}

TEST_F(DataLog, LogModesChooseTheFile)
{
    // The DUT's directory does not exist yet: the first open makes it.
    ASSERT_FALSE(std::filesystem::exists(dlf_path().parent_path()));
    one_test_sequence(END_PASS);
    EXPECT_FALSE(dlf().empty());

    // Clearing the directory gives the next absence check its meaning: if it exists afterwards,
    // debug mode made it.
    std::filesystem::remove_all(dlf_path().parent_path());
    ctl().log_mode = LOG_DEBUG;
    one_test_sequence(END_PASS);
    EXPECT_FALSE(std::filesystem::exists(dlf_path()));
    const std::string debug = read_text(root_ / "tempdata");
    // With a start position of 0, rfind can match only at the very beginning, so this asks whether
    // the debug file opens with a sequence header.
    EXPECT_EQ(debug.rfind("SQHDR (\n", 0), 0u);
    EXPECT_FALSE(read_dlf(debug).malformed());

    // Started with a drive argument: the log root is that drive's root.
    std::filesystem::remove(root_ / "tempdata");
    ctl().log_mode = LOG_NORMAL;
    // The drive letter becomes a directory under the test's root, so "d:\" is root_/d on disk,
    // while data_log_path still reports the path in its backslash form.
    run().base_dir = "d:\\";
    one_test_sequence(END_PASS);
    EXPECT_FALSE(read_text(root_ / "d" / "VRX28" / "B010123.DLF").empty());
    EXPECT_EQ(data_log_path(), "d:\\VRX28\\B010123.DLF");
    // The usual base directory must be back before the last part, which checks that logging
    // switched off leaves that place empty.
    run().base_dir = "\\vorevud\\";

    ctl().log_mode = LOG_OFF;
    one_test_sequence(END_PASS);
    EXPECT_FALSE(std::filesystem::exists(dlf_path().parent_path()));
    EXPECT_FALSE(std::filesystem::exists(root_ / "tempdata"));
}

TEST_F(DataLog, RefusesNamesThatWouldLeaveTheLogDirectory)
{
    // The serial number becomes part of a file name. Both kinds of separator, the parent
    // directory, a drive colon and an empty name are each refused, before any file is made.
    for (const char* serial : {"../x", "A\\B", "A/B", "..", "C:X", ""}) {
        run().dut_serial = serial;
        clear_error();
        EXPECT_EQ(logsh(), -1) << serial;
        EXPECT_NE(std::string(current_error_text()).find("SERIAL NUMBER"), std::string::npos)
            << current_error_text();
    }
    run().dut_serial = "B010123";
    run().dut.name = "..";
    EXPECT_EQ(logsh(), -1);
    EXPECT_NE(std::string(current_error_text()).find("DUT TYPE"), std::string::npos);
    // Nothing was created anywhere.
    std::size_t entries = 0;
    // Only regular files are counted, so directories that the fixture itself may have set up do
    // not disturb the result.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 0u);

    // A unit whose name is refused logs nothing, not even into the file of
    // a sequence left open before it.
    run().dut.name = "VRX28";
    // This sequence is accepted and left open on purpose. The refused logsh that follows must drop
    // it, so the later writers return 0 but have no file to write into.
    ASSERT_EQ(logsh(), 0);
    run().dut_serial = "../x";
    EXPECT_EQ(logsh(), -1);
    EXPECT_EQ(logth("t"), 0);
    EXPECT_EQ(logtf(END_PASS), 0);
    EXPECT_EQ(seq_end(END_PASS), 0);
    EXPECT_EQ(dlf(), "");
}

TEST_F(DataLog, SequencesAppendAndEmptyOnesLeaveNothing)
{
    // The sequence header is held back until the first test starts, which is why a sequence
    // without tests leaves no trace in the file.
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(seq_end(END_PASS), 0);  // no test started: no blocks
    EXPECT_EQ(dlf(), "");

    one_test_sequence(END_PASS);
    const std::string first = dlf();
    advance_s(60);
    one_test_sequence(END_FAIL);
    const std::string both = dlf();
    // The old contents must be an unchanged prefix of the new file, with the next header directly
    // behind it. The 8 is the length of "SQHDR (" with its line end.
    ASSERT_EQ(both.compare(0, first.size(), first), 0);
    EXPECT_EQ(both.compare(first.size(), 8, "SQHDR (\n"), 0);
    const DlfLog log = read_dlf(both);
    EXPECT_FALSE(log.malformed());
    ASSERT_EQ(log.sequences.size(), 2u);
    EXPECT_TRUE(log.sequences[1].complete);
}

TEST_F(DataLog, AbandonedSequenceDoesNotSendTheNextUnitToItsFile)
{
    // The first unit's sequence is left before any test started, without
    // seq_end; the next sequence, of another unit, goes to that unit's file.
    ASSERT_EQ(logsh(), 0);
    // The serial number changes while the first sequence is still open. Its file must stay empty,
    // and the new logsh must pick the path afresh instead of keeping the old one.
    run().dut_serial = "B010124";
    one_test_sequence(END_PASS);
    EXPECT_EQ(dlf(), "");
    const std::string other = read_text(drive_ / "vorevud" / "VRX28" / "B010124.DLF");
    const DlfLog log = read_dlf(other);
    ASSERT_EQ(log.sequences.size(), 1u);
    EXPECT_EQ(dlf_get(log.sequences[0].header, "SSRLN"), "B010124");
}

TEST_F(DataLog, RepeatedTestStartAndOpenTestAtSequenceEnd)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("first"), 0);
    // A second start without an end is accepted but ignored: the open test keeps the name "first",
    // and the steps that follow belong to it.
    ASSERT_EQ(logth("second"), 0);  // one TSHDR only
    ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
    ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;d;"), 0);
    // The run ends without logtf: the test still gets its footer.
    ASSERT_EQ(seq_end(END_OPERATOR), 0);
    const DlfLog log = read_dlf(dlf());
    ASSERT_FALSE(log.malformed()) << log.first_error();
    ASSERT_EQ(log.sequences.size(), 1u);
    ASSERT_EQ(log.sequences[0].tests.size(), 1u);
    EXPECT_EQ(dlf_get(log.sequences[0].tests[0].header, "TTSNM"), "first");
    EXPECT_EQ(dlf_get(log.sequences[0].tests[0].footer, "TTSES"), "2:OPERATOR INTERRUPT");
}

TEST_F(DataLog, ValuesCannotBreakTheirLine)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    // A value stands between double quotes on one line. A quote inside it becomes an apostrophe
    // and a line break a blank, since either would otherwise end the value too early for the
    // reader.
    ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;say \"hi\";line one\nline two"), 0);
    const std::string text = dlf();
    EXPECT_NE(text.find("PSTPD \"say 'hi'\"\n"), std::string::npos);
    EXPECT_NE(text.find("PCMST \"line one line two\"\n"), std::string::npos);
    EXPECT_FALSE(read_dlf(text).malformed());
}

TEST_F(DataLog, WriterErrors)
{
    // The configuration is loaded so that the last two cases fail because the unit is not listed,
    // not because there is no list at all.
    load_config(GCONFIG);
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    // The loop runs before any step is logged, which the third case needs. The zero accuracy and
    // the comment of 257 characters are reported even so, hence they are checked ahead of the
    // missing step.
    const struct {
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {[] { return log_test_label("", "h"); }, "LOG ERROR-> EMPTY TEST BLOCK LABEL STRING"},
        {[] { return log_section_label(""); }, "LOG ERROR-> EMPTY SECTION BLOCK LABEL STRING"},
        {[] { return Log_cal_ratio(1, 1, 1, "x"); }, "LOG ERROR-> NO STEP RECORD FOR CAL RATIO"},
        {[] { return Log_cal_ratio(1, 0.0, 1, "x"); }, "LOG ERROR-> ZERO INSTRUMENT ACCURACY FOR CAL RATIO"},
        {[] { return Log_cal_ratio(1, 1, 1, std::string(257, 'c').c_str()); },
         "LOG ERROR-> CAL RATIO COMMENT EXCEEDED 256 CHARACTERS"},
        {[] { return Log_equipment("Cg", 1); }, "LOG ERROR-> INSTRUMENT Cg UNIT 1 NOT IN G_CONFIG"},
        {[] { return Log_equipment("Dm", 2); }, "LOG ERROR-> INSTRUMENT Dm UNIT 2 NOT IN G_CONFIG"},
    };
    for (const auto& c : cases) {
        clear_error();
        EXPECT_EQ(c.call(), -1) << c.message;
        EXPECT_STREQ(current_error_text(), c.message);
    }
    // A ratio below the threshold fails; an empty comment is still written.
    ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;d;"), 0);
    // 3.0 / 1.0 is 3.00, below the required 4.0, so the result is "F". The call still returns 0: a
    // failed ratio is a measurement, not a logging error.
    ASSERT_EQ(Log_cal_ratio(3.0, 1.0, 4.0, ""), 0);
    EXPECT_NE(dlf().find("      PCLRT \"F\"\n      PCLRA \"3.00\"\n      PCLCM \"\"\n"), std::string::npos);
}

TEST_F(DataLog, WritersWithNoPlaceForTheirFieldsWriteNothingAndSucceed)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    ASSERT_EQ(log_section_label("S1"), 0);  // closes the test header
    const std::string in_test = dlf();
    // The section label has already closed the header that would hold this one. The call returns 0
    // and drops the label, as a test program should not fail over it.
    EXPECT_EQ(log_test_label("LATE", "h"), 0);
    ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
    ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;d;"), 0);
    ASSERT_EQ(logtf(END_PASS), 0);
    // Taken after the footer, so the comparison below shows that the three calls made between
    // tests add nothing to the file.
    const std::string ended = dlf();
    // between tests
    EXPECT_EQ(log_section_label("S2"), 0);
    EXPECT_EQ(Log_cal_ratio(4.0, 1.0, 4.0, "c"), 0);
    EXPECT_EQ(log_test_label("L", ""), 0);
    EXPECT_EQ(dlf(), ended);
    EXPECT_EQ(ended.find("LATE"), std::string::npos);
    EXPECT_EQ(ended.compare(0, in_test.size(), in_test), 0);
}

// A block holds each of its tags once (the reader refuses a repeated one):
// the first label of a test header stands, and a second ratio for one step
// is refused rather than written.
TEST_F(DataLog, ATestHeaderTakesOneLabelAndAStepOneRatio)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
    ASSERT_EQ(log_test_label("FIRST", "the test"), 0);
    // The two repeats are treated differently: a second label is dropped with a return of 0, while
    // a second ratio returns -1 and records an error.
    EXPECT_EQ(log_test_label("SECOND", "another"), 0);
    ASSERT_EQ(Logd("P;1;1.0;V;0.9;V;1.1;V;d;"), 0);
    ASSERT_EQ(Log_cal_ratio(4.0, 1.0, 4.0, "one"), 0);
    clear_error();
    EXPECT_EQ(Log_cal_ratio(5.0, 1.0, 4.0, "two"), -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> CAL RATIO ALREADY LOGGED FOR THIS STEP");
    ASSERT_EQ(Logd("P;2;1.0;V;0.9;V;1.1;V;d;"), 0);
    EXPECT_EQ(Log_cal_ratio(5.0, 1.0, 4.0, "next step"), 0);  // a new record takes its own
    ASSERT_EQ(logtf(END_PASS), 0);
    ASSERT_EQ(seq_end(END_PASS), 0);
    const std::string text = dlf();
    EXPECT_NE(text.find("TTSBL \"FIRST\"\n      TTSHD \"the test\"\n   )\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECOND"), std::string::npos);
    EXPECT_EQ(text.find("\"two\""), std::string::npos);
    EXPECT_NE(text.find("PCLCM \"next step\""), std::string::npos);
    EXPECT_FALSE(read_dlf(text).malformed()) << read_dlf(text).first_error();
}

TEST_F(DataLog, RevisionOfTheTest)
{
    // No sequence is open here. The revision is remembered all the same, and a later header text
    // without the keyword does not wipe it.
    EXPECT_EQ(data_header("$Revision: 1.3 $"), 0);
    EXPECT_STREQ(test_revision(), "1.3");
    EXPECT_EQ(data_header("no keyword"), 0);  // the earlier one is kept
    EXPECT_STREQ(test_revision(), "1.3");

    // Needed to reach the failing path: as long as 1.3 is held, a text without a revision number
    // is accepted.
    clear_test_revision();
    // No revision held and none found: the run ends with end code 3.
    std::int16_t ended_with = -1;
    try {
        (void)data_header("$Revision$");
    } catch (const TerminateRequest& t) {
        ended_with = t.end_code;
    }
    EXPECT_EQ(ended_with, END_ERROR);
    EXPECT_EQ(last_log_notice(), "LOG ERROR-> CAN'T FIND TEST REVISION NUMBER");
    EXPECT_EQ(test_revision(), nullptr);
}

TEST_F(DataLog, RunModeAndLoggingModeChanges)
{
    // logsh accepts the invalid mode because the header is put together only when the first test
    // starts. There logth refuses it, before a single byte is written.
    run().test_mode = 7;
    ASSERT_EQ(logsh(), 0);
    EXPECT_EQ(logth("t"), -1);
    EXPECT_STREQ(current_error_text(), "VEXA INTERNAL ERROR-> TestMode IS INVALID");
    EXPECT_EQ(dlf(), "");
    ASSERT_EQ(seq_end(END_ERROR), 0);

    // Logging switched on after the sequence started: the header still
    // comes first, with the sequence's own start time.
    run().test_mode = MODE_SELECT;
    ctl().log_mode = LOG_OFF;
    ASSERT_EQ(logsh(), 0);
    advance_s(5);
    ctl().log_mode = LOG_FAIL;
    ASSERT_EQ(logth("t"), 0);
    ASSERT_EQ(logtf(END_PASS), 0);
    ASSERT_EQ(seq_end(END_PASS), 0);
    const DlfLog log = read_dlf(dlf());
    ASSERT_FALSE(log.malformed()) << log.first_error();
    ASSERT_EQ(log.sequences.size(), 1u);
    // The time is that of logsh, not of logth five seconds later, so the start is kept even while
    // logging is off.
    EXPECT_EQ(dlf_get(log.sequences[0].header, "SSSDT"), "08/14/96 164932");
    EXPECT_EQ(dlf_get(log.sequences[0].header, "SSQTM"), "SELECT");
}

TEST_F(DataLog, FileThatDisappearedStopsTheFooter)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    ASSERT_EQ(logtf(END_PASS), 0);
    // Opening the file again for the footer must not create it anew, or a file holding nothing but
    // a footer would be left behind.
    std::filesystem::remove(dlf_path());
    EXPECT_EQ(seq_end(END_PASS), -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> DATA LOG FILE DISAPPEARED");
    EXPECT_FALSE(std::filesystem::exists(dlf_path()));
}

TEST_F(DataLog, UnopenableLogIsAnError)
{
    // The DUT's directory is a file: neither the open nor the mkdir can work.
    write_text(drive_ / "vorevud" / "VRX28", "not a directory");
    EXPECT_EQ(logsh(), -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> CAN'T OPEN LOG FILE");
}

TEST_F(DataLog, FullDiskKeepsOnlyWholeRecords)
{
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    const std::size_t limit = dlf().size() + 500;
    // The file may grow by 500 more bytes: the step records run into it.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write beyond
    // the limit fails with an error that the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = 0, written = 0;
    // The bound of 20 keeps the loop finite if the limit has no effect; twenty of these records
    // need far more than 500 bytes.
    for (; written < 20 && rc == 0; ++written)
        rc = Logd("P;1;1.000000;V;0.900000;V;1.100000;V;a step of some length;");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
    const std::string text = dlf();
    EXPECT_LE(text.size(), limit);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');  // the torn record was taken back
    const DlfLog log = read_dlf(text);
    EXPECT_FALSE(log.malformed()) << log.first_error();
    // The run is told, and later writers of this sequence keep failing.
    EXPECT_EQ(logtf(END_PASS), -1);
    clear_error();
    EXPECT_EQ(seq_end(END_PASS), -1);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
    // the next sequence starts afresh
    one_test_sequence(END_PASS);
    // The count is 2 because the sequence that was broken off stays in the file, unfinished, with
    // the new one behind it.
    EXPECT_EQ(read_dlf(dlf()).sequences.size(), 2u);
}

TEST_F(DataLog, TornEndOfAnEarlierRunIsMended)
{
    // The file ends in the middle of a tag with no line end. A header appended directly would join
    // that line, and the reader could not find where the new sequence begins.
    write_text(dlf_path(), "SQHDR (\n   SINNM \"VRX28\"\n   SSRL");
    one_test_sequence(END_PASS);
    const std::string text = dlf();
    // The mend adds a line end and removes nothing, so the broken record stays visible and the new
    // header starts a line of its own.
    EXPECT_NE(text.find("   SSRL\nSQHDR (\n"), std::string::npos);
    const DlfLog log = read_dlf(text);
    EXPECT_FALSE(log.malformed()) << log.first_error();
    ASSERT_EQ(log.sequences.size(), 2u);
    EXPECT_TRUE(log.sequences[1].complete);
}

}  // namespace
}  // namespace vrx::test
