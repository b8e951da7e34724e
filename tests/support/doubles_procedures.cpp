// In place of src/procedures/not_built.cpp.
#include "datalog/datalog.h"
#include "doubles.h"
#include "procedures/calstat.h"
#include "procedures/errlog.h"
#include "procedures/procedures.h"
#include "procedures/setupdut.h"

namespace vrx {

namespace {

// A test function that passes after logging its revision, unless a test
// says otherwise.
int test_function(const char* name)
{
    // Noted before the hook runs, so the call list has the test even when the hook fails.
    note(name);
    // One hook serves all the test functions below and can tell them apart only by the name it is
    // given.
    if (doubles().procedure)
        return doubles().procedure(name);
    // The result of the log entry becomes the result of the test, so a data log that can't be
    // written makes the test fail instead of passing unnoticed.
    return data_header("$Revision: 1.1 $");
}

}  // namespace

// Without a hook the answer is 0, success; a hook's result goes back unchanged, so a test can make
// the preparation fail.
int setupdut()
{
    note("setupdut");
    return doubles().setupdut ? doubles().setupdut() : 0;
}

int errLogCheck(int mode)
{
    // The mode becomes part of the entry, so mode 2 is noted as "errLogCheck 2" and a test can
    // check it without setting a hook.
    note("errLogCheck " + std::to_string(mode));
    return doubles().err_log_check ? doubles().err_log_check(mode) : 0;
}

int calStart()
{
    note("calStart");
    return doubles().cal_start ? doubles().cal_start() : 0;
}

int calEnd(std::int16_t end_code)
{
    // The end code reaches only the call list, as "calEnd 1" for code 1. The cal_end hook takes no
    // argument, so a test that cares about the code must look there.
    note("calEnd " + std::to_string(end_code));
    return doubles().cal_end ? doubles().cal_end() : 0;
}

// Each function below passes its own name as text. Call lists and hooks compare that text, so a
// renamed function needs its string changed with it.
int spc() { return test_function("spc"); }
int vert_balance() { return test_function("vert_balance"); }
int vert_gain() { return test_function("vert_gain"); }
int vert_dcaccur() { return test_function("vert_dcaccur"); }
int vert_offset() { return test_function("vert_offset"); }
int clk_acc() { return test_function("clk_acc"); }
int random_noise() { return test_function("random_noise"); }
int bandwidth_limit() { return test_function("bandwidth_limit"); }
int ac_coupling_cutoff() { return test_function("ac_coupling_cutoff"); }
int vert_hfstep() { return test_function("vert_hfstep"); }
int vert_lfstep() { return test_function("vert_lfstep"); }
int effective_bits() { return test_function("effective_bits"); }
int channel_isolation() { return test_function("channel_isolation"); }
int trig_msens() { return test_function("trig_msens"); }
int trig_dsens() { return test_function("trig_dsens"); }
int trig_accur() { return test_function("trig_accur"); }
int vert_bandwidth() { return test_function("vert_bandwidth"); }
int trig_pos_check() { return test_function("trig_pos_check"); }
int trig_jitter() { return test_function("trig_jitter"); }
int io_signals() { return test_function("io_signals"); }
int probe_comp_check() { return test_function("probe_comp_check"); }
int cold_start() { return test_function("cold_start"); }
int glitch_trig_cal() { return test_function("glitch_trig_cal"); }
int probe_comp_cal() { return test_function("probe_comp_cal"); }
int trig_pos_cal() { return test_function("trig_pos_cal"); }
int pnp_latency_cal() { return test_function("pnp_latency_cal"); }
int cvr_cal() { return test_function("cvr_cal"); }
int hf_cal() { return test_function("hf_cal"); }
int input_overload() { return test_function("input_overload"); }
int glitch_trig_acc() { return test_function("glitch_trig_acc"); }
int input_resistance() { return test_function("input_resistance"); }
int pf_check() { return test_function("pf_check"); }
// The name keeps the function's mixed case, since comparing it is case-sensitive.
int pmsCheck() { return test_function("pmsCheck"); }
int diags() { return test_function("diags"); }

}  // namespace vrx
