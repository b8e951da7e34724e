// The access interface on real files: the example's queries return what its
// text says, the step walk picks the running sequence's limits, scopes see
// only their own blocks, and every misuse gets its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "log_fixture.h"
#include "platform/brk.h"
#include "platform/error.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// Drives the control file interface the way a test function does: open a file as VRX24, choose a
// test with CntlBegin or CntlUtil, then read its variables, texts, tables and steps. The open
// file, the current test, section and step, the sequence whose limits apply and the last error
// text are shared by the whole process, so the order of calls within a test matters and the
// fixture resets what it can between tests. Failure is a return of -1 or null, and the text is
// read from current_error_text() straight after. The later tests break the surroundings instead: a
// full disk, a file changed while open, a break during opening and a missing file on the drive.
std::string fixture_path(const char* name)
{
    return std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/" + name;
}

// A control file opened while a test record of the data log is open, so
// that what the interface logs lands in the log.
class CntlInterface : public test::StationFixture {
protected:
    // The base station must be up before the log is opened, and a test record must be open before
    // a control file query logs a label into it.
    void SetUp() override
    {
        StationFixture::SetUp();
        ASSERT_EQ(logsh(), 0);
        ASSERT_EQ(logth("t"), 0);
        // Taken after logsh and logth, so their own records stay out of what logged() returns.
        log_start_ = dlf().size();
        cntl_set_spec_type("PV");
    }
    void TearDown() override
    {
        // The open file and the sequence type outlive the fixture object, so both are put back for
        // the next test.
        cntl_release();
        cntl_set_spec_type("");
        StationFixture::TearDown();
    }
    // Opens a fixture, or a text written to a temporary file.
    int open_fixture(const char* name)
    {
        // The stream is handed over and not closed here. A missing fixture gives a null stream,
        // which the open refuses with -1.
        return cntl_open_stream(std::fopen(fixture_path(name).c_str(), "rb"), name, "VRX24");
    }
    int open_text(const std::string& text)
    {
        // The stream is passed on still positioned behind the text, as there is no rewind here.
        // The system deletes the temporary file when it is closed.
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        return cntl_open_stream(f, "tmp", "VRX24");
    }
    // The labels the interface logged since the test record was opened:
    // "test <label> [<header>]" and "section <label>".
    std::vector<std::string> logged() const
    {
        // Rebuilds a short list from the raw log: a TTSBL line starts a test entry with empty
        // brackets, a following TTSHD line fills them and an ESSBL line adds a section.
        std::vector<std::string> out;
        std::istringstream in(dlf().substr(log_start_));
        // Takes what stands between the first and the last quote of the line, so TTSBL "gain"
        // gives gain.
        auto value = [](const std::string& line) {
            const auto q = line.find('"');
            return line.substr(q + 1, line.rfind('"') - q - 1);
        };
        for (std::string line; std::getline(in, line);) {
            if (line.find("TTSBL \"") != std::string::npos)
                out.push_back("test " + value(line) + " []");
            else if (line.find("TTSHD \"") != std::string::npos && !out.empty())
                out.back().replace(out.back().size() - 1, 0, value(line));
            else if (line.find("ESSBL \"") != std::string::npos)
                out.push_back("section " + value(line));
        }
        return out;
    }

private:
    // Byte offset in the data log where the part a test looks at begins.
    std::size_t log_start_ = 0;
};

TEST_F(CntlInterface, TheExampleSequencesAndTheirTests)
{
    ASSERT_EQ(open_fixture("example.con"), 0) << current_error_text();
    EXPECT_EQ(cntl_revision(), "1.4");
    std::vector<std::string> labels;
    ASSERT_EQ(cntl_sequence_labels(&labels), 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"ADJ", "PV"}));
    std::vector<std::string> names, functions;
    ASSERT_EQ(cntl_sequence_tests("ADJ", &names, &functions), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"gain", "offs"}));
    EXPECT_EQ(functions, (std::vector<std::string>{"vert_gain", "vert_offset"}));
    char** n = nullptr;
    char** f = nullptr;
    // The C form returns the count and two arrays that end in a null pointer. The count leaves the
    // null out: 1 here, with n[1] and f[1] null.
    ASSERT_EQ(get_test("PV", &n, &f), 1);
    EXPECT_STREQ(n[0], "gain");
    EXPECT_STREQ(f[0], "vert_gain");
    EXPECT_EQ(n[1], nullptr);
    EXPECT_EQ(f[1], nullptr);
    EXPECT_EQ(get_test("XY", &n, &f), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> SEQ XY NOT FOUND");
    // Test names are matched with their case, unlike a sequence label, which may be written in
    // lower case in the file.
    EXPECT_TRUE(cntl_has_test("offs"));
    EXPECT_FALSE(cntl_has_test("OFFS"));
}

TEST_F(CntlInterface, TheExampleVariablesTextsAndTable)
{
    ASSERT_EQ(open_fixture("example.con"), 0) << current_error_text();
    ASSERT_EQ(CntlBegin("gain"), 0) << current_error_text();
    EXPECT_EQ(logged(), (std::vector<std::string>{"test gain [Vertical gain]"}));

    VarRecord var{};
    ASSERT_EQ(CntlVar("settle", &var, SCOPE_TEST), 0) << current_error_text();
    EXPECT_DOUBLE_EQ(var.value, 2.0);
    ASSERT_NE(var.unit, nullptr);
    EXPECT_STREQ(var.unit, "s");

    char** lines = nullptr;
    // Returns the number of lines and ends the array with null, while CntlText below returns 0 and
    // gives just the first line.
    ASSERT_EQ(CntlMText("hookup", &lines, SCOPE_TEST), 2);
    EXPECT_STREQ(lines[0], "Connect the generator");
    EXPECT_STREQ(lines[1], "to CH1");
    EXPECT_EQ(lines[2], nullptr);
    char* first = nullptr;
    ASSERT_EQ(CntlText("hookup", &first, SCOPE_TEST), 0);
    EXPECT_STREQ(first, "Connect the generator");

    std::vector<double> values;
    double v = 0;
    // A null pointer ends the table walk. The normal end sets an error text too, so the text alone
    // does not tell an end from a failure.
    for (double* p = CntlTabFirst("volts", &v); p; p = CntlTabNext(&v))
        values.push_back(*p);
    EXPECT_EQ(values, (std::vector<double>{0.01, 0.1, 1.0}));
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> NO MORE TABLE VALUES");

    // a step walk between two table values does not lose the table's place
    values.clear();
    StepSpec spec{};
    for (double* p = CntlTabFirst("volts", &v); p; p = CntlTabNext(&v)) {
        values.push_back(*p);
        ASSERT_EQ(CntlFirstUtil("ch1", &spec), &spec) << current_error_text();
    }
    EXPECT_EQ(values, (std::vector<double>{0.01, 0.1, 1.0}));

    // everything handed out is in the memory list until the test ends
    EXPECT_GT(cntl_mem_count(), 0u);
    // The strings behind var, lines and first belong to the list this call empties, so they are
    // not read after it.
    cntl_free();
    EXPECT_EQ(cntl_mem_count(), 0u);
}

TEST_F(CntlInterface, TheStepWalkTakesTheRunningSequencesLimits)
{
    ASSERT_EQ(open_fixture("example.con"), 0) << current_error_text();
    ASSERT_EQ(CntlUtil("gain"), 0);
    EXPECT_TRUE(logged().empty());  // CntlUtil logs nothing

    StepSpec spec{};
    // The sequence type picks the limits that a step walk fills in; the step itself is found
    // whatever the type is.
    cntl_set_spec_type("PV");
    // Success is the caller's own pointer back, failure is null, hence the comparison with &spec.
    ASSERT_EQ(CntlFirstStep("ch1", &spec), &spec) << current_error_text();
    EXPECT_EQ(logged(), (std::vector<std::string>{"section ch1"}));
    EXPECT_EQ(spec.number, 10);
    EXPECT_STREQ(spec.name, "CH1 gain at 1 V");
    EXPECT_DOUBLE_EQ(spec.absolute[0], 0.98);
    EXPECT_DOUBLE_EQ(spec.absolute[1], 1.02);
    // PV gives step 10 absolute limits only, and limits that are not given read as zero.
    EXPECT_DOUBLE_EQ(spec.tolerance[2], 0.0);
    ASSERT_NE(spec.unit, nullptr);
    EXPECT_STREQ(spec.unit, "V");
    // The advertised limits come in a record of their own beside the running sequence's limits,
    // and the pointer is null for a step that has none.
    ASSERT_NE(spec.advertised, nullptr);
    EXPECT_DOUBLE_EQ(spec.advertised->tolerance[0], 0.02);
    EXPECT_DOUBLE_EQ(spec.advertised->tolerance[1], 0.02);
    EXPECT_DOUBLE_EQ(spec.advertised->tolerance[2], 1.0);
    EXPECT_EQ(spec.advertised->unit, nullptr);

    ASSERT_EQ(CntlNextStep(&spec), &spec) << current_error_text();
    EXPECT_EQ(spec.number, 20);
    EXPECT_STREQ(spec.name, "CH1 gain at 0.1 V");
    // The same spec is filled again for step 20, so the unit and the advertised pointer of step 10
    // must be cleared and not left standing.
    EXPECT_EQ(spec.unit, nullptr);  // no limits for PV
    EXPECT_EQ(spec.advertised, nullptr);
    EXPECT_EQ(CntlNextStep(&spec), nullptr);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> NO MORE STEP");

    // Step 10 is read once for each type into the same spec, so a value left over from the row
    // before would show: the 0.01 of ADJ has to be zero again for PV. XY and pv have no limits in
    // the file, yet the step is still returned, with a null unit.
    const struct {
        const char* spec_type;
        double tolerance[3];
        double absolute[2];
        const char* unit;
    } cases[] = {
        {"ADJ", {0.01, 0.01, 1.0}, {0, 0}, "V"},
        {"PV", {0, 0, 0}, {0.98, 1.02}, "V"},
        {"XY", {0, 0, 0}, {0, 0}, nullptr},
        {"pv", {0, 0, 0}, {0, 0}, nullptr},  // labels are matched exactly
    };
    for (const auto& c : cases) {
        cntl_set_spec_type(c.spec_type);
        ASSERT_EQ(CntlFirstUtil("ch1", &spec), &spec) << c.spec_type;
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(spec.tolerance[i], c.tolerance[i]) << c.spec_type << i;
        for (int i = 0; i < 2; ++i)
            EXPECT_DOUBLE_EQ(spec.absolute[i], c.absolute[i]) << c.spec_type << i;
        if (c.unit) {
            ASSERT_NE(spec.unit, nullptr) << c.spec_type;
            EXPECT_STREQ(spec.unit, c.unit);
        } else {
            EXPECT_EQ(spec.unit, nullptr) << c.spec_type;
        }
        EXPECT_NE(spec.advertised, nullptr);  // ADV is read whatever runs
    }
    // The one entry is the section logged by CntlFirstStep earlier; CntlNextStep added none.
    EXPECT_EQ(logged().size(), 1u);  // CntlFirstUtil logs nothing
}

TEST_F(CntlInterface, ShortFormsReadLikeTheFullKeywords)
{
    ASSERT_EQ(open_fixture("short_forms.con"), 0) << current_error_text();
    EXPECT_EQ(cntl_revision(), "2.3");
    ASSERT_EQ(CntlUtil("gain"), 0);
    StepSpec spec{};
    cntl_set_spec_type("PV");
    ASSERT_EQ(CntlFirstUtil("ch1", &spec), &spec) << current_error_text();
    EXPECT_STREQ(spec.name, "short");
    // The first two values differ, so swapping them while reading the short form would be noticed.
    // The pointer pair copies the array for a comparison in one go.
    EXPECT_EQ((std::vector<double>(spec.tolerance, spec.tolerance + 3)),
              (std::vector<double>{0.01, 0.02, 1.0}));
    EXPECT_EQ((std::vector<double>(spec.absolute, spec.absolute + 2)),
              (std::vector<double>{0.9, 1.1}));
    EXPECT_STREQ(spec.unit, "V");
    cntl_set_spec_type("ADJ");
    ASSERT_EQ(CntlFirstUtil("ch1", &spec), &spec);
    EXPECT_DOUBLE_EQ(spec.tolerance[0], 0.1);
    // Empty and not null: limits for ADJ were found, as the 0.1 above shows, but they carry no
    // unit.
    EXPECT_STREQ(spec.unit, "");
}

// The name gainv appears three times with different values, 1 in the test, 0.25 in section a and 9
// in the other test, so a wrong scope gives a wrong number. deep and STEP_INFO exist only inside
// step 10, and section empty has a variable but no step.
constexpr const char* SCOPES = R"(control (
  sequence = adj ( scopes = scope_test )
  test = scopes (
    variable = gainv ( value 1 )
    section = a (
      variable = gainv ( unit "V" value 2.5e-1 )
      step = 10 (
        name "ten"
        variable = deep ( value 3 )
        text = STEP_INFO ( "1" "2" "0" )
        spectype = PV ( absolute 1, 2 )
      )
      text = between ( "breaks the walk" )
      step = 20 ( name "twenty" )
    )
    section = empty ( variable = v ( value 0 ) )
  )
  test = other ( variable = gainv ( value 9 ) )
)
)";

TEST_F(CntlInterface, ScopesSeeOnlyTheirOwnBlocks)
{
    ASSERT_EQ(open_text(SCOPES), 0) << current_error_text();
    ASSERT_EQ(CntlUtil("scopes"), 0);
    VarRecord var{};
    // Choosing a test sets no section and no step; those exist only once a step walk has begun.
    EXPECT_EQ(CntlVar("gainv", &var, SCOPE_SECTION), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> NO CURRENT SECTION BLOCK");
    EXPECT_EQ(CntlVar("gainv", &var, SCOPE_STEP), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> NO CURRENT STEP BLOCK");
    // 3 is none of the three scopes and is refused before a name is looked up.
    EXPECT_EQ(CntlVar("gainv", &var, 3), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> INVALID VARIABLE TYPE PASSED");

    StepSpec spec{};
    // Only the part before the bar is looked up, since the file has just a section a. The part
    // after it goes into the logged label, with the bar turned into a dash.
    ASSERT_EQ(CntlFirstStep("a|2", &spec), &spec) << current_error_text();
    EXPECT_EQ(logged(), (std::vector<std::string>{"section a-2"}));
    EXPECT_EQ(spec.number, 10);
    EXPECT_STREQ(spec.unit, "");  // a PV block without a unit still is a spec

    // A lookup goes neither inwards nor outwards: deep is not found from the section around its
    // step, and gainv is not found from the step although the section and the test both have it.
    // The section's 2.5e-1 reads as 0.25.
    const struct {
        const char* label;
        std::int16_t scope;
        int result;
        double value;
    } cases[] = {
        {"gainv", SCOPE_TEST, 0, 1.0},
        {"gainv", SCOPE_SECTION, 0, 0.25},
        {"deep", SCOPE_SECTION, -1, 0},  // only inside the step
        {"deep", SCOPE_STEP, 0, 3.0},
        {"deep", SCOPE_TEST, -1, 0},
        {"gainv", SCOPE_STEP, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CntlVar(c.label, &var, c.scope), c.result) << c.label << c.scope;
        if (c.result == 0) {
            EXPECT_DOUBLE_EQ(var.value, c.value) << c.label << c.scope;
        } else {
            // The message names the variable but not the scope, so one text fits the failing rows.
            EXPECT_EQ(std::string(current_error_text()),
                      std::string("CONTROL ERROR-> CntlVar VARIABLE '") + c.label + "' NOT FOUND");
        }
    }
    char** info = nullptr;
    EXPECT_EQ(CntlMText("STEP_INFO", &info, SCOPE_STEP), 3);
    EXPECT_EQ(CntlMText("STEP_INFO", &info, SCOPE_SECTION), -1);
    EXPECT_STREQ(current_error_text(),
                 "CONTROL ERROR-> TEXT BLOCK STEP_INFO NOT FOUND, CntlMText() FAILED");

    // a text block between steps 10 and 20 ends the walk
    EXPECT_EQ(CntlNextStep(&spec), nullptr);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> NO MORE STEP");

    // A section without steps and a section that does not exist are told apart by their messages.
    EXPECT_EQ(CntlFirstStep("empty", &spec), nullptr);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> CAN NOT FIND STEP BLOCK");
    EXPECT_EQ(CntlFirstStep("none", &spec), nullptr);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> CAN NOT FIND SECTION BLOCK");

    // a lower-case sequence is offered in upper case and found again
    std::vector<std::string> labels, names, functions;
    ASSERT_EQ(cntl_sequence_labels(&labels), 1);
    EXPECT_EQ(labels[0], "ADJ");
    // The upper-case label just offered must work as the key for the lower-case adj in the file.
    EXPECT_EQ(cntl_sequence_tests("ADJ", &names, &functions), 1);
}

TEST_F(CntlInterface, MisuseGetsItsMessage)
{
    // nothing open yet
    VarRecord var{};
    StepSpec spec{};
    double v = 0;
    // These calls run with no file open. The messages still name VRX24.CON, a name that comes from
    // the third argument of the open.
    const struct {
        std::function<bool()> call;
        const char* message;
    } closed[] = {
        {[] { return CntlBegin("gain") == -1; }, "CONTROL ERROR-> CONTROL FILE 'VRX24.CON' NOT FOUND"},
        {[&] { return CntlFirstStep("ch1", &spec) == nullptr; },
         "CONTROL ERROR-> CONTROL FILE 'VRX24.CON' NOT OPENED"},
        {[&] { return CntlTabNext(&v) == nullptr; },
         "CONTROL ERROR-> ROUTINE CntlTabFirst() MUST BE CALLED"},
        {[] { return get_proc(nullptr) == -1; }, "CONTROL ERROR-> NO SEQUENCE SECTION"},
    };
    // A valid file is opened first, so the failed open after it also shows that the earlier file
    // does not stay in use.
    ASSERT_EQ(open_text("control ( )"), 0);
    ASSERT_EQ(cntl_open_stream(nullptr, "gone", "VRX24"), -1);
    for (const auto& c : closed) {
        EXPECT_TRUE(c.call()) << c.message;
        EXPECT_STREQ(current_error_text(), c.message);
    }

    ASSERT_EQ(open_fixture("example.con"), 0);
    // The rows run in order and build on each other. CntlVar fails as no test is chosen yet, GAIN
    // does not match gain, and then CntlUtil succeeds, which the table, step and text rows after
    // it need. A null message marks that one success.
    const struct {
        std::function<bool()> call;
        const char* message;
    } open[] = {
        {[&] { return CntlVar("settle", &var, SCOPE_TEST) == -1; },
         "CONTROL ERROR-> ROUTINE CntlBegin() MUST BE CALLED"},
        {[] { return CntlBegin("GAIN") == -1; }, "CONTROL ERROR-> TEST 'GAIN' NOT FOUND"},
        {[] { return CntlUtil("gain") == 0; }, nullptr},
        {[&] { return CntlTabNext(&v) == nullptr; },
         "CONTROL ERROR-> ROUTINE CntlTabFirst() MUST BE CALLED"},
        {[&] { return CntlTabFirst("amps", &v) == nullptr; }, "CONTROL ERROR-> TABLE 'amps' NOT FOUND"},
        {[&] { return CntlNextStep(&spec) == nullptr; }, "CONTROL ERROR-> NO MORE STEP"},
        {[] {
             char* t;
             return CntlText("nope", &t, SCOPE_TEST) == -1;
         },
         "CONTROL ERROR-> TEXT BLOCK nope NOT FOUND, CntlText() FAILED"},
    };
    // The error text is compared only for a failing row, since a call that succeeds is not
    // expected to set one.
    for (const auto& c : open) {
        EXPECT_TRUE(c.call()) << (c.message ? c.message : "ok");
        if (c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }

    // a failing data log fails the step walk: the disk takes no more
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, whose default action ends the process. Ignoring
    // it first turns the write into an ordinary error.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    // The limit is the log's present size, so the next byte appended is refused. Only the soft
    // limit is lowered, which lets the process raise it again afterwards.
    full.rlim_cur = dlf().size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // The result is kept and checked later, because the limit holds for the whole process and
    // would also hit test output sent to a file.
    const StepSpec* walked = CntlFirstStep("ch1", &spec);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored only after the limit is back up, so no write can meet the default action in
    // between.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(walked, nullptr);
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
}

TEST_F(CntlInterface, AFileThatFailsItsCheckIsNeverUsed)
{
    ASSERT_EQ(open_fixture("example.con"), 0);
    // The failed open does not fall back to example.con: the checks below find no file, no
    // revision and no test gain, all of which the first open had provided.
    ASSERT_EQ(open_fixture("bad_step.con"), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (3) -  EXPECTED AN INTEGER LABEL");
    EXPECT_FALSE(cntl_is_open());
    EXPECT_EQ(cntl_revision(), "");
    EXPECT_FALSE(cntl_has_test("gain"));
    EXPECT_EQ(CntlBegin("x"), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> CONTROL FILE 'VRX24.CON' NOT FOUND");
}

TEST_F(CntlInterface, AFileChangedAfterItsCheckIsClosed)
{
    // Beyond the stream's buffer, so the query really reads the file again.
    std::string text = "control (\n  test = gain ( variable = v ( value 1 ) )\n";
    while (text.size() < 300000)
        text += "  # padding, so the test block is far from the end of the file\n";
    text += ")\n";
    const std::string path = ::testing::TempDir() + "vrxctl_changed.con";
    {
        // The inner block closes the stream, so the whole text is on disk before it is opened for
        // reading.
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    ASSERT_EQ(cntl_open_stream(std::fopen(path.c_str(), "rb"), path, "VRX24"), 0);
    ASSERT_EQ(CntlUtil("gain"), 0);
    {
        // Opening for both reading and writing keeps the contents; output alone would cut the file
        // to nothing.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        // The first gain in the text is the test's label. Four letters replace four, so the file's
        // length and the offsets in it stay the same.
        f.seekp(static_cast<std::streamoff>(text.find("gain")));
        f << "lost";
    }
    VarRecord var{};
    // The query that notices the change closes the file, so the same query afterwards gets the
    // plain message that nothing is open.
    EXPECT_EQ(CntlVar("v", &var, SCOPE_TEST), -1);
    EXPECT_STREQ(current_error_text(),
                 "CONTROL ERROR-> CONTROL FILE 'VRX24.CON' CHANGED SINCE ITS CHECK");
    EXPECT_FALSE(cntl_is_open());
    EXPECT_EQ(CntlVar("v", &var, SCOPE_TEST), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> CONTROL FILE 'VRX24.CON' NOT OPENED");
    std::remove(path.c_str());
}

// Counts the entries of /proc/self/fd. The directory being read has a descriptor of its own in
// there, which adds the same to both counts, so only their difference means something.
std::size_t open_descriptors()
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST_F(CntlInterface, ABreakWhileOpeningClosesTheFile)
{
    // The trace pause is a poll point: with the monitor trace on, a pending
    // break is thrown at the first traced call of the opening.
    const std::string trace = ::testing::TempDir() + "vrxctl_break_trace.txt";
    ::setenv("VRXTRACEFILE", trace.c_str(), 1);
    ctl().trace_o = true;
    // No pause while the trace file is being opened; the pause is switched on only for the call
    // under test.
    ctl().leep_text = "0";
    (void)init_cntlfile();  // the trace file is open from here on
    // Counted after the trace file is open, or its descriptor would look like one left behind by
    // the opening.
    const std::size_t before = open_descriptors();
    ctl().leep_text = "1";
    // Breaks are accepted and one is requested before the call, so it is already pending when the
    // first pause polls for it.
    accept_breaks(true);
    request_break(BreakCause::interrupt_key);
    // The argument is evaluated first, so the stream is open by the time the break is thrown. The
    // caller keeps no pointer to it, which leaves the closing to the interface.
    EXPECT_THROW((void)cntl_open_stream(std::fopen(fixture_path("example.con").c_str(), "rb"),
                                        "example.con", "VRX24"),
                 BreakSignal);
    // Breaks, the trace switch and the environment variable belong to the process and would
    // otherwise reach later tests.
    accept_breaks(false);
    clear_break();
    ctl().trace_o = false;
    ::unsetenv("VRXTRACEFILE");
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(cntl_is_open());
    std::remove(trace.c_str());
}

TEST_F(CntlInterface, OpeningThroughTheSystemFiles)
{
    // Stands in for the drives: VRXDRIVES names this directory, and its subdirectory c serves as
    // drive C.
    const fs::path root = fs::temp_directory_path() / ("vrxctl" + std::to_string(::getpid()));
    fs::create_directories(root / "c" / "vorevud" / "control");
    // The copy gets a lower-case name on purpose, while the interface looks for VRX24.CON.
    fs::copy_file(fixture_path("example.con"), root / "c" / "vorevud" / "control" / "vrx24.con");
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::setenv("VRXDRIVE", "C", 1);

    // The good name comes first, so the VRX28 row also shows that a failed open leaves the earlier
    // file closed. The name .. is refused as a name, with a message of its own, and not reported
    // as a missing file.
    const struct {
        const char* dut;
        int result;
        const char* message;
    } cases[] = {
        {"VRX24", 0, nullptr},  // found without regard to case
        {"VRX28", -1, "CONTROL ERROR-> UNABLE TO OPEN CONTROL FILE '\\vorevud\\control\\VRX28.CON'"},
        {"..", -1, "VEXA ERROR-> DUT NAME (..) CAN'T BE USED IN A FILE NAME"},
    };
    for (const auto& c : cases) {
        run().dut.name = c.dut;
        EXPECT_EQ(open_cntlfile(), c.result) << c.dut;
        EXPECT_EQ(cntl_is_open(), c.result == 0);
        if (c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }
    run().dut.name = "VRX24";
    // The last row left nothing open, so the file is opened once more for the queries below.
    ASSERT_EQ(open_cntlfile(), 0);
    EXPECT_NE(cntl_path().find("VRX24.CON"), std::string::npos) << cntl_path();
    ASSERT_EQ(CntlBegin("offs"), 0);
    StepSpec spec{};
    ASSERT_NE(CntlFirstStep("all", &spec), nullptr);
    EXPECT_STREQ(spec.name, "offset");

    // The unit's name is shared state like the two variables, so it is cleared for the tests that
    // follow.
    run().dut.name.clear();
    ::unsetenv("VRXDRIVES");
    ::unsetenv("VRXDRIVE");
    fs::remove_all(root);
}

}  // namespace
}  // namespace vrx
