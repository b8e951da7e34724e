// vert_offset: the offset accuracy of each channel: the mean with a DC
// level applied and the same offset set, less the zero reference of the
// V/div setting and the level. The zero reference is measured once per
// V/div setting and again after each DUT initialisation.
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

constexpr int MEAN_TIMEOUT_S = 40;

int run_step()
{
    Ptable t;
    double vdiv = 0.0, offset = 0.0;
    long averages = 0;
    if (t.read(3) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &offset) == -1 || t.integer(2, &averages) == -1)
        return -1;
    StepsState& s = step_state();
    VerifyState& kept = proc_state().verify;
    const int ch = s.current_channel;
    const std::string source = channel_source();
    if (route_send("CLOSE PS_OUT:CH%d", ch) == -1 || dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1)
        return -1;
    if (vdiv != kept.offset_ref_vdiv || s.reference_invalid) {
        if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send("CH%d:OFFSET 0.0", ch) == -1 ||
            send_set_loc() == -1)
            return -1;
        delay(s.first_delay);
        if (readDutSeq("MEAN", &kept.offset_ref_mean, source.c_str(), 0, MEAN_TIMEOUT_S) == -1)
            return -1;
        kept.offset_ref_vdiv = vdiv;
        s.reference_invalid = false;
    }
    if (ps_send("VOLTS %e", offset) == -1 || Ps("OUT ON", 1) == -1 || dut_send("CH%d:OFFSET %e", ch, offset) == -1)
        return -1;
    delay(s.first_delay);
    double mean = 0.0;
    if (readDutSeq("MEAN", &mean, source.c_str(), 0, MEAN_TIMEOUT_S) == -1 ||
        store_measured(mean - kept.offset_ref_mean - offset) == -1)
        return -1;
    return Ps("RESET", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape V_OFF{
    .revision = "$Revision: 1.3 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int vert_offset() { return run_procedure(V_OFF); }

}  // namespace vrx
