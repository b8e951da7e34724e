// The printed hardcopy: what NORMAL and FAIL print, page breaks, printer
// trouble as notices.
#include <algorithm>

#include "core/settings.h"
#include "datalog/log_print.h"
#include "log_fixture.h"
#include "platform/error.h"

namespace vrx::test {
namespace {

// Logs short test sequences on a clock moved by hand and compares the printer text with stored
// fixtures or with pieces given here. run_two_tests makes one fixed sequence, a passing and a
// failing step and then an interrupted test, so the tests that share it differ in their settings
// only. The hardcopy mode is set before logsh, and reset_data_log separates two sequences run
// within one test.
class Hardcopy : public StationFixture {
protected:
    // A failed ASSERT leaves only this helper; the calling test still goes on to its own checks.
    void run_two_tests()
    {
        ASSERT_EQ(logsh(), 0);
        advance_s(29);
        ASSERT_EQ(logth("vert_gain"), 0);
        ASSERT_EQ(Logd("P;12;0.998;V;0.980;V;1.020;V;CH1 50mV/div gain;"), 0);
        ASSERT_EQ(Logd("F;13;1.051;V;0.980;V;1.020;V;CH2 50mV/div gain   ;"), 0);
        advance_s(71);
        (void)record_error("TESTERROR-> LIMIT");
        ASSERT_EQ(logtf(END_ERROR_TEXT), 0);
        advance_s(8);
        ASSERT_EQ(logth("trig_level"), 0);
        ASSERT_EQ(Logd("P;3;12.5;mV;10;mV;15;mV;edge level;"), 0);
        ASSERT_EQ(logtf(END_OPERATOR), 0);  // an interrupted test prints no end line
        ASSERT_EQ(seq_end(END_OPERATOR), 0);
    }
    std::string fixture(const char* name)
    {
        return read_text(std::string(VRX_SOURCE_DIR) + "/tests/datalog/fixtures/" + name);
    }
};

TEST_F(Hardcopy, ModesPrintWhatTheyShould)
{
    const struct {
        const char* mode;
        const char* fixture;
    } cases[] = {{"NORMAL", "hardcopy_normal.txt"}, {"fail", "hardcopy_fail.txt"}};
    for (const auto& c : cases) {
        // Without this, text left from the NORMAL pass could end up in the comparison for the
        // second mode.
        std::filesystem::remove(root_ / "printer.txt");
        reset_data_log();
        // The whole text must match, so each pass starts at the same time: run_two_tests moves the
        // clock 29 + 71 + 8 = 108 s, from 16:49:32 to 16:51:20.
        set_clock(1996, 8, 14, 16, 49, 32);
        ctl().hardcopy = c.mode;
        run_two_tests();
        EXPECT_EQ(printed(), fixture(c.fixture)) << c.mode;
    }
}

TEST_F(Hardcopy, OffAndUnknownModesPrintNothing)
{
    ctl().hardcopy = "OFF";
    run_two_tests();
    EXPECT_FALSE(std::filesystem::exists(root_ / "printer.txt"));

    reset_data_log();
    ctl().hardcopy = "DRAFT";
    run_two_tests();
    EXPECT_FALSE(std::filesystem::exists(root_ / "printer.txt"));
    // An unknown mode also prints nothing, but it leaves a notice, and the logging calls still
    // return 0.
    EXPECT_EQ(last_log_notice(), "Unavailable VEXAHARDCOPY Mode");
}

TEST_F(Hardcopy, PrintsWithLoggingOff)
{
    ctl().log_mode = LOG_OFF;
    ctl().hardcopy = "NORMAL";
    run_two_tests();
    EXPECT_EQ(printed(), fixture("hardcopy_normal.txt"));
    EXPECT_FALSE(std::filesystem::exists(dlf_path()));
}

TEST_F(Hardcopy, NewPageAfterLine58RepeatsTheHeaders)
{
    ctl().hardcopy = "NORMAL";
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("noise"), 0);
    for (int i = 1; i <= 60; ++i)
        ASSERT_EQ(Logd(("P;" + std::to_string(i) + ";1;V;0;V;2;V;step;").c_str()), 0);
    const std::string text = printed();
    // Exactly one form feed: it stands between the pages, and none follows the unfinished second
    // page.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
    const std::string first = text.substr(0, text.find('\f'));
    const std::string second = text.substr(text.find('\f') + 1);
    // 4 lines of sequence header, 3 of test header and 51 steps fill 58.
    auto steps = [](const std::string& page) {
        std::size_t n = 0;
        for (std::size_t at = page.find(" PASS \n"); at != std::string::npos; at = page.find(" PASS \n", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(steps(first), 51u);
    EXPECT_EQ(steps(second), 9u);
    // rfind from position 0 can match only at the start, so the page must begin with the header:
    // three blank lines and the title, 4 lines in all.
    EXPECT_EQ(second.rfind("\n\n\n*** VRX28.PV    SN# B010123", 0), 0u);
    EXPECT_NE(second.find("\n*   noise    "), std::string::npos);
    // The line count starts again with the page: 16 lines, not 58 + 16.
    EXPECT_EQ(page_lines(), 4 + 3 + 9);
}

TEST_F(Hardcopy, PrinterTroubleIsANoticeOnly)
{
    ctl().hardcopy = "NORMAL";
    ::setenv("VRXPRINTER", (root_ / "no-such-dir" / "printer.txt").c_str(), 1);
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("t"), 0);
    EXPECT_EQ(Logd("P;1;1;V;0;V;2;V;step;"), 0);
    EXPECT_EQ(last_log_notice(), "LOG ERROR-> CAN'T WRITE TO PRINTER");
    EXPECT_EQ(logtf(END_PASS), 0);
    EXPECT_NE(dlf().find("TSFTR"), std::string::npos);  // the log does not suffer
}

TEST_F(Hardcopy, ARepeatRecordIsPrintedAsARepeatNotAPass)
{
    ctl().hardcopy = "NORMAL";
    ASSERT_EQ(logsh(), 0);
    ASSERT_EQ(logth("gain"), 0);
    // Both records carry the same fields, so only the R or F in front can make the printed result
    // differ. The value 0.850 lies above the upper limit 0.820.
    ASSERT_EQ(Logi("R;20;0.850;V;0.780;;0.820;;Gain at 100 mV;"), 0);
    ASSERT_EQ(Logd("F;20;0.850;V;0.780;;0.820;;Gain at 100 mV;"), 0);
    EXPECT_NE(printed().find("Gain at 100 mV                     0.850      0.820      0.780    20 REPEAT\n"
                             "Gain at 100 mV                     0.850      0.820      0.780    20 *FAIL*\n"),
              std::string::npos)
        << printed();
}

}  // namespace
}  // namespace vrx::test
