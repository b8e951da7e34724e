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

int vert_hfstep() { return not_built("vert_hfstep"); }
int vert_lfstep() { return not_built("vert_lfstep"); }
int trig_pos_check() { return not_built("trig_pos_check"); }
int probe_comp_check() { return not_built("probe_comp_check"); }
int glitch_trig_cal() { return not_built("glitch_trig_cal"); }
int probe_comp_cal() { return not_built("probe_comp_cal"); }
int trig_pos_cal() { return not_built("trig_pos_cal"); }
int pnp_latency_cal() { return not_built("pnp_latency_cal"); }
int cvr_cal() { return not_built("cvr_cal"); }
int hf_cal() { return not_built("hf_cal"); }
int glitch_trig_acc() { return not_built("glitch_trig_acc"); }
int pmsCheck() { return not_built("pmsCheck"); }

}  // namespace vrx
