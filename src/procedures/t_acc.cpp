// trig_accur: the trigger level accuracy: SETLEVEL on a DC level placed a
// number of divisions up the screen, and the level the trigger reports less
// the level applied.
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

// The table's six entries are volts per division, offset, position, level in divisions, trigger
// name and slope; a missing number ends the step before anything is sent.
int run_step()
{
    Ptable t;
    double vdiv = 0.0, offset = 0.0, position = 0.0, level_div = 0.0;
    if (t.read(6) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &offset) == -1 || t.number(2, &position) == -1 ||
        t.number(3, &level_div) == -1)
        return -1;
    const char* trigger = t.text(4).c_str();
    const int ch = step_state().current_channel;
    if (route_send("CLOSE PS_OUT:CH%d", ch) == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
        dut_send(":CH%d:OFFSET %e", ch, offset) == -1 || dut_send(":CH%d:POSITION %e", ch, position) == -1 ||
        send_set_loc() == -1 || dut_send(":TRIGGER:%s:EDGE:SLOPE %s", trigger, t.text(5).c_str()) == -1)
        return -1;
    // The voltage that appears level_div divisions up the screen: 0.1 V per division, offset 0,
    // position -1 and level 2 give 0 + 0.1 + 0.2 = 0.3 V.
    const double u = offset - position * vdiv + level_div * vdiv;
    double level = 0.0;
    if (ps_send("VOLTS %e; OUT ON", u) == -1 || dut_send(":TRIGGER:%s:LEVEL 0.1", trigger) == -1)
        return -1;
    // The supply's new output gets time to settle, since SETLEVEL works on the level present.
    delay(step_state().first_delay);
    // busyWait must come before the query, or the level could be read while SETLEVEL is still
    // running. A reply of 0.305 for 0.3 applied stores 0.005.
    if (dut_send(":TRIGGER:%s SETLEVEL", trigger) == -1 || busyWait(10, 1000) == -1 ||
        dut_number(&level, ":TRIGGER:%s:LEVEL?", trigger) == -1 || store_measured(level - u) == -1)
        return -1;
    return Ps("RESET", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape T_ACC{
    .revision = "$Revision: 1.2 $",
    .precision = 2,
    .limit_precision = 1,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int trig_accur() { return run_procedure(T_ACC); }

}  // namespace vrx
