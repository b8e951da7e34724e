// The test functions: one module each (named in the comment), the entry
// points the executive's test-function table names. Each takes no arguments
// and returns 0 when the test passed, -1 when it failed or did not complete.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace vrx {

// The names the control files bind tests to, in the order of the
// executive's test-function table (Funclist row = index here). The checker
// of control files reads them too, without the functions themselves. The
// comparison is exact and case-sensitive.
inline constexpr const char* TEST_FUNCTION_NAMES[] = {
    "spc",              "vert_balance",      "vert_gain",        "vert_dcaccur",
    "vert_offset",      "clk_acc",           "random_noise",     "bandwidth_limit",
    "ac_coupling_cutoff", "vert_hfstep",     "vert_lfstep",      "effective_bits",
    "channel_isolation", "trig_msens",       "trig_dsens",       "trig_accur",
    "vert_bandwidth",   "trig_pos_check",    "trig_jitter",      "io_signals",
    "probe_comp_check", "cold_start",        "glitch_trig_cal",  "probe_comp_cal",
    "trig_pos_cal",     "pnp_latency_cal",   "cvr_cal",          "hf_cal",
    "input_overload",   "glitch_trig_acc",   "input_resistance", "pf_check",
    "pmsCheck",         "diags",
};
inline constexpr std::size_t TEST_FUNCTION_COUNT = std::size(TEST_FUNCTION_NAMES);

// What the station records, with the name, when a sequence binds a test to
// a name of no test function.
inline constexpr char NO_FUNCTION_MESSAGE[] = "VEXA ERROR-> NO FUNCTION FOR (%s) INSIDE THE FuncList";

// The row of a test-function name, or -1 when no test function has it.
constexpr int test_function_row(std::string_view name)
{
    for (std::size_t row = 0; row < TEST_FUNCTION_COUNT; ++row) {
        if (name == TEST_FUNCTION_NAMES[row])
            return static_cast<int>(row);
    }
    return -1;
}

int spc();                   // spc
int vert_balance();          // v_bal
int vert_gain();             // v_gain
int vert_dcaccur();          // v_dcacc
int vert_offset();           // v_off
int clk_acc();               // clkacc
int random_noise();          // rndnoise
int bandwidth_limit();       // bwlimit
int ac_coupling_cutoff();    // accoupl
int vert_hfstep();           // v_hfstep
int vert_lfstep();           // v_lfstep
int effective_bits();        // effbits
int channel_isolation();     // chaniso
int trig_msens();            // t_msens
int trig_dsens();            // t_dsens
int trig_accur();            // t_acc
int vert_bandwidth();        // v_bw
int trig_pos_check();        // tposchk
int trig_jitter();           // t_jitter
int io_signals();            // iosig
int probe_comp_check();      // pcompchk
int cold_start();            // coldstar
int glitch_trig_cal();       // gtrigcal
int probe_comp_cal();        // pcompcal
int trig_pos_cal();          // tposcal
int pnp_latency_cal();       // pnpltcal
int cvr_cal();               // cvrcal
int hf_cal();                // hfcal
int input_overload();        // overload
int glitch_trig_acc();       // t_gacc
int input_resistance();      // inputr
int pf_check();              // pfcheck
int pmsCheck();              // btl_pms
int diags();                 // diags

}  // namespace vrx
