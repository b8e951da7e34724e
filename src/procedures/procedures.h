// The test functions: one module each (named in the comment), the entry
// points the executive's test-function table names. Each takes no arguments
// and returns 0 when the test passed, -1 when it failed or did not complete.
// A function whose module is not in this build answers "VEXA ERROR-> TEST
// FUNCTION %s() IS NOT IN THIS BUILD" (not_built.cpp).
#pragma once

namespace vrx {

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
