// The procedure runner on scripted test procedures: looping criteria, test
// status, the revision rule and the sequence result.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "datalog/datalog.h"
#include "executive/globals.h"
#include "executive/os_env.h"
#include "executive/os_run_proc.h"
#include "executive/os_stubs.h"
#include "executive/seams.h"
#include "executive/syserr.h"
#include "ui/keyboard.h"

using namespace vrx;

namespace {

// What each scripted test does on each call: its result, and whether it logs
// its revision first.
struct Script {
    std::vector<int> results;  // by call; the last repeats
    bool logs_revision = true;
    int calls = 0;
};
std::array<Script, 4> scripts;
std::vector<int> order;  // test index of each call, in call order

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

struct RunProcTest : ::testing::Test {
    void SetUp() override
    {
        reset_seams();
        seams().init_instr = [] { return 0; };
        seams().dut_init = [] { return 0; };
        ctl().log_mode = LOG_OFF;
        clear_error();
        order.clear();
        dut = DutRecord{"VRX24", {}};
        SequenceRecord seq{"PV", "VRX24.PV", "1.1", {}};
        clear_func_index_map();
        for (int i = 0; i < 4; ++i) {
            scripts[static_cast<std::size_t>(i)] = Script{{0}};
            procedure_modules()[static_cast<std::size_t>(i)] = scripted_procs[i];
            TestEntry t{"test" + std::to_string(i + 1), nullptr};
            ASSERT_EQ(lookup_function(i, Funclist[i].name, &t.procedure), 0);
            seq.tests.push_back(t);
        }
        dut.sequences.push_back(seq);
        current_sequence = 0;
        run_list = {1, 2, 3, 4};
        run_cursor = 0;
        test_status.assign(4, 1);
        looping_criteria = LoopingCriteria{1, -1, 1};
        loop_counter = 1;
    }
    void TearDown() override
    {
        reset_seams();
        dut = DutRecord{};
        current_sequence = -1;
    }
    void loop(std::int16_t count, std::int16_t stop_on, std::int16_t action)
    {
        looping_criteria = LoopingCriteria{count, stop_on, action};
        loop_counter = count;
    }
};

}  // namespace

TEST_F(RunProcTest, LoopCountThreeWithContinueRunsEveryTestThreeTimes)
{
    loop(3, -1, 1);
    scripts[1].results = {0, -1, 0};  // fails in the second pass only
    int stop = -1;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    // A status once 0 is never raised back to 1.
    EXPECT_EQ(test_status, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(sequence_result(), END_FAIL);
    EXPECT_EQ(loop_counter, 0);
}

TEST_F(RunProcTest, ATestThatLogsNoRevisionIsFailedEvenWhenItPassed)
{
    scripts[2].logs_revision = false;
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(test_status, (std::vector<std::uint8_t>{1, 1, 0, 1}));
    EXPECT_STREQ(current_error_text(), "LOG ERROR-> NO TEST REVISION NUMBER");
}

TEST_F(RunProcTest, AbortActionStopsAtTheFirstFailure)
{
    loop(5, -1, 2);
    scripts[1].results = {-1};
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(test_status, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    EXPECT_TRUE(run_cursor_done());
    EXPECT_EQ(loop_counter, 0);
}

TEST_F(RunProcTest, StopOnPassWithAbortEndsAfterTheFirstPass)
{
    loop(1, 0, 2);
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(order, (std::vector<int>{0}));
}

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
    EXPECT_EQ(test_status[0], 1);  // re-run leaves the status as it was
    (void)discard_keys();
}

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
    seams().dut_init = [] { return record_error("DUT I/O ERROR-> NO DUT"); };
    int stop = 0;
    EXPECT_EQ(run_proc(&stop), -1);
    EXPECT_TRUE(order.empty());
}

TEST_F(RunProcTest, CurrentIndexesAreSetBeforeTheProcedureRuns)
{
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    procedure_modules()[2] = [] {
        seen.emplace_back(current_test_index, current_func_index);
        return data_header("$Revision: 1.2 $");
    };
    run_list = {3};
    int stop = 0;
    ASSERT_EQ(run_proc(&stop), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 2}}));
}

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
        test_status = c.status;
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
    current_func_index = 34;
    EXPECT_EQ(entry(), -1);
    EXPECT_STREQ(current_error_text(), "entry(): UNRECOGNIZED FUNCTION IN Funclist");
    Procedure p = nullptr;
    EXPECT_EQ(lookup_function(0, "Vert_gain", &p), -1);  // exact, case-sensitive
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> NO FUNCTION FOR (Vert_gain) INSIDE THE FuncList");
}

TEST(Stubs, NinetySevenFunctionsAnswerWithTheirMessage)
{
    EXPECT_EQ(stubbed_functions.size(), 97u);
    EXPECT_TRUE(is_stubbed_function("hp3456a"));
    EXPECT_TRUE(is_stubbed_function("findlastseq"));
    EXPECT_FALSE(is_stubbed_function("hp3478a"));
    EXPECT_EQ(stub_message("ReadBarCode"), "Unexpected call to stubbed out function ReadBarCode()");
    EXPECT_EQ(stubs::rx73(1, "x", 2.0), -1);
    EXPECT_EQ(stubs::formatdate(), -1);
}

TEST(EventText, CodeBeforeTheCommaMessageFromTheQuote)
{
    struct Case {
        const char* reply;
        int code;
        const char* message;
    } cases[] = {
        {"402,\"Calibration complete\"", 402, "\"Calibration complete\""},
        {"\"no code here\"", 0, "\"no code here\""},
        {"401 plain text", 0, "401 plain text"},
    };
    for (const auto& c : cases) {
        int code = -1;
        const char* message = nullptr;
        event_text_hook(c.reply, &code, &message);
        EXPECT_EQ(code, c.code) << c.reply;
        EXPECT_STREQ(message, c.message) << c.reply;
    }
}
