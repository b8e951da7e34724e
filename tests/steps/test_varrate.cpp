// The variable test rate on its shared list file: sampling, the failure
// that takes a test off the list, and the list's safety against a second
// station and against a kill at any moment.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/error.h"
#include "steps/varfile.h"
#include "steps/varrate.h"
#include "steps_fixture.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// Puts the list for DUT type VRX28 and line PV in a rates directory below the fixture's root, with
// VAR_FILES and VAR_RATE set so that sampling applies once a test has listed "gain". A test writes
// the list, walks steps or calls remove_test, then reads back the list, the step state and the
// other files.
class VarRate : public test::StepsFixture {
protected:
    void SetUp() override
    {
        StepsFixture::SetUp();
        dir_ = root_ / "rates";
        fs::create_directories(dir_ / "vrx28");
        ::setenv("VAR_FILES", dir_.c_str(), 1);
        ::setenv("VAR_RATE", "TRUE", 1);
    }
    fs::path list() const { return dir_ / "vrx28" / "pv.var"; }
    fs::path lock() const { return dir_ / "vrx28" / "pv.loc"; }
    void write_list(const std::string& text) const { test::write_text(list(), text); }
    std::string list_text() const { return test::read_text(list()); }

    // n walks of section "rate" (one step of rate 4): how many ran.
    int measured_of(int walks, double value = 0.5)
    {
        int n = 0;
        // The section has one step, so a walk adds 0 or 1 to the count; at rate 4, 2000 walks give
        // about 500.
        for (int i = 0; i < walks; ++i)
            n += static_cast<int>(walk("rate", [value](int) { return value; }).measured.size());
        return n;
    }

    // The files of the directory besides the list.
    std::set<std::string> others() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_ / "vrx28")) {
            // Only pv.var itself is left out, so a lock or temporary file that outlives an update
            // shows up here.
            if (e.path() != list())
                out.insert(e.path().filename().string());
        }
        return out;
    }

    // A step that fails and takes test `name` off the list, as endstep does.
    int remove_test(const std::string& name)
    {
        // The removed block takes its test name from the current sequence entry, so the name is
        // put in entry 0 and the index set to it.
        run().dut.sequences[0].tests[0].name = name;
        run().current_test_index = 0;
        // No walk runs here, so the directory goes straight into the step state instead of being
        // taken from VAR_FILES.
        step_state().var_files = dir_.string();
        spec = StepSpec{};
        spec.number = 100;
        spec.absolute[1] = 1.0;
        unit_ = "V";
        // The spec keeps a bare pointer to the unit text. It points into the member unit_ because
        // a local string would be gone when the function returns.
        spec.unit = unit_.data();
        current_step().spec = &spec;
        // 2.0 is above the upper limit of 1.0 set in absolute[1], so the step counts as a failure.
        current_step().value = 2.0;
        set_step_text("Sampled");
        return var_rate_update();
    }

    fs::path dir_;
    std::string unit_;
};

TEST_F(VarRate, TheFilesAreNamedInLowerCaseAndNamesFromOutsideAreChecked)
{
    VarRateFiles f;
    ASSERT_TRUE(var_rate_files(dir_.string(), "VRX28", "PV", &f));
    EXPECT_EQ(f.list, list().string());
    EXPECT_EQ(f.lock, lock().string());
    clear_error();
    EXPECT_FALSE(var_rate_files(dir_.string(), "../VRX28", "PV", &f));
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> DUT TYPE (../VRX28) CAN'T BE USED IN A FILE NAME");
}

TEST_F(VarRate, AListedTestRunsOneStepInN)
{
    write_list("# variable rate tests of the VRX28 PV line\ngain   rate 4\n");
    const int n = measured_of(2000);
    // The mean is 2000 / 4 = 500 with a standard deviation of about 19, so bounds 100 away leave
    // chance about five deviations of room.
    EXPECT_GT(n, 400);
    EXPECT_LT(n, 600);
    // The draw itself, over many steps.
    int runs = 0;
    for (int i = 0; i < 40000; ++i)
        runs += var_rate_sample(10);
    // Here the mean is 40000 / 10 = 4000 and the deviation about 60, so the bounds lie ten
    // deviations out.
    EXPECT_GT(runs, 3400);
    EXPECT_LT(runs, 4600);
}

TEST_F(VarRate, EveryStepRunsUnlessAllTheConditionsHold)
{
    write_list("gain   rate 4\n");
    struct Case {
        const char* why;
        std::function<void()> set;
    } cases[] = {
        {"no VAR_RATE", [] { ::unsetenv("VAR_RATE"); }},
        {"VAR_RATE not TRUE", [] { ::setenv("VAR_RATE", "true", 1); }},
        {"no VAR_FILES", [] { ::unsetenv("VAR_FILES"); }},
        {"partial run", [] { run().test_mode = MODE_PARTIAL; }},
        {"serial not of the production form", [] { run().dut_serial = "X012345"; }},
        {"test not listed", [this] { write_list("offs   rate 4\n"); }},
        {"no list file", [this] { fs::remove(list()); }},
    };
    // Every condition is put back before a case breaks one of them, so a case can't pass because
    // of what an earlier one left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ::setenv("VAR_FILES", dir_.c_str(), 1);
        ::setenv("VAR_RATE", "TRUE", 1);
        run().test_mode = MODE_FULL_SEQUENCE;
        run().dut_serial = "B010123";
        write_list("gain   rate 4\n");
        initRunState();  // a new test reads the list afresh
        c.set();
        // With sampling still on at rate 4, all 40 steps would run with a chance of 0.25 to the
        // power 40, so a full count shows that it is off.
        EXPECT_EQ(measured_of(40), 40);
    }
}

TEST_F(VarRate, AFailureTakesTheTestOffTheListAndEveryStepRunsAfterIt)
{
    write_list("offs   rate 4\ngain   rate 4\nlast line\n");
    int walks = 0;
    Walk w;
    // A sampled-out step measures nothing and can't fail, so the walk is repeated until the step
    // runs. A hundred skips in a row at rate 4 have a chance of about 3 in 10^13.
    do {
        w = walk("rate", [](int) { return 2.0; });
        // The failing step does not make the walk itself fail: rc stays 0 although 2.0 is over the
        // limit.
        ASSERT_EQ(w.rc, 0) << current_error_text();
    } while (w.measured.empty() && ++walks < 100);
    ASSERT_EQ(w.measured.size(), 1u);
    // The block takes the place of the "gain" line, and the lines before and after it keep their
    // order.
    EXPECT_EQ(list_text(),
              "offs   rate 4\n"
              "****** Test Removed\n"
              "*   -> gain  08/14/96 164932\n"
              "*   Step = 100 - Sampled\n"
              "*   Low: 0.000  Meas: 2.000  High: 1.000  Units: V\n"
              "*   Test System: STATION4\n"
              "*   Type / Ser. No.: VRX28 / B010123\n"
              "******\n"
              "last line\n");
    EXPECT_EQ(step_state().var_rate_active, 0);
    EXPECT_TRUE(others().empty()) << *others().begin();  // no lock and no temporary file left
    EXPECT_EQ(measured_of(20), 20);
    int line = 0;
    std::string message, summary;
    EXPECT_EQ(check_var_text(list_text(), &line, &message, &summary), 0) << line << ": " << message;
    // The checker takes the first word of a plain line as a test name, so "last line" counts as a
    // listed test called "last".
    EXPECT_EQ(summary, "variable test rate list, 2 tests listed (offs,last), 1 removed");
}

TEST_F(VarRate, TwoStationsUpdatingTheListLoseNoEntry)
{
    std::string text = "# the line's list\n";
    for (int i = 0; i < 200; ++i)
        text += "t" + std::to_string(1000 + i) + "   rate 10\n";
    write_list(text);
    pid_t children[2];
    // Child 0 removes the even entries and child 1 the odd ones, so each test is removed once
    // while both rewrite the same file. An update working from an outdated copy would bring back a
    // line or drop a block of the other.
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            set_station_clock(std::make_unique<RealClock>());
            // Assertions in the child would not reach the parent, so failures are counted and
            // reported by the exit status. lock_warned goes into it too, because an update that
            // misses the lock still returns 0.
            int bad = 0;
            for (int i = c; i < 200; i += 2)
                bad += remove_test("t" + std::to_string(1000 + i)) != 0;
            ::_exit(bad != 0 || step_state().lock_warned ? 1 : 0);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string after = list_text();
    for (int i = 0; i < 200; ++i) {
        const std::string name = "t" + std::to_string(1000 + i);
        // The leading line end ties the match to the start of a line. It works for t1000 too,
        // since the comment line stands before it.
        EXPECT_EQ(after.find("\n" + name + "   rate"), std::string::npos) << name << " is still listed";
        const auto first = after.find("*   -> " + name + "  ");
        EXPECT_NE(first, std::string::npos) << name << " has no block";
        // Searching on from just after the first block shows that no second one was written for
        // the same test.
        EXPECT_EQ(after.find("*   -> " + name + "  ", first + 1), std::string::npos) << name;
    }
    int line = 0;
    std::string message, summary;
    ASSERT_EQ(check_var_text(after, &line, &message, &summary), 0) << line << ": " << message;
    EXPECT_EQ(summary, "variable test rate list, 0 tests listed, 200 removed");
    EXPECT_TRUE(others().empty());
}

TEST_F(VarRate, AStationKilledInAnUpdateLeavesTheOldListOrTheNew)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "t" + std::to_string(1000 + i) + "   rate 10\n";
    for (int i = 0; i < 3000; ++i)
        text += "# filler line " + std::to_string(i) + " so that a rewrite takes a while\n";
    write_list(text);
    // The fixed seed repeats the same series of delays, 0 to 3999 microseconds, though where a
    // kill lands still depends on scheduling.
    std::srand(7);
    // The list is not written afresh between rounds, so each child starts from whatever the last
    // killed one left, and the checks cover the damage of all rounds so far.
    for (int round = 0; round < 25; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            set_station_clock(std::make_unique<RealClock>());
            for (int i = 0; i < 60; ++i)
                (void)remove_test("t" + std::to_string(1000 + i));
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(std::rand() % 4000));
        ::kill(pid, SIGKILL);
        int status = 0;
        // The list is read only after the child has been reaped, so nothing can still be writing
        // it. The status is not checked, since the child may be killed or may finish first.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Whole: every test either listed or in one whole block, never both
        // and never lost; the filler complete.
        const std::string now = list_text();
        int line = 0;
        std::string message, summary;
        ASSERT_EQ(check_var_text(now, &line, &message, &summary), 0) << "round " << round << ", line " << line
                                                                      << ": " << message;
        for (int i = 0; i < 60; ++i) {
            const std::string name = "t" + std::to_string(1000 + i);
            // rfind at position 0 tests for a match at the very start, needed because t1000 is on
            // the first line here with no line end before it.
            const bool listed = now.rfind(name + "   rate", 0) == 0 || now.find("\n" + name + "   rate") != std::string::npos;
            const bool removed = now.find("*   -> " + name + "  ") != std::string::npos;
            // Unequal flags mean exactly one of the two holds: both true would be a duplicate,
            // both false a lost test.
            ASSERT_NE(listed, removed) << name << " in round " << round;
        }
        ASSERT_NE(now.find("# filler line 2999 so that a rewrite takes a while\n"), std::string::npos);
    }
    // A lock the killed station left behind does not stop the next one.
    EXPECT_EQ(remove_test("t1059"), 0);
    EXPECT_EQ(step_state().lock_warned, 0);
    // This holds whether the block was written just now or by a child in an earlier round.
    EXPECT_NE(list_text().find("*   -> t1059  "), std::string::npos);
}

TEST_F(VarRate, ALockHeldByAnotherStationGivesAWarningAndChangesNothing)
{
    write_list("gain   rate 4\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = -1;
        const int got = var_lock(lock().string(), 0, 0, &fd);
        (void)!::write(ready[1], got == 0 ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // The read blocks until the holder has tried the lock, so the parent can't get to it first.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    int fd = -1;
    EXPECT_EQ(var_lock(lock().string(), 2, 10, &fd), 1);  // busy, after a bounded wait
    set_station_clock(std::make_unique<RealClock>());
    const auto start = std::chrono::steady_clock::now();
    // A lock that stays busy is no error to the caller: the update returns 0, and only lock_warned
    // and the unchanged list tell it from a success.
    EXPECT_EQ(remove_test("gain"), 0);
    // The limit is taken on the steady clock, apart from the station clock, so a wait without end
    // shows as a failure in real time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(step_state().lock_warned, 1);
    EXPECT_EQ(list_text(), "gain   rate 4\n");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Once the holder is gone the list is updated.
    step_state().lock_warned = 0;
    // waitpid returned only once the holder was gone, so the same call that was refused above now
    // gets through.
    EXPECT_EQ(remove_test("gain"), 0);
    EXPECT_NE(list_text().find("****** Test Removed"), std::string::npos);
}

TEST_F(VarRate, ALockFileThatCannotBeCreatedWarnsAndTheTestGoesOn)
{
    write_list("gain   rate 4\n");
    fs::create_directories(lock());  // in the way of the lock file
    EXPECT_EQ(remove_test("gain"), 0);
    EXPECT_EQ(step_state().lock_warned, 1);
    EXPECT_EQ(list_text(), "gain   rate 4\n");
}

TEST_F(VarRate, AListOfOddLinesIsKeptByteForByte)
{
    const std::string long_line(5000, 'x');
    // The explicit length keeps the zero byte inside the text, where a plain conversion would
    // stop. The visible text is 12 bytes and 13 takes in the literal's own terminator, so this
    // line also ends in a zero byte.
    const std::string odd = std::string("bin\0ary\x01line", 13);
    write_list(long_line + "\n" + odd + "\ngain   rate 4\nno line end");
    EXPECT_EQ(measured_of(1) <= 1, true);  // reads it without harm
    EXPECT_EQ(remove_test("gain"), 0);
    const std::string after = list_text();
    // The first two lines, 5000 + 1 + 13 + 1 = 5015 bytes with their line ends, must come back
    // unchanged.
    EXPECT_EQ(after.substr(0, long_line.size() + 1 + odd.size() + 1), long_line + "\n" + odd + "\n");
    EXPECT_NE(after.find("****** Test Removed\n*   -> gain  "), std::string::npos);
    // The last line was written without a line end and gets one in the rewrite: 11 characters and
    // the line end make 12.
    EXPECT_EQ(after.substr(after.size() - 12), "no line end\n");
    int line = 0;
    std::string message, summary;
    EXPECT_EQ(check_var_text(after, &line, &message, &summary), -1);  // vrxcheck names the first odd line
    EXPECT_EQ(line, 1);
}

TEST_F(VarRate, TheRemovedBlockShowsTheLimitsOfEveryKind)
{
    struct Case {
        int kind;
        const char* line;
    } cases[] = {
        {1, "*   Low: 0.50  Meas: 2.00  High: 1.00  Units: V"},
        {2, "*   Meas: 2.00  High: 1.00  Units: V"},
        {3, "*   Low: 0.50  Meas: 2.00  Units: V"},
        {4, "*   Meas: FAIL  High: 1.00  Units: V"},
        {5, "*   Low: 0.50  Meas: FAIL  Units: V"},
        {6, "*   Meas: FAIL"},
        {7, "*   Low: 0.50  Meas: FAIL  High: 1.00  Units: V"},
    };
    unit_ = "V";
    spec = StepSpec{};
    spec.number = 7;
    spec.absolute[0] = 0.5;
    spec.absolute[1] = 1.0;
    spec.unit = unit_.data();
    current_step().spec = &spec;
    current_step().value = 2.0;
    current_step().precision = 2;
    set_step_text("a step");
    for (const Case& c : cases) {
        // The kind chooses what the limits line shows: 1 and 7 both limits, 2 and 4 the high one,
        // 3 and 5 the low one, 6 neither. Kinds 4 to 7 print FAIL in place of the value.
        current_step().CMP_DEF = static_cast<std::int16_t>(c.kind);
        std::FILE* f = std::tmpfile();
        ASSERT_EQ(removeTest(f), 0);
        // A stream that has been written must be repositioned before it is read, and the block
        // starts at the beginning.
        std::rewind(f);
        char buf[1024] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buf, n),
                  std::string("****** Test Removed\n*   -> gain  08/14/96 164932\n*   Step = 7 - a step\n") +
                      c.line + "\n*   Test System: STATION4\n*   Type / Ser. No.: VRX28 / B010123\n******\n");
    }
    // Kind 0 has no layout, so removeTest must refuse it with -1 and leave its reason in the error
    // text.
    current_step().CMP_DEF = 0;
    std::FILE* f = std::tmpfile();
    clear_error();
    EXPECT_EQ(removeTest(f), -1);
    std::fclose(f);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> removeTest(): CMP_DEF NOT DEFINED");
}

}  // namespace
}  // namespace vrx
