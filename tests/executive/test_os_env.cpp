// The control variables read from the environment, the calibration lines,
// the operator's name and the trace output.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/settings.h"
#include "core/trace.h"
#include "executive/os_env.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/printer.h"
#include "platform/text.h"
#include "ui/keyboard.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// SetUp() and TearDown() clear exactly these names. A variable that a new test sets has to be
// added here, or it reaches later tests, and a value from the developer's own shell could reach
// this one.
const char* const VARIABLES[] = {"VEXASTATION", "VEXALOG",     "VEXATRACE",  "VEXAPRINT",
                                 "VEXALEEP",    "VEXAFAIL",    "VEXAFILES",  "VEXAHARDCOPY",
                                 "VEXACALFAC",  "OPER",        "VEXABARCODE_USERID",
                                 "VRXPRINTER",  "VEXAPRINTER", "VRXTRACEFILE", "VRXDRIVES", "VRXDRIVE"};

// The environment, ctl() and the key queue belong to the whole process, so each test starts and
// ends with all three emptied.
class ControlVariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : VARIABLES)
            unsetenv(v);
        ctl() = ControlVariables{};
        clear_queued_keys();
        // The process id in the name keeps test processes running at the same time out of each
        // other's files, which matters because TearDown() removes the whole directory.
        dir_ = fs::temp_directory_path() / ("vrx-env-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "drives" / "c");
        setenv("VRXDRIVES", (dir_ / "drives").c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* v : VARIABLES)
            unsetenv(v);
        ctl() = ControlVariables{};
        clear_queued_keys();
        fs::remove_all(dir_);
    }
    // VEXAFILES names \files on drive C of a drives directory of our own.
    void use_files_dir()
    {
        // With drive C selected, "\files" means drives/c/files under dir_. A test has to call this
        // before it writes a calibration file, because files_ is empty until then.
        files_ = dir_ / "drives" / "c" / "files";
        fs::create_directories(files_);
        setenv("VRXDRIVES", (dir_ / "drives").c_str(), 1);
        setenv("VRXDRIVE", "C", 1);
        setenv("VEXAFILES", "\\files", 1);
    }
    fs::path dir_, files_;
};

TEST_F(ControlVariablesTest, Defaults)
{
    ASSERT_EQ(read_control_variables(), 0);
    const ControlVariables& c = ctl();
    EXPECT_EQ(c.station, "PC");
    // With VEXALOG unset the run logs normally while the text reads NOT SET, so the text does not
    // tell the mode.
    EXPECT_EQ(c.log_mode, LOG_NORMAL);
    EXPECT_EQ(c.log_text, "NOT SET");
    EXPECT_EQ(c.trace_text, "OFF");
    EXPECT_EQ(c.leep_text, "1");
    EXPECT_EQ(c.fail_action, 0);
    EXPECT_EQ(c.fail_text, "ASK");
    EXPECT_EQ(c.hardcopy, "OFF");
    EXPECT_EQ(c.calfac, "cal_cfg");
}

TEST_F(ControlVariablesTest, FailAction)
{
    // Case does not matter, "restart" and "abort" are two words for action 2, and an unknown or
    // empty value falls back to asking.
    struct Case {
        const char* value;
        int action;
        const char* text;
    } cases[] = {{"restart", 2, "ABORT"}, {"Abort", 2, "ABORT"}, {"continue", 1, "CONTINUE"},
                 {"ask", 0, "ASK"},       {"bogus", 0, "ASK"},   {"", 0, "ASK"}};
    for (const auto& c : cases) {
        // Starts from fresh values, so that a fallback to ASK is not confused with something the
        // previous row left behind.
        ctl() = ControlVariables{};
        setenv("VEXAFAIL", c.value, 1);
        read_environment_variables();
        EXPECT_EQ(ctl().fail_action, c.action) << c.value;
        EXPECT_EQ(ctl().fail_text, c.text) << c.value;
    }
}

TEST_F(ControlVariablesTest, TraceLetters)
{
    // Letters are picked out one by one and unknown ones are skipped: "xol" sets o and l and
    // ignores the x.
    struct Case {
        const char* value;
        bool d, g, l, o;
    } cases[] = {{"gd", true, true, false, false}, {"on", true, true, true, true},
                 {"OFF", false, false, false, false}, {"xol", false, false, true, true},
                 {"gold", true, true, true, true}};
    for (const auto& c : cases) {
        ctl() = ControlVariables{};
        setenv("VEXATRACE", c.value, 1);
        read_environment_variables();
        const ControlVariables& v = ctl();
        EXPECT_EQ(v.trace_d, c.d) << c.value;
        EXPECT_EQ(v.trace_g, c.g) << c.value;
        EXPECT_EQ(v.trace_l, c.l) << c.value;
        EXPECT_EQ(v.trace_o, c.o) << c.value;
    }
    EXPECT_EQ(ctl().trace_text, "GOLD");
}

TEST_F(ControlVariablesTest, LogLeepAndPrint)
{
    // The pause comes from the leading digits, so "5s" gives 5. Without digits, as in "x" or "",
    // it is 1, while an explicit 0 stays 0. The log and leep columns are independent and only
    // share rows.
    struct Case {
        const char* log;
        int mode;
        const char* leep;
        int pause;
    } cases[] = {{"off", LOG_OFF, "x", 1},     {"fail", LOG_FAIL, "0", 0},
                 {"debug", LOG_DEBUG, "5s", 5},
                 {"on", LOG_NORMAL, "4294967297", 2147483647},  // held, not wrapped to 1
                 {"weird", LOG_NORMAL, "", 1}};
    for (const auto& c : cases) {
        ctl() = ControlVariables{};
        setenv("VEXALOG", c.log, 1);
        setenv("VEXALEEP", c.leep, 1);
        read_environment_variables();
        EXPECT_EQ(ctl().log_mode, c.mode) << c.log;
        EXPECT_EQ(trace_pause_seconds(), c.pause) << c.leep;
    }
    // The last row's unknown word logs normally but is still kept, in capitals, for display.
    EXPECT_EQ(ctl().log_text, "WEIRD");
    setenv("VEXAPRINT", "lpt2", 1);
    read_environment_variables();
    EXPECT_EQ(ctl().print_text, "LPT2");
}

TEST_F(ControlVariablesTest, HardcopyNeedsThePrinterOnLine)
{
    setenv("VEXAHARDCOPY", "normal", 1);
    // The directory does not exist, so the printer file cannot be opened there and hardcopy stays
    // OFF although "normal" was asked for.
    setenv("VRXPRINTER", (dir_ / "missing-dir" / "printer").c_str(), 1);
    read_environment_variables();
    EXPECT_EQ(ctl().hardcopy, "OFF");
    EXPECT_STREQ(printer_status(), "UNAVAILABLE");

    setenv("VRXPRINTER", (dir_ / "printer.txt").c_str(), 1);
    // The status follows the variable at once, with no new read of the control variables.
    EXPECT_STREQ(printer_status(), "ON-LINE");
    read_environment_variables();
    EXPECT_EQ(ctl().hardcopy, "NORMAL");

    // The read above left NORMAL, so this goes back to OFF to show that an unknown word does not
    // turn hardcopy on.
    ctl().hardcopy = "OFF";
    setenv("VEXAHARDCOPY", "sometimes", 1);
    read_environment_variables();
    EXPECT_EQ(ctl().hardcopy, "OFF");
}

TEST_F(ControlVariablesTest, CalibrationFileKeepsFourLines)
{
    use_files_dir();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. The carriage return after TWO must not end up in the line, and FIVE and SIX are
    // ignored.
    std::ofstream(files_ / "cal_cfg") << "ONE\nTWO\r\nTHREE\nFOUR\nFIVE\nSIX\n";
    ASSERT_EQ(read_control_variables(), 0);
    const auto& lines = ctl().cal_cfg;
    EXPECT_EQ(lines[0], "ONE");
    EXPECT_EQ(lines[1], "TWO");
    EXPECT_EQ(lines[2], "THREE");
    EXPECT_EQ(lines[3], "FOUR");
}

TEST_F(ControlVariablesTest, CalibrationFileLinesAreWholeOrCut)
{
    use_files_dir();
    setenv("VEXACALFAC", "mycal", 1);
    // A line of 60 characters keeps 49; the last line has no line end and
    // keeps its last character.
    std::ofstream(files_ / "mycal") << std::string(60, 'L') << "\nSECOND\nLAST";
    ASSERT_EQ(read_control_variables(), 0);
    EXPECT_EQ(ctl().cal_cfg[0], std::string(49, 'L'));
    // The 11 characters cut from the first line must not spill over into this one.
    EXPECT_EQ(ctl().cal_cfg[1], "SECOND");
    EXPECT_EQ(ctl().cal_cfg[2], "LAST");
    EXPECT_EQ(ctl().cal_cfg[3], "");
}

TEST_F(ControlVariablesTest, MissingCalibrationFileIsNoError)
{
    use_files_dir();
    setenv("VEXACALFAC", "absent", 1);
    // A missing file must neither fail the read nor leave an error pending for a later caller.
    EXPECT_EQ(read_control_variables(), 0);
    EXPECT_FALSE(error_pending());
}

TEST_F(ControlVariablesTest, OperatorNameRules)
{
    // At most two words are kept, with runs of blanks reduced to one. An empty name means the
    // answer was refused: 50 characters pass and 51 do not, and one bad character refuses the
    // whole answer.
    struct Case {
        std::string answer;
        std::string name;
    } cases[] = {
        {"john q public", "JOHN Q"},
        {"  mary   smith ", "MARY SMITH"},
        {"cher", "CHER"},
        {"joe \"the\" doe", ""},
        {"", ""},
        {"   ", ""},
        {std::string(51, 'a'), ""},
        {std::string(50, 'a'), std::string(50, 'A')},
        {"tab\there", ""},
        {"jos\xC3\xA9 alves", ""},  // a letter outside ASCII: refused, not dropped
        {"ann\x02 b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operator_name_from_answer(c.answer.c_str()), c.name) << c.answer;
}

TEST_F(ControlVariablesTest, AskOperatorNameAsksAgainAfterARefusal)
{
    queue_keys("bad \"quote\"\rjohn q public\r");
    ask_operator_name();
    EXPECT_EQ(ctl().operator_name, "JOHN Q");
    // An empty queue shows that the second answer was read, and read to its end.
    EXPECT_FALSE(keys_queued());

    // A name from the environment is taken as it stands, without the capitals that a typed one
    // gets, and no key is needed.
    setenv("OPER", "Ann Other", 1);
    ask_operator_name();
    EXPECT_EQ(ctl().operator_name, "Ann Other");

    // A name from the environment with a quote is not taken: asked instead.
    setenv("OPER", "A \"B\"", 1);
    queue_keys("c d\r");
    ask_operator_name();
    EXPECT_EQ(ctl().operator_name, "C D");

    // A control character typed in the name refuses it whole.
    unsetenv("OPER");
    // The literal is split because a hex escape takes in every hex digit that follows, and the f
    // would become part of it.
    queue_keys("e\x02" "f g\rh i\r");
    ask_operator_name();
    EXPECT_EQ(ctl().operator_name, "H I");
}

TEST_F(ControlVariablesTest, BadCharacters)
{
    EXPECT_EQ(has_bad_chars("JOHN Q"), 0);
    EXPECT_EQ(has_bad_chars("A\"B"), -1);
    EXPECT_EQ(has_bad_chars("A\nB"), -1);
    EXPECT_EQ(has_bad_chars("\x7f"), -1);
}

TEST_F(ControlVariablesTest, TracesGoToTheTraceFileAndPauseOnTheStationClock)
{
    const fs::path trace = dir_ / "trace.txt";
    setenv("VRXTRACEFILE", trace.c_str(), 1);
    // On a virtual clock the pauses pass without real waiting and can be measured. The previous
    // clock is kept so that it can be put back.
    auto previous = set_station_clock(std::make_unique<VirtualClock>(0));
    set_trace_flags("GD");
    ctl().leep_text = "2";
    const Micros start = station_clock().now_us();
    trace_driver("CntlVar()");
    trace_dut_io("DutWrite()", "*IDN?");
    trace_data_log("logth()");  // L is off: nothing
    // Has to be worked out before the clock is swapped back, since `start` was read from the
    // virtual one.
    const Micros waited = station_clock().now_us() - start;
    set_station_clock(std::move(previous));

    std::ifstream in(trace);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    EXPECT_NE(text.find("DRIVER FUNCTION ->   'CntlVar()'"), std::string::npos) << text;
    EXPECT_NE(text.find("DUT I/O FUNCTION ->   'DutWrite()'"), std::string::npos) << text;
    EXPECT_NE(text.find("*IDN?"), std::string::npos) << text;
    EXPECT_EQ(text.find("logth"), std::string::npos) << text;
    EXPECT_GE(waited, 4'000'000);  // two traces, two seconds each
}

TEST_F(ControlVariablesTest, DisplayScreenLines)
{
    ctl().files = "\\VRX20.ADJ";
    // RESTART is stored as ABORT, and that is the text the screen shows.
    set_fail_action("RESTART");
    const auto lines = control_variable_lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2], "  VEXAFILES : \\VRX20.ADJ");
    // The first 30 characters are the left column, padded up to the "* " that separates it from
    // the right one.
    EXPECT_EQ(lines[6].substr(0, 30), "  VEXAPRINT : NOT SET       * ");
    EXPECT_NE(lines[6].find("* VEXAFAIL : ABORT"), std::string::npos);
    EXPECT_EQ(lines[10], "  ");
}

}  // namespace
}  // namespace vrx
