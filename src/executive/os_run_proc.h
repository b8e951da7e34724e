// The procedure runner and the test-function table: runs the tests chosen for
// the current sequence, loop after loop, logs each one and applies the
// looping criteria when a test ends.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string_view>
#include <vector>

#include "executive/globals.h"

namespace vrx {

struct FuncRow {
    const char* name;
    Procedure procedure;
};

constexpr int FUNCLIST_ROWS = 34;

// Name -> procedure, ended by a row with an empty name. Every row points to
// `entry`, which calls the procedure of row `current_func_index`.
extern const FuncRow Funclist[FUNCLIST_ROWS + 1];

// The procedure module behind each Funclist row (subsystem 9). Rows whose
// procedure is not built yet answer with a clear error and -1.
using ProcedureTable = std::array<Procedure, FUNCLIST_ROWS>;
ProcedureTable& procedure_modules();

extern std::int16_t current_func_index;  // Funclist row of the running test, -1: none
extern std::int16_t current_test_index;  // 0-based index into the sequence's tests

int entry();

struct FuncIndexNode {
    std::int16_t test_index;
    std::int16_t row;
};
// One node per test of the current sequence, newest first.
extern std::forward_list<FuncIndexNode> func_index_map;

// Looks up test `test_index`'s function name in Funclist; sets the test's
// procedure and adds the node. -1 after "VEXA ERROR-> NO FUNCTION FOR (%s)
// INSIDE THE FuncList".
[[nodiscard]] int lookup_function(int test_index, std::string_view function_name, Procedure* out);
void clear_func_index_map();

struct LoopingCriteria {
    std::int16_t loop_count = 1;   // negative: loop without end
    std::int16_t stop_on = -1;     // 0 PASS, -1 FAIL
    std::int16_t action = 0;       // 0 ask, 1 continue, 2 abort
};
extern LoopingCriteria looping_criteria;
extern std::int16_t loop_counter;

// The run list: 1-based test numbers in run order; `run_cursor` is the index
// of the next test to run, or run_list.size() when the pass is over.
extern std::vector<std::int16_t> run_list;
extern std::size_t run_cursor;
inline bool run_cursor_done() { return run_cursor >= run_list.size(); }

// One byte per test: 1 not failed, 0 failed, 2 interrupted.
extern std::vector<std::uint8_t> test_status;

// Runs the run list with the looping criteria. 0 when done or aborted (then
// *stop_out is 1), -1 on a failure of the executive.
[[nodiscard]] int run_proc(int* stop_out);
[[nodiscard]] int reset_all();

// 1 when every test passed, 2 when the first not-passed test was
// interrupted, 5 when it failed.
std::int16_t sequence_result();

// The body of every stubbed-out function: shows "Unexpected call to stubbed
// out function %s()" and returns -1.
int stub_call(const char* function_name);

// Application hooks.
[[nodiscard]] int seq_start_hook();
[[nodiscard]] int seq_end_hook(std::int16_t end_code);
void event_text_hook(const char* reply, int* code, const char** message);

}  // namespace vrx
