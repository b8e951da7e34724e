// The serial-number entry against the simulated VRX24's own serial number
// (the shipped GET_SN section), and the rules of serial numbers.
#include "proc_fixture.h"

#include "procedures/getsn.h"

namespace vrx::test {
namespace {

// Types keys ahead, runs getsn() on the simulated DUT, then compares the serial number the run
// kept, the standard_serial() flag and the number the DUT holds. The fixture blanks the run's
// number first, so a value found afterwards comes from getsn(). Keys must be queued before the
// call, which reads them as its answers. The SerialRules tests call the parsing and format
// functions directly, with no DUT.
class SerialNumber : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        use_sequence("ADJ");
        run().dut_serial.clear();
    }
};

TEST_F(SerialNumber, TheOperatorsNumberIsReconciledWithTheDuts)
{
    // Each \r ends one answer: a bare one agrees, 2 declines. In "C020456\r\r2\r" the number is
    // typed, confirmed, then withheld from the DUT.
    struct Case {
        const char* keys;
        const char* kept;       // the run's serial number
        // Not a matter of form alone: C020456 gives 1 once the DUT takes it, 0 when it does not.
        int standard;
        const char* dut_after;  // what the DUT holds afterwards
    } cases[] = {
        // The DUT's own number: no question.
        {"B010123\r", "B010123", 1, "B010123"},
        {"b010123\r", "b010123", 0, "B010123"},
        // Another number: confirmed (upper-cased), then the DUT is given it...
        {"c020456\r\r\r", "C020456", 1, "C020456"},
        // ... or not: the number is kept, flagged non-standard.
        {"C020456\r\r2\r", "C020456", 0, "B010123"},
        // A typing error put right on the way: the confirmed number counts.
        {"B01O123\r2\rB010123\r\r", "B010123", 1, "B010123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh station for each row: the third leaves C020456 in the DUT, while the fourth
        // expects B010123 there.
        TearDown();
        SetUp();
        start_dut();
        clear_queued_keys();
        queue_keys(c.keys);
        ASSERT_EQ(getsn(), 0) << current_error_text();
        EXPECT_EQ(run().dut_serial, c.kept);
        EXPECT_EQ(standard_serial(), c.standard);
        EXPECT_EQ(dut()->serial(), c.dut_after);
        EXPECT_EQ(sent("HEADER OFF;SERIAL?"), 1);
        // The DUT is written only when its number changes; otherwise even its own number must not
        // be sent back.
        EXPECT_EQ(sent(std::string("SERIAL ") + c.dut_after), std::string(c.dut_after) != "B010123" ? 1 : 0);
        // A leftover key would mean that a question expected by the row was not asked.
        EXPECT_FALSE(keys_queued());
    }
}

TEST_F(SerialNumber, WithoutAGetSnSectionTheNumberIsConfirmedAndJudgedByItsForm)
{
    std::string control = shipped_file("VRX24.CON");
    // Both markers are comment lines in the shipped control file, so rewording them there breaks
    // this cut.
    const auto from = control.find("  # The DUT's own serial number");
    const auto to = control.find("  # The calibration status words");
    ASSERT_NE(from, std::string::npos);
    control.erase(from, to - from);
    open_control(control);
    use_sequence("ADJ");
    start_dut();
    struct Case {
        const char* keys;
        const char* kept;
        int standard;
    } cases[] = {
        {"B010124\r\r", "B010124", 1},
        {"A12\r\r\r", "A12", 0},  // non-standard: a warning the operator acknowledges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        clear_queued_keys();
        queue_keys(c.keys);
        ASSERT_EQ(getsn(), 0) << current_error_text();
        EXPECT_EQ(run().dut_serial, c.kept);
        EXPECT_EQ(standard_serial(), c.standard);
    }
    // One DUT serves both rows, so this count covers both.
    EXPECT_EQ(sent("HEADER OFF;SERIAL?"), 0);
}

TEST_F(SerialNumber, TmodeMAndNoSnTakeNoNumber)
{
    start_dut();
    ::setenv("TMODE", "adm", 1);
    ASSERT_EQ(getsn(), 0);
    EXPECT_EQ(run().dut_serial, "NA");
    EXPECT_EQ(standard_serial(), 0);
    ::unsetenv("TMODE");
    ::setenv("NO_SN", "", 1);
    ASSERT_EQ(getsn(), 0);
    EXPECT_EQ(run().dut_serial, "NA");
    // Both settings keep "NA", but the flag differs: 0 under TMODE, 1 here, although "NA" fails
    // the form check.
    EXPECT_EQ(standard_serial(), 1);
    ::unsetenv("NO_SN");
    EXPECT_EQ(sent("HEADER OFF;SERIAL?"), 0);
}

TEST(SerialRules, TheDutsNumberIsALetterAndSixDigits)
{
    struct Case {
        const char* reply;
        // Positions count from 0 and include both ends: in the quoted reply the quote is 0, B is 1
        // and the last digit 7. Short numbers are zero-padded, so B12 becomes B000012.
        double first, last;
        const char* serial;
    } cases[] = {
        {"\"B010123\"\n", 1, 7, "B010123"},
        {"\"B12\"\n", 1, 3, "B000012"},
        {"\"B12\"\n", 1, 40, "B000012"},   // a last position past the reply takes it to its end
        {"\"B\"\n", 1, 7, "UNKNOWN"},
        {"\"B010123\"\n", 20, 30, "UNKNOWN"},
        {"\"B010123\"\n", -1, 7, "UNKNOWN"},
        {"", 0, 7, "UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dut_serial_from_reply(c.reply, c.first, c.last), c.serial) << c.reply;
}

TEST(SerialRules, StandardForm)
{
    struct Case {
        const char* serial;
        bool standard;
    };
    // Seven characters: an accepted capital first (A is refused), a freer second such as X or a
    // hyphen, then five digits.
    const Case cases[] = {
        {"B010123", true},  {"BX12345", true},  {"C-00001", true},  {"H999999", true},
        {"J000000", true},  {"A010123", false}, {"b010123", false}, {"B0101234", false},
        {"B01012", false},  {"B01012X", false}, {"", false},        {"NA", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkSerialFormat(c.serial), c.standard) << c.serial;
}

TEST(SerialRules, OnlyPlainShortNamesAreKept)
{
    struct Case {
        const char* serial;
        bool kept;
    };
    // Nine characters at most; a single dot may stand inside, but not first or doubled. The \x02
    // literal is split because the following B0101 would otherwise be read as more hex digits.
    const Case cases[] = {
        {"B010123", true}, {"X", true},        {"123456789", true}, {"1234567890", false},
        {"", false},       {"B01/0123", false}, {"..", false},      {"C:1", false},
        {"B0 123", false}, {"a\\b", false},     {"q\"x", false},     {"a'b", false},
        {"a..b", false},   {".", false},        {".b01", false},     {"B.0-1_2", true},
        {"B01\x02" "B0101", false},  {"B\xC3\xA9", false},  {"B01\t23", false},  {"B01\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serial_number_problem(c.serial) == nullptr, c.kept) << c.serial;
}

}  // namespace
}  // namespace vrx::test
