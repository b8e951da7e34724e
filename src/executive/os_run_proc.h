// The procedure runner and the test-function table: runs the tests chosen for
// the current sequence, loop after loop, logs each one and applies the
// looping criteria when a test ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/run.h"
#include "procedures/procedures.h"

namespace vrx {

int entry();

struct FuncRow {
    const char* name;
    Procedure procedure;  // entry, for every row
    Procedure module;     // the test function entry calls for this row
};

constexpr int FUNCLIST_ROWS = 34;
static_assert(TEST_FUNCTION_COUNT == FUNCLIST_ROWS, "one name for every Funclist row");

// Name -> procedure, ended by a row with an empty name. Every row points to
// `entry`, which calls the module of row `current_func_index`. The names are
// procedures.h's table, row for row.
inline constexpr FuncRow Funclist[FUNCLIST_ROWS + 1] = {
    {TEST_FUNCTION_NAMES[0], entry, spc},
    {TEST_FUNCTION_NAMES[1], entry, vert_balance},
    {TEST_FUNCTION_NAMES[2], entry, vert_gain},
    {TEST_FUNCTION_NAMES[3], entry, vert_dcaccur},
    {TEST_FUNCTION_NAMES[4], entry, vert_offset},
    {TEST_FUNCTION_NAMES[5], entry, clk_acc},
    {TEST_FUNCTION_NAMES[6], entry, random_noise},
    {TEST_FUNCTION_NAMES[7], entry, bandwidth_limit},
    {TEST_FUNCTION_NAMES[8], entry, ac_coupling_cutoff},
    {TEST_FUNCTION_NAMES[9], entry, vert_hfstep},
    {TEST_FUNCTION_NAMES[10], entry, vert_lfstep},
    {TEST_FUNCTION_NAMES[11], entry, effective_bits},
    {TEST_FUNCTION_NAMES[12], entry, channel_isolation},
    {TEST_FUNCTION_NAMES[13], entry, trig_msens},
    {TEST_FUNCTION_NAMES[14], entry, trig_dsens},
    {TEST_FUNCTION_NAMES[15], entry, trig_accur},
    {TEST_FUNCTION_NAMES[16], entry, vert_bandwidth},
    {TEST_FUNCTION_NAMES[17], entry, trig_pos_check},
    {TEST_FUNCTION_NAMES[18], entry, trig_jitter},
    {TEST_FUNCTION_NAMES[19], entry, io_signals},
    {TEST_FUNCTION_NAMES[20], entry, probe_comp_check},
    {TEST_FUNCTION_NAMES[21], entry, cold_start},
    {TEST_FUNCTION_NAMES[22], entry, glitch_trig_cal},
    {TEST_FUNCTION_NAMES[23], entry, probe_comp_cal},
    {TEST_FUNCTION_NAMES[24], entry, trig_pos_cal},
    {TEST_FUNCTION_NAMES[25], entry, pnp_latency_cal},
    {TEST_FUNCTION_NAMES[26], entry, cvr_cal},
    {TEST_FUNCTION_NAMES[27], entry, hf_cal},
    {TEST_FUNCTION_NAMES[28], entry, input_overload},
    {TEST_FUNCTION_NAMES[29], entry, glitch_trig_acc},
    {TEST_FUNCTION_NAMES[30], entry, input_resistance},
    {TEST_FUNCTION_NAMES[31], entry, pf_check},
    {TEST_FUNCTION_NAMES[32], entry, pmsCheck},
    {TEST_FUNCTION_NAMES[33], entry, diags},
    {"", nullptr, nullptr},
};

// Looks up test `test_index`'s function name in Funclist; sets the test's
// procedure and adds the node. -1 after "VEXA ERROR-> NO FUNCTION FOR (%s)
// INSIDE THE FuncList".
[[nodiscard]] int lookup_function(int test_index, std::string_view function_name, Procedure* out);
void clear_func_index_map();

// Runs the run list with the looping criteria. 0 when done or aborted (then
// *stop_out is 1), -1 on a failure of the executive.
[[nodiscard]] int run_proc(int* stop_out);
[[nodiscard]] int reset_all();

// What protects the disk from an unattended endless loop: before each pass
// the disk of the data log must keep free the floor (VRXLOGFREE megabytes,
// default LOG_FREE_MIN_MB) and twice what the last pass wrote. True when the
// pass must not start.
constexpr long long LOG_FREE_MIN_MB = 50;
bool log_disk_too_full(long long free_bytes, long long last_pass_bytes, long long floor_bytes);
// The floor from VRXLOGFREE (whole megabytes), else LOG_FREE_MIN_MB.
long long log_free_floor_bytes();

// 1 when every test passed, 2 when the first not-passed test was
// interrupted, 5 when it failed.
std::int16_t sequence_result();

// seq_end, and then, once the sequence's start hook has run, the
// application's sequence-end hook (its failure is shown as "ERROR RETURNED
// BY 'seq_end()'"). The result is seq_end's.
[[nodiscard]] int end_sequence(std::int16_t end_code);

}  // namespace vrx
