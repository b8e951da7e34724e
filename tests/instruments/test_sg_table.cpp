// The correction tables as the reader takes them (header, blocks, the
// messages and lines of malformed ones) and the lookup: interpolation in
// frequency and between levels in volts, the ends of the rows and levels,
// missing values, and each driver's variant.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "instruments/sg_table.h"
#include "platform/error.h"

namespace vrx::test {
namespace {

const std::string TABLE =
    "# the header is open from the first line\n"
    "Serial_No SN-1\n"
    "Inst_name fl6062\n"
    "Inst_cal_date 01/02/96\n"
    "Attenuation: 10\n"
    "Other_key is ignored\n"
    "####\n"
    "dbm_val: -10,0,10\n"
    "Path_content:PATH-A\n"
    "1e5 1.00 1.10 0.0\n"
    "1e6 1.10 1.20 1.30\n"
    "1e7 1.30 1.40 1.50\n"
    "####\n"
    "dbm_val: 0,10\n"
    "Path_content:PATH-B\n"
    "# a comment between rows\n"
    "1e5 2.0 2.5\n"
    "rows begin with a digit: this line is passed over\n"
    "1e8 3.0 3.5\n"
    "####\n"
    "\n"
    "####\n"
    "dbm_val: 0,-1,20\n"
    "Path_content:PATH-A, the last in the file\n"
    "1e5 5.0 9 9\n"
    "1e6 5.0 9 9\r\n";

// Parses a table that must be accepted. A check that returns early cannot stand in a function with
// a result, so a refused text still hands back whatever was read; callers assert the sizes before
// they index.
SgTableFile read(const std::string& text)
{
    SgTableFile t;
    int line = 0;
    EXPECT_EQ(read_sg_table_text(text, &t, &line), 0) << current_error_text() << " at line " << line;
    return t;
}

// Amplitude in volts for a level in dBm. The constant scales every result alike, so it cancels in
// the ratio of differences used below; the power of ten alone decides how far a level lies between
// its neighbours.
double volts(double dbm) { return std::pow(10.0, dbm / 20.0) * 0.632455532; }

TEST(SgTable, HeaderAndBlocksAsTheStationKeepsThem)
{
    const SgTableFile t = read(TABLE);
    ASSERT_EQ(t.header.size(), 4u);
    EXPECT_EQ(t.header[0].key, SgKey::serial_number);
    EXPECT_EQ(t.header[0].value, "SN-1");
    EXPECT_EQ(t.header[1].value, "fl6062");
    EXPECT_EQ(t.header[2].value, "01/02/96");
    EXPECT_EQ(t.header[3].key, SgKey::attenuation);
    EXPECT_EQ(t.header[3].attenuation, 10);
    EXPECT_EQ(t.header[3].line, 5);

    // The last block of the file first; rows highest frequency first.
    ASSERT_EQ(t.blocks.size(), 3u);
    // The content is the whole text after the colon, commas and spaces included, not just the
    // path's name.
    EXPECT_EQ(t.blocks[0].path_content, "PATH-A, the last in the file");
    EXPECT_EQ(t.blocks[0].levels, std::vector<double>{0.0});  // -1 ends the list
    // The levels after -1 are dropped, yet each row must still carry their values: three numbers
    // for "0,-1,20", of which only the first has a level.
    EXPECT_EQ(t.blocks[0].rows[0].values.size(), 3u);         // a value per level written
    EXPECT_EQ(t.blocks[1].path_content, "PATH-B");
    // The text line between the two rows neither ends the block nor counts as a row.
    ASSERT_EQ(t.blocks[1].rows.size(), 2u);
    EXPECT_EQ(t.blocks[1].rows[0].frequency, 1e8);
    EXPECT_EQ(t.blocks[2].levels, (std::vector<double>{-10.0, 0.0, 10.0}));
    EXPECT_EQ(t.blocks[2].line, 8);

    // A block is found by the whole path text at the start of its content,
    // the first of the list: the one standing last in the file.
    EXPECT_EQ(find_block(t.blocks, "PATH-A"), &t.blocks[0]);
    EXPECT_EQ(find_block(t.blocks, "PATH-B"), &t.blocks[1]);
    // The match goes one way: the stored content may run on after the text asked for, but a text
    // longer than the content finds nothing.
    EXPECT_EQ(find_block(t.blocks, "PATH-B, more"), nullptr);
    EXPECT_EQ(find_block(t.blocks, "PATH-C"), nullptr);

    // A header opened by "####" needs a second one to end.
    const SgTableFile h = read("####\nSerial_No X\n####\ndbm_val: 0\nPath_content:P\n1e5 1\n");
    ASSERT_EQ(h.header.size(), 1u);
    ASSERT_EQ(h.blocks.size(), 1u);
    // An Attenuation line without its colon reads as none (0, refused later).
    EXPECT_EQ(read("Attenuation 10\n####\n").header.at(0).attenuation, 0);
}

TEST(SgTable, MalformedTablesAreRefusedWithTheLineAndMessage)
{
    const std::string head = "Serial_No S\nInst_name N\nInst_cal_date D\n####\n";  // lines 1-4
    const struct {
        std::string body;
        int line;
        const char* message;
    } cases[] = {
        {"levels -10,0\n", 5, "SG_TBL-> MISSING DBM POWER LEVELS"},
        {"dbm_val -10,0\n", 5, "SG_TBL-> MISSING DBM POWER LEVELS"},  // no colon
        {"dbm_val: -1,0\n", 5, "SG_TBL-> MISSING DBM POWER LEVELS"},  // no level before the end
        {"dbm_val: -10,x\n", 5, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: -10,,0\n", 5, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: 10,0\n", 5, "SG_TBL-> DBM POWER LEVELS MUST RISE"},
        {"dbm_val: 0,0\n", 5, "SG_TBL-> DBM POWER LEVELS MUST RISE"},
        {"dbm_val: 0,10\nPath_content:P\n1e5x 1 1\n", 7, "SG_TBL HAS WRONG FREQ FORMAT"},
        {"dbm_val: 0,10\nPath_content:P\n1e5 1 abc\n", 7, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: 0,10\nPath_content:P\n1e5 1\n", 7, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: 0,-1,10\nPath_content:P\n1e5 1 1\n", 7, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: 0\nPath_content:P\n1e5 nan\n", 7, "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT"},
        {"dbm_val: 0\nPath_content:P\n1e6 1\n1e5 1\n", 8, "SG_TBL-> FREQUENCIES MUST RISE"},
        {"dbm_val: 0\nPath_content:P\n1e6 1\n1e6 1\n", 8, "SG_TBL-> FREQUENCIES MUST RISE"},
        {"dbm_val: 0\nPath_content:P\n1e6 1\n####\n1e7 1\n", 9, "SG_TBL-> MISSING DBM POWER LEVELS"},
        {"dbm_val: 0\nPath_content:" + std::string(990, 'x') + "\n", 6, "SG_TBL-> LINE LONGER THAN 999 CHARACTERS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        SgTableFile t;
        int line = 0;
        // Start from no error, so the text compared below comes from this case and not from the
        // one before.
        clear_error();
        EXPECT_EQ(read_sg_table_text(head + c.body, &t, &line), -1);
        EXPECT_EQ(line, c.line);
        EXPECT_STREQ(current_error_text(), c.message);
        // No partial table is handed over: in the case with a second "####" the first block was
        // already complete, and it is withheld too.
        EXPECT_TRUE(t.blocks.empty());
        // Refused after its header, a table keeps it to be judged first.
        EXPECT_TRUE(t.header_read);
        EXPECT_EQ(t.header.size(), 3u);
    }
    // Refused inside the header, the header is not there to judge.
    SgTableFile t;
    int line = 0;
    // The second line has 1000 characters, one more than is taken. The serial number read before
    // it is not kept either.
    EXPECT_EQ(read_sg_table_text("Serial_No S\n" + std::string(1000, 'x') + "\n####\n", &t, &line), -1);
    EXPECT_EQ(line, 2);
    EXPECT_FALSE(t.header_read);
    EXPECT_TRUE(t.header.empty());
}

// The line straight after the levels is taken as the path line whatever it holds, so a row
// standing there is used up and lost. The block remains with an empty content, and the rows after
// it are read as usual.
TEST(SgTable, ALineAfterTheLevelsThatIsNoPathIsPassedOver)
{
    const SgTableFile t = read("####\n####\ndbm_val: 0\n1e5 1\n1e6 2\n1e7 3\n");
    ASSERT_EQ(t.blocks.size(), 1u);
    EXPECT_EQ(t.blocks[0].path_content, "");
    ASSERT_EQ(t.blocks[0].rows.size(), 2u);  // the 1e5 row went with it
    // Rows are held from the highest frequency down, so 1e7 is first and 1e6 second.
    EXPECT_EQ(t.blocks[0].rows[1].frequency, 1e6);
    EXPECT_EQ(find_block(t.blocks, "P"), nullptr);
}

TEST(SgTable, CorrectionsInterpolatedBetweenRowsAndLevels)
{
    const SgTableFile t = read(TABLE);
    const SgTableBlock& a = t.blocks[2];  // levels -10, 0, 10; rows 1e5, 1e6, 1e7
    // Four ways to look up the same block: interpolated between levels, the level above taken
    // alone, other words for a missing value, and a factor of 1 below a frequency.
    const SgLookup full{}, step{.step = true}, esg{.short_wording = true}, wt{.unity_below_hz = 1e5};
    // How far 5 MHz lies between the rows 1e6 and 1e7: 4e6 / 9e6 = 0.444, linear in frequency.
    const double t56 = (5e6 - 1e6) / 9e6;
    // The factors at 5 MHz for levels 0 and 10: 1.20 + 0.20 * 0.444 = 1.289, and 1.389 for the
    // upper one.
    const double c_lo = 1.20 + 0.20 * t56, c_hi = 1.30 + 0.20 * t56;  // index 1 and 2 at 5 MHz
    // At 5 MHz and 5 dBm the place between levels 0 and 10 is (1.778 - 1) / (3.162 - 1) = 0.360 in
    // volts, where dB would give 0.5; the factor is 1.289 + 0.360 * 0.100 = 1.325. The highest row
    // only closes the last interval, so its own frequency is refused, while the lowest row's is
    // accepted. A table value of 0.0 means missing: at 5e5 Hz and 5 dBm the upper level needs the
    // 0.0 in row 1e5.
    const struct {
        const char* what;
        SgLookup how;
        double f, a;
        double factor;        // when found
        const char* message;  // when not
    } cases[] = {
        {"level 0 alone", full, 5e5, -10.0, 1.00 + 0.10 * 4e5 / 9e5, ""},
        {"a row's frequency is the lower row", full, 1e6, 0.0, 1.20, ""},
        {"a hair below a level is that level", full, 1e6, -1e-12, 1.20, ""},
        {"between levels, linear in volts", full, 5e6, 5.0,
         c_lo + (volts(5.0) - volts(0.0)) * (c_hi - c_lo) / (volts(10.0) - volts(0.0)), ""},
        {"the highest row is beyond", full, 1e7, 0.0, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ >= 10000000.00"},
        {"below the lowest row", full, 5e4, 0.0, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ < 100000.00"},
        {"above the highest level", full, 5e6, 10.5, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00"},
        {"below the first level", full, 5e6, -11.0, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL < -10.00"},
        {"no signal (0 V) is below the first level", full, 5e6, -HUGE_VAL, 0.0,
         "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL < -10.00"},
        {"a missing value", full, 5e5, 5.0, 0.0,
         "DRIVER ERROR-> SG DOES NOT HAVE COR. VALUE FOR FREQ 500000.00, AMPL 5.00"},
        {"the HP ESG's words for it", esg, 5e5, 5.0, 0.0, "DRIVER ERROR-> NO COR. VALUE FOR FREQ 500000.00, AMPL 5.00"},
        // the RS72's: the level at or above, alone; below the first, the first
        {"step: the level above", step, 5e6, 5.0, c_hi, ""},
        {"step: below the first level", step, 5e6, -20.0, 1.10 + 0.20 * t56, ""},
        {"step: no signal takes the first level", step, 5e6, -HUGE_VAL, 1.10 + 0.20 * t56, ""},
        {"step: above the highest level", step, 5e6, 11.0, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00"},
        // the Wavetek 9100's: nothing to correct below 100 kHz, but the levels still hold
        {"9100: unity below 100 kHz", wt, 5e4, 0.0, 1.0, ""},
        {"9100: levels still checked", wt, 5e4, 12.0, 0.0, "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00"},
        {"9100: corrected from 100 kHz", wt, 1e5, -10.0, 1.00, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_error();
        double factor = 0.0;
        const int rc = sg_correction(a, c.f, c.a, c.how, &factor);
        // An empty message marks a case that must find a factor; otherwise the call must fail with
        // exactly this text.
        if (*c.message) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            ASSERT_EQ(rc, 0) << current_error_text();
            EXPECT_NEAR(factor, c.factor, 1e-12);
        }
    }
}

// Each value is finite and passes the reader, but the step from -1e308 to 1e308 is 2e308, beyond
// what a double holds. The lookup must then fail as for a missing value, not return an infinity or
// a NaN as the factor.
TEST(SgTable, ValuesTooLargeToInterpolateGiveNoFactor)
{
    const SgTableFile t = read("####\n####\ndbm_val: 0,10\nPath_content:P\n1e5 -1e308 1e308\n1e6 1e308 -1e308\n");
    double factor = 0.0;
    EXPECT_EQ(sg_correction(t.blocks.at(0), 5e5, 5.0, SgLookup{}, &factor), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> SG DOES NOT HAVE COR. VALUE FOR FREQ 500000.00, AMPL 5.00");
}

TEST(SgTable, TheCheckOfVrxcheck)
{
    const std::string dir = ::testing::TempDir();
    // A line of 0 goes with a sound table and with a fault that belongs to no single line, such as
    // the missing calibration date; the others name the line at fault. The 7 rows of the first
    // case are 3 + 2 + 2 over its three blocks.
    const struct {
        const char* name;
        std::string text;
        int rc, line;
        const char* message;
    } cases[] = {
        {"sg1.tbl", TABLE, 0, 0,
         "correction table of fl6062 SN-1 (calibrated 01/02/96), attenuation 10, 3 paths, 7 rows"},
        {"sg2.tbl", "Serial_No S\nInst_name N\n####\n", -1, 0, "DRIVER ERROR-> SG INFORMATION IS NOT COMPLETE"},
        {"sg3.tbl", "Serial_No S\nInst_name N\nInst_cal_date D\nAttenuation: 0\n####\n", -1, 4,
         "SG TABLE ERROR-> INVALID ATTENUATION"},
        {"sg4.tbl", "Serial_No S\nInst_name N\nInst_cal_date D\n####\nPath_content:P\n", -1, 5,
         "SG_TBL-> MISSING DBM POWER LEVELS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        // Binary mode writes the text byte for byte, so the line ends, including the one "\r\n" in
        // TABLE, reach the reader unchanged.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        // Start from a value no case expects, so that an expected 0 proves the call has set it.
        int line = -1;
        std::string message;
        EXPECT_EQ(check_sg_table_file(path.c_str(), &line, &message), c.rc);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(message, c.message);
    }
    int line = 0;
    std::string message;
    // A file that cannot be opened gives -1 and a message as well, so a caller can report it like
    // a malformed table.
    EXPECT_EQ(check_sg_table_file((dir + "no-such.tbl").c_str(), &line, &message), -1);
    EXPECT_NE(message.find("COULDN'T OPEN"), std::string::npos) << message;
}

}  // namespace
}  // namespace vrx::test
