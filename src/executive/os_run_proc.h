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

// Name -> procedure, ended by a row with an empty name. Every row points to
// `entry`, which calls the module of row `current_func_index`.
inline constexpr FuncRow Funclist[FUNCLIST_ROWS + 1] = {
    {"spc", entry, spc},  {"vert_balance", entry, vert_balance},  {"vert_gain", entry, vert_gain},
    {"vert_dcaccur", entry, vert_dcaccur},  {"vert_offset", entry, vert_offset},  {"clk_acc", entry, clk_acc},
    {"random_noise", entry, random_noise},  {"bandwidth_limit", entry, bandwidth_limit},  {"ac_coupling_cutoff", entry, ac_coupling_cutoff},
    {"vert_hfstep", entry, vert_hfstep},  {"vert_lfstep", entry, vert_lfstep},  {"effective_bits", entry, effective_bits},
    {"channel_isolation", entry, channel_isolation},  {"trig_msens", entry, trig_msens},  {"trig_dsens", entry, trig_dsens},
    {"trig_accur", entry, trig_accur},  {"vert_bandwidth", entry, vert_bandwidth},  {"trig_pos_check", entry, trig_pos_check},
    {"trig_jitter", entry, trig_jitter},  {"io_signals", entry, io_signals},  {"probe_comp_check", entry, probe_comp_check},
    {"cold_start", entry, cold_start},  {"glitch_trig_cal", entry, glitch_trig_cal},  {"probe_comp_cal", entry, probe_comp_cal},
    {"trig_pos_cal", entry, trig_pos_cal},  {"pnp_latency_cal", entry, pnp_latency_cal},  {"cvr_cal", entry, cvr_cal},
    {"hf_cal", entry, hf_cal},  {"input_overload", entry, input_overload},  {"glitch_trig_acc", entry, glitch_trig_acc},
    {"input_resistance", entry, input_resistance},  {"pf_check", entry, pf_check},  {"pmsCheck", entry, pmsCheck},
    {"diags", entry, diags},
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
