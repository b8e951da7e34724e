// The procedure runner on scripted test procedures: looping criteria, test
// status, the revision rule and the sequence result.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "datalog/datalog.h"
#include "doubles.h"
#include "executive/exec_state.h"
#include "executive/os_run_proc.h"
#include "platform/error.h"
#include "ui/keyboard.h"

using namespace vrx;

namespace {

// What each scripted test does on each call: its result, and whether it logs
// its revision first.
struct Script {
    // Needs at least one value: on an empty vector size() - 1 wraps to the largest size_t, and
    // scripted would read past the end.
    std::vector<int> results;  // by call; the last repeats
    bool logs_revision = true;
    int calls = 0;
};
std::array<Script, 4> scripts;
std::vector<int> order;  // test index of each call, in call order

// Plays script I. The call count is clamped to the last result, so with {0, -1, 0} the first three
// calls return 0, -1 and 0, and a fourth would return 0 again.
template <int I>
int scripted()
{
    Script& s = scripts[I];
    order.push_back(I);
    if (s.logs_revision)
        (void)data_header("$Revision: 1.1 $");
    const int rc = s.results[std::min<std::size_t>(s.calls, s.results.size() - 1)];
    ++s.calls;
    return rc;
}
constexpr Procedure scripted_procs[] = {scripted<0>, scripted<1>, scripted<2>, scripted<3>};

// The test functions of the first four Funclist rows run the scripts.
int run_script(const char* name)
{
    for (int i = 0; i < 4; ++i) {
        if (std::string_view(name) == Funclist[i].name)
            return scripted_procs[i]();
    }
    return 0;
}

struct RunProcTest : ::testing::Test {
    void SetUp() override
    {
        reset_doubles();
        doubles().procedure = run_script;
        ctl().log_mode = LOG_OFF;
        clear_error();
        order.clear();
        run().dut = DutRecord{"VRX24", {}};
        SequenceRecord seq{"PV", "VRX24.PV", "1.1", {}};
        // Binding adds to this map (the selection tests find 26 entries after binding 26 tests),
        // so the rows of an earlier case have to go before the four lookups below.
        clear_func_index_map();
        for (int i = 0; i < 4; ++i) {
            scripts[static_cast<std::size_t>(i)] = Script{{0}};
            TestEntry t{"test" + std::to_string(i + 1), nullptr};
            ASSERT_EQ(lookup_function(i, Funclist[i].name, &t.procedure), 0);
            seq.tests.push_back(t);
        }
        run().dut.sequences.push_back(seq);
        run().current_sequence = 0;
        // These are test numbers counted from 1, while order, test_status and current_test_index
        // count from 0: entry 3 is the test with index 2.
        exec().run_list = {1, 2, 3, 4};
        exec().run_cursor = 0;
        exec().test_status.assign(4, 1);
        // The fields are the loop count, the result to act on (-1 a failure, 0 a pass) and the
        // action (0 ask, 1 continue, 2 abort). Here: one pass that failures do not stop.
        exec().looping_criteria = LoopingCriteria{1, -1, 1};
        exec().loop_counter = 1;
    }
    void TearDown() override
    {
        reset_doubles();
        run().dut = DutRecord{};
        run().current_sequence = -1;
    }
    void loop(std::int16_t count, std::int16_t stop_on, std::int16_t action)
    {
        exec().looping_criteria = LoopingCriteria{count, stop_on, action};
        exec().loop_counter = count;
    }
};

}  // namespace

// The whole run list is repeated, not each test three times in a row. Script 1 fails on its second
// call, yet tests 2 and 3 still follow in that pass because the action is continue.
TEST_F(RunProcTest, LoopCountThreeWithContinueRunsEveryTestThreeTimes)
{
    loop(3, -1, 1);
    scripts[1].results = {0, -1, 0};  // fails in the second pass only
    int stop = -1;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    // A status once 0 is never raised back to 1.
    EXPECT_EQ(exec().test_status, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(sequence_result(), END_FAIL);
    EXPECT_EQ(exec().loop_counter, 0);
}

// Script 2 returns 0 but does not call data_header, and that alone turns its status to 0. run_proc
// still returns 0, since a failed test is not a failure of the runner.
TEST_F(RunProcTest, ATestThatLogsNoRevisionIsFailedEvenWhenItPassed)
{
    scripts[2].logs_revision = false;
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(exec().test_status, (std::vector<std::uint8_t>{1, 1, 0, 1}));
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> NO TEST REVISION NUMBER");
}

// Tests 2 and 3 are not called, so their status keeps its initial 1. The cursor ends up past the
// list and the counter at 0, although five passes were asked for.
TEST_F(RunProcTest, AbortActionStopsAtTheFirstFailure)
{
    loop(5, -1, 2);
    scripts[1].results = {-1};
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(exec().test_status, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    EXPECT_TRUE(exec().run_cursor_done());
    EXPECT_EQ(exec().loop_counter, 0);
}

TEST_F(RunProcTest, StopOnPassWithAbortEndsAfterTheFirstPass)
{
    loop(1, 0, 2);
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(order, (std::vector<int>{0}));
}

// Action 0 puts the choice to the operator. A re-run calls the same test again before the cursor
// moves on, hence index 0 twice at the head of order.
TEST_F(RunProcTest, AskingLetsTheOperatorReRunThenGoOn)
{
    loop(1, -1, 0);
    scripts[0].results = {-1, 0};
    // The error box, then the menu: pick " RE-RUN TEST" (1), then after the
    // second failure-free run nothing is asked.
    queue_keys("\r1\r");
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 2, 3}));
    EXPECT_EQ(exec().test_status[0], 1);  // re-run leaves the status as it was
    (void)discard_keys();
}

// Script 3 passes on calls 1 to 5 and fails on call 6, so it is the sixth pass that is aborted.
TEST_F(RunProcTest, ANegativeLoopCountRunsUntilAborted)
{
    loop(-1, -1, 2);
    scripts[3].results = {0, 0, 0, 0, 0, -1};
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(scripts[3].calls, 6);
    EXPECT_EQ(scripts[0].calls, 6);
}

TEST_F(RunProcTest, ResetFailureIsAnExecutiveFailure)
{
    doubles().dut_init = [] { return record_error("DUT I/O ERROR-> NO DUT"); };
    int stop = 0;
    EXPECT_EQ(run_proc(&stop), -1);
    EXPECT_TRUE(order.empty());
}

TEST_F(RunProcTest, FilesATestLeavesOpenAreClosedBeforeTheNextTest)
{
    const auto root = std::filesystem::temp_directory_path() / ("vrx-runproc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "c");
    // Paths on C: resolve to the directory c below this root, so it has to be set before the first
    // registry_open.
    setenv("VRXDRIVES", root.c_str(), 1);
    // Each test fills every slot of the registry and closes none: the next
    // one can open its files only if the runner closed them.
    static std::vector<int> opened;
    opened.clear();
    doubles().procedure = [](const char*) {
        int n = 0;
        // Counts the opens that succeeded. Were one file of the previous test still open, a slot
        // would be missing and the count would be REGISTRY_SLOTS - 1.
        for (int slot = 0; slot < REGISTRY_SLOTS; ++slot)
            n += registry_open("C:\\work" + std::to_string(slot) + ".tmp", "w") != nullptr;
        opened.push_back(n);
        return data_header("$Revision: 1.2 $");
    };
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0) << current_error_text();
    EXPECT_EQ(opened, (std::vector<int>(4, REGISTRY_SLOTS)));
    EXPECT_EQ(registry_open_count(), 0);
    EXPECT_EQ(exec().test_status, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    unsetenv("VRXDRIVES");
    std::filesystem::remove_all(root);
}

// The run list holds just test number 3, so the test index is 2; that test was bound to Funclist
// row 2, vert_gain, so the function index is 2 as well.
TEST_F(RunProcTest, CurrentIndexesAreSetBeforeTheProcedureRuns)
{
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    doubles().procedure = [](const char* name) {
        if (std::string_view(name) == "vert_gain")
            seen.emplace_back(run().current_test_index, run().current_func_index);
        return data_header("$Revision: 1.2 $");
    };
    exec().run_list = {3};
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 2}}));
}

// The first status other than 1 settles the result: {1, 2, 0} ends as the operator's although a
// failure follows, and {1, 0, 2} is a failure. An empty list has nothing against it and passes.
TEST(SequenceResult, FirstNotPassedTestDecides)
{
    struct Case {
        std::vector<std::uint8_t> status;
        std::int16_t result;
    } cases[] = {
        {{1, 1, 1}, END_PASS},
        {{1, 2, 0}, END_OPERATOR},
        {{1, 0, 2}, END_FAIL},
        {{}, END_PASS},
    };
    for (const auto& c : cases) {
        exec().test_status = c.status;
        EXPECT_EQ(sequence_result(), c.result);
    }
}

TEST(Funclist, ThirtyFourRowsEndedByAnEmptyNameAllThroughEntry)
{
    int rows = 0;
    while (Funclist[rows].name[0] != '\0') {
        EXPECT_EQ(Funclist[rows].procedure, &entry);
        ++rows;
    }
    EXPECT_EQ(rows, 34);
    EXPECT_STREQ(Funclist[0].name, "spc");
    EXPECT_STREQ(Funclist[33].name, "diags");
    // entry runs the module of the current row.
    reset_doubles();
    run().current_func_index = 2;
    EXPECT_EQ(entry(), 0);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"vert_gain"}));
    run().current_func_index = 34;
    EXPECT_EQ(entry(), -1);
    EXPECT_STREQ(current_error_text(), "entry(): UNRECOGNIZED FUNCTION IN Funclist");
    Procedure p = nullptr;
    EXPECT_EQ(lookup_function(0, "Vert_gain", &p), -1);  // exact, case-sensitive
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> NO FUNCTION FOR (Vert_gain) INSIDE THE FuncList");
}

TEST(EndSequence, AFailingSequenceEndHookIsReported)
{
    reset_doubles();
    ctl().log_mode = LOG_OFF;
    clear_error();
    doubles().cal_end = [] { return record_error("CAL END DOUBLE-> FAILED"); };
    // The hook runs only while this flag is set. end_sequence clears it even when the hook fails,
    // and still returns 0: the failure shows in the error text alone.
    exec().sequence_started = true;
    EXPECT_EQ(end_sequence(END_PASS), 0);
    EXPECT_FALSE(exec().sequence_started);
    EXPECT_STREQ(current_error_text(), "ERROR RETURNED BY 'seq_end()'");
    // Once the hook has run, a second end of the same sequence runs it no more.
    doubles().calls.clear();
    EXPECT_EQ(end_sequence(END_PASS), 0);
    EXPECT_TRUE(doubles().calls.empty());
    reset_doubles();
}

TEST(RunnerDiskGuard, APassRunsOnlyWithTheFloorAndTwiceTheLastPassFree)
{
    // The two limits are checked separately, not added: 100 MB free is enough for a floor of 50 MB
    // and a last pass of 50 MB, as 100 >= 50 and 100 >= 2 * 50. One byte more in the last pass
    // asks for 100 MB + 2 bytes and stops the run.
    constexpr long long MB = 1024 * 1024;
    const struct {
        long long free, last_pass, floor;
        bool stop;
    } cases[] = {
        {100 * MB, 0, 50 * MB, false},
        {50 * MB, 0, 50 * MB, false},       // the floor itself is enough
        {50 * MB - 1, 0, 50 * MB, true},
        {100 * MB, 50 * MB, 50 * MB, false},  // twice the last pass, exactly
        {100 * MB, 50 * MB + 1, 50 * MB, true},
        {0, 0, 0, false},                   // VRXLOGFREE=0 and no growth
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_disk_too_full(c.free, c.last_pass, c.floor), c.stop)
            << c.free << " " << c.last_pass << " " << c.floor;

    ::unsetenv("VRXLOGFREE");
    EXPECT_EQ(log_free_floor_bytes(), LOG_FREE_MIN_MB * MB);
    ::setenv("VRXLOGFREE", "7", 1);
    EXPECT_EQ(log_free_floor_bytes(), 7 * MB);
    ::setenv("VRXLOGFREE", "lots", 1);  // not a number: the default
    EXPECT_EQ(log_free_floor_bytes(), LOG_FREE_MIN_MB * MB);
    ::unsetenv("VRXLOGFREE");
}
