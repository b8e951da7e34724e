// The test functions whose modules are not in this build yet. Building one
// moves its line from here into its own module.
#include "platform/error.h"
#include "procedures/procedures.h"

namespace vrx {
namespace {

int not_built(const char* name)
{
    return record_error("VEXA ERROR-> TEST FUNCTION %s() IS NOT IN THIS BUILD", name);
}

}  // namespace

int vert_balance() { return not_built("vert_balance"); }
int vert_gain() { return not_built("vert_gain"); }
int vert_dcaccur() { return not_built("vert_dcaccur"); }
int vert_offset() { return not_built("vert_offset"); }
int clk_acc() { return not_built("clk_acc"); }
int random_noise() { return not_built("random_noise"); }
int bandwidth_limit() { return not_built("bandwidth_limit"); }
int ac_coupling_cutoff() { return not_built("ac_coupling_cutoff"); }
int vert_hfstep() { return not_built("vert_hfstep"); }
int vert_lfstep() { return not_built("vert_lfstep"); }
int effective_bits() { return not_built("effective_bits"); }
int channel_isolation() { return not_built("channel_isolation"); }
int trig_msens() { return not_built("trig_msens"); }
int trig_dsens() { return not_built("trig_dsens"); }
int trig_accur() { return not_built("trig_accur"); }
int vert_bandwidth() { return not_built("vert_bandwidth"); }
int trig_jitter() { return not_built("trig_jitter"); }
int io_signals() { return not_built("io_signals"); }
int input_overload() { return not_built("input_overload"); }
int input_resistance() { return not_built("input_resistance"); }
int pmsCheck() { return not_built("pmsCheck"); }

}  // namespace vrx
