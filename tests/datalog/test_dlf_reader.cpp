// vrxlog's reader: what makes a file malformed (with its line), what a cut
// run leaves and is accepted, the summary and the exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "datalog/dlf_reader.h"

namespace vrx {
namespace {

// A file that cannot be opened gives an empty string, which the reader accepts as a log without
// sequences. The checks on the number of sequences and rows are what catch it.
std::string fixture()
{
    std::ifstream in(std::string(VRX_SOURCE_DIR) + "/tests/datalog/fixtures/sequence.DLF");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small whole sequence; the cases below change one line of it.
const std::string SMALL =
    "SQHDR (\n"                    // 1
    "   SINNM \"VRX28\"\n"         // 2
    "   SSQVN \"\"\n"              // 3
    "   SSQTM \"FULL\"\n"          // 4
    "   SGCVN \"7.1\"\n"           // 5
    "   SSSDT \"08/14/96 164932\"\n"  // 6
    ")\n"                          // 7
    "   TSHDR (\n"                 // 8
    "      TTSNM \"t\"\n"          // 9
    "      TTSDT \"12/22/126 020000\"\n"  // 10
    "   )\n"                       // 11
    "   SPDAT (\n"                 // 12
    "      PSPTY \"D\"\n"          // 13
    "      PRSLT \"P\"\n"          // 14
    "      PSTPN \"1\"\n"          // 15
    "   )\n"                       // 16
    "   TSFTR (\n"                 // 17
    "      TTSES \"1:PASS\"\n"     // 18
    "      TTSVN \"1.1\"\n"        // 19
    "      TTEDT \"08/14/96 165000\"\n"  // 20
    "   )\n"                       // 21
    "SQFTR (\n"                    // 22
    "   SSQES \"1:PASS\"\n"        // 23
    "   SSEDT \"08/14/96 165100\"\n"  // 24
    ")\n";                         // 25

// Numbers count from 1. The replacement goes in as it is, without a line end added: an empty one
// deletes the line, and one with several line ends puts several lines in its place, which shifts
// the numbers of all that follow.
std::string replace_line(const std::string& text, int number, const std::string& with)
{
    std::istringstream in(text);
    std::string out, line;
    for (int n = 1; std::getline(in, line); ++n)
        out += (n == number ? with : line + "\n");
    return out;
}

TEST(DlfReader, AcceptsWhatTheWritersWrite)
{
    // An empty file and two sequences back to back are valid as well. Findings must be empty too,
    // since a mere warning does not make a log malformed.
    for (const std::string& text : {fixture(), SMALL, SMALL + SMALL, std::string()}) {
        const DlfLog log = read_dlf(text);
        EXPECT_FALSE(log.malformed()) << log.first_error();
        EXPECT_TRUE(log.findings.empty());
    }
    const DlfLog log = read_dlf(fixture());
    ASSERT_EQ(log.sequences.size(), 1u);
    const DlfSequence& s = log.sequences[0];
    ASSERT_EQ(s.tests.size(), 2u);
    EXPECT_EQ(s.tests[0].steps.size(), 3u);
    // The section is not a field of the step itself but comes from the last section label before
    // it, here the second one of the test.
    EXPECT_EQ(s.tests[0].steps[2].section, "SEC2");
    EXPECT_EQ(dlf_get(s.tests[0].steps[0].fields, "PCLRA"), "4.00");
    EXPECT_EQ(s.equipment.size(), 2u);
    EXPECT_TRUE(s.complete);
}

TEST(DlfReader, MalformedFilesNameTheirLine)
{
    const struct {
        int line;
        std::string with;  // replaces that line of SMALL
        int error_line;
        const char* error;
    } cases[] = {
        {1, "SQHDR(\n", 1, "expected \"SQHDR (\""},
        {2, "   SINNM \"VRX28\n", 2, "expected a field of SQHDR or its closing line"},
        {2, "   SINNM \"VR\"X28\"\n", 2, "expected a field of SQHDR or its closing line"},
        {2, "    SINNM \"VRX28\"\n", 2, "expected a field of SQHDR or its closing line"},
        {2, "   SINNM \"VRX28ABCDEFG\"\n", 2, "value of SINNM longer than 11"},
        {2, "   SBIVN \"1.29\"\n", 3, "tag SSQVN repeated or out of order in SQHDR"},
        {2, "   XXXXX \"1\"\n", 2, "tag XXXXX does not belong in SQHDR"},
        {3, "", 6, "required tag SSQVN missing in SQHDR"},
        {4, "   SSQTM \"HALF\"\n", 4, "bad run mode in SSQTM"},
        {6, "   SSSDT \"yesterday\"\n", 6, "bad date in SSSDT"},
        {8, "   TSHDR(\n", 8, "expected a block of the sequence"},
        {8, "   SPDAT (\n", 8, "SPDAT outside a test"},
        {9, "   TTSNM \"t\"\n", 9, "expected a field of TSHDR or its closing line"},
        {11, "", 11, "expected a field of TSHDR or its closing line"},  // blocks are always closed
        {13, "      PSPTY \"X\"\n", 13, "bad record type in PSPTY"},
        {14, "      PRSLT \"PF\"\n", 14, "value of PRSLT longer than 1"},
        {15, "      PSTPN \"1a\"\n", 15, "non-numeric PSTPN"},
        {15, "      PLASV \"1\"\n", 15, "PLASV in a record that is not of type C"},
        {17, "   CEDAT (\n", 17, "CEDAT inside a test"},
        {19, "", 20, "required tag TTSVN missing in TSFTR"},
        {21, "   )\n   TSFTR (\n", 22, "TSFTR outside a test"},
        {22, "   TSHDR (\n   )\nSQFTR (\n", 23, "required tag TTSNM missing in TSHDR"},
        {25, ")\n\n", 26, "expected \"SQHDR (\""},
    };
    for (const auto& c : cases) {
        const DlfLog log = read_dlf(replace_line(SMALL, c.line, c.with));
        ASSERT_TRUE(log.malformed()) << c.error;
        // The whole text is compared, so this also pins the first fault found: a later one caused
        // by the same change must not take its place.
        EXPECT_EQ(log.first_error(), "line " + std::to_string(c.error_line) + ": " + c.error);
    }
}

TEST(DlfReader, RunsCutShortAreIncompleteNotMalformed)
{
    // Each text is a prefix of SMALL, alone or followed by a new run. Adding 3 to the position of
    // PSTPN leaves "PST", a line that ends within its tag.
    const struct {
        std::string text;
        std::size_t sequences;
        std::vector<std::string> warnings;
    } cases[] = {
        // cut at every kind of record boundary
        {SMALL.substr(0, SMALL.find("   TSHDR")), 1, {"incomplete sequence (begun at line 1)"}},
        {SMALL.substr(0, SMALL.find("   TSFTR")), 1, {"incomplete sequence (begun at line 1)"}},
        {SMALL.substr(0, SMALL.find("SQFTR")), 1, {"incomplete sequence (begun at line 1)"}},
        // cut inside a line
        {SMALL.substr(0, SMALL.find("PSTPN") + 3), 1,
         {"last line is cut short (ignored)", "incomplete sequence (begun at line 1)"}},
        // a cut run, then the next run on the same DUT
        {SMALL.substr(0, SMALL.find("   SPDAT")) + SMALL, 2, {"incomplete sequence (begun at line 1)"}},
        {SMALL.substr(0, SMALL.find("PSTPN") + 3) + "\n" + SMALL, 2,
         {"broken record of a sequence that was cut short", "incomplete sequence (begun at line 1)"}},
    };
    for (const auto& c : cases) {
        const DlfLog log = read_dlf(c.text);
        EXPECT_FALSE(log.malformed()) << log.first_error();
        EXPECT_EQ(log.sequences.size(), c.sequences);
        std::vector<std::string> warnings;
        for (const DlfFinding& i : log.findings)
            warnings.push_back(i.text);
        // The lists are compared whole and in order, so an extra warning fails the case just as a
        // missing one does.
        EXPECT_EQ(warnings, c.warnings);
    }
    // A broken line anywhere else is still an error.
    const std::string broken = SMALL.substr(0, SMALL.find("PSTPN") + 3) + "\n" + SMALL.substr(SMALL.find("   )\n   TSFTR"));
    EXPECT_TRUE(read_dlf(broken).malformed());
}

TEST(DlfReader, SummaryFitsOneScreen)
{
    const DlfLog log = read_dlf(fixture());
    const std::string text = dlf_summary(log.sequences[0]);
    EXPECT_NE(text.find("DUT VRX28  serial B010123  sequence VRX28.PV rev 1.12 (FULL)"), std::string::npos);
    EXPECT_NE(text.find("status 0:FAIL"), std::string::npos);
    EXPECT_NE(text.find("vert_gain            0:FAIL"), std::string::npos);
    // The failed step is found by its result F and shown with its test, section, step number,
    // value and limits, enough to identify it without opening the log.
    EXPECT_NE(text.find("failed steps: 1\n    vert_gain SEC1 #13 CH2 50mV/div gain: 1.051 V [0.980 .. 1.020]"),
              std::string::npos);
    EXPECT_NE(text.find("instruments used: 2"), std::string::npos);

    // Many tests and failures still fit in 24 lines of 79 columns.
    DlfSequence big = log.sequences[0];
    // Each copy of the first test brings its failed step along, so the summary has 42 tests and 41
    // failures to fit in, besides 12 instruments.
    for (int i = 0; i < 40; ++i)
        big.tests.push_back(big.tests[0]);
    for (int i = 0; i < 10; ++i)
        big.equipment.push_back(big.equipment[0]);
    const std::string many = dlf_summary(big);
    std::istringstream in(many);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_LE(line.size(), 79u);
    }
    // The bound is 22 rather than 24, which leaves two lines of the screen free.
    EXPECT_LE(lines, 22);
}

TEST(DlfReader, DatesInIso8601BesideTheLogsOwnForm)
{
    // The year field is added to 1900: 126 gives 2026, 100 gives 2000. A value out of range, such
    // as month 13 or hour 24 with minute 60, gives an empty string, as does a year written with
    // four digits.
    const struct {
        const char* logged;
        const char* iso;
    } cases[] = {
        {"12/22/126 082357", "2026-12-22T08:23:57"},  // the year counted from 1900
        {"08/14/96 164932", "1996-08-14T16:49:32"},
        {"01/01/100 000000", "2000-01-01T00:00:00"},
        {"13/01/126 000000", ""},  // no month 13
        {"12/22/126 246000", ""},
        {"12/22/2026 082357", ""},  // not the log's form
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dlf_iso_date(c.logged), c.iso) << c.logged;
}

TEST(DlfReader, ExportsEveryStepWithItsContext)
{
    const DlfLog log = read_dlf(fixture());
    const std::string csv = dlf_csv_header() + dlf_csv(log, "B010123.DLF");
    std::istringstream in(csv);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 5u);  // header and four steps
    EXPECT_EQ(rows[0].substr(0, 40), "file,line,sequence_number,dut_type,seria");
    // The second step has no calibration ratio, so its row ends in three empty columns; they are
    // kept so that all rows line up. The semicolon in the comment needs no quoting, as columns are
    // parted by commas.
    EXPECT_EQ(rows[2],
              "B010123.DLF,46,1,VRX28,B010123,VRX28.PV,PV,08/14/96 164932,1996-08-14T16:49:32,vert_gain,VGAIN,0:FAIL,SEC1,"
              "C,F,13,1.051,V,0.980,V,1.020,V,CH2 50mV/div gain,0.970,1.030,V,drift; re-check,,,");

    // The flag tells the export whether a record has gone out before, and the call clears it once
    // it has written one. The enclosing brackets are left to the caller.
    bool first = true;
    const std::string json = "[" + dlf_json_records(log, "a\"b.DLF", &first) + "\n]";
    EXPECT_FALSE(first);
    // The quote in the file name has to be escaped, or it would end the JSON string early.
    EXPECT_NE(json.find("{\"file\": \"a\\\"b.DLF\", \"line\": \"31\""), std::string::npos);
    EXPECT_NE(json.find("\"cal_ratio\": \"4.00\""), std::string::npos);
    EXPECT_NE(json.find("\"sequence_start\": \"08/14/96 164932\", \"sequence_start_iso\": \"1996-08-14T16:49:32\""),
              std::string::npos)
        << json;
    // Records are flat objects, so counting the opening braces counts the steps: three of the
    // first test and one of the second.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), 4);
}

}  // namespace
}  // namespace vrx
