// clk_acc: the delayed time base's accuracy in parts per million: the
// crossings of a sine at the delay the DUT reports and half a period (plus
// an extra delay) later show how far the delay it makes departs from the
// delay it was asked for.
#include <string>

#include "control/cntl_interface.h"
#include "platform/error.h"

#include "dut/rdutlib.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

constexpr int ACQ_TIMEOUT_S = 40;

struct Window {
    double length = 1000.0, start = 250.0, stop = 1000.0;
};

int optional_number(const char* name, double* value)
{
    VarRecord v{};
    // A missing variable keeps the default; a present one must read.
    if (CntlVar(name, &v, SCOPE_TEST) == -1) {
        clear_error();
        return 0;
    }
    *value = v.value;
    return 0;
}

int crossing(const Window& w, int slope, double* t)
{
    delay(step_state().first_delay);
    if (readDutAcq(ACQ_TIMEOUT_S) == -1)
        return -1;
    return readDutCross(channel_source().c_str(), static_cast<int>(w.length), static_cast<int>(w.start),
                        static_cast<int>(w.stop), 0.0, slope, 1, "DELAYED", t);
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, scale = 0.0, freq = 0.0, extra = 0.0;
    if (t.read(4) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &scale) == -1 || t.number(2, &freq) == -1 ||
        t.number(3, &extra) == -1)
        return -1;
    Window w;
    (void)optional_number("RECORDLENGTH", &w.length);
    (void)optional_number("START", &w.start);
    (void)optional_number("STOP", &w.stop);
    if (!(freq > 0.0) || !(scale > 0.0)) {
        (void)testError("runStep", "FREQUENCY AND SCALE MUST BE ABOVE 0");
        return -1;
    }
    const int ch = step_state().current_channel;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    if (route_send("CLOSE SG_OUT:CH%d", ch) == -1 || dut_send(":CH1:VOLTS %e", vdiv) == -1 || send_set_loc() == -1 ||
        sg_send("FREQ %e; ATTEN %d; VPP %e; OUT ON", freq, proc_state().gen_atten, 10.0 * vdiv) == -1 ||
        dut_send(":HORIZONTAL:DELAY:SCALE %e", scale) == -1 ||
        dut_number(&t0, ":HORIZONTAL:DELAY:TIME:RUNSAFTER?") == -1 || crossing(w, 1, &t1) == -1 ||
        dut_send(":HORIZONTAL:DELAY:TIME:RUNSAFTER %e", t0 + extra + 1.0 / freq / 2.0) == -1 ||
        crossing(w, 0, &t2) == -1)
        return -1;
    if (!(t0 > 0.0)) {
        (void)testError("runStep", "DELAY TIME IS 0");
        return -1;
    }
    if (store_plain((t1 - t2) / scale * (scale * 1e6 / t0)) == -1)
        return -1;
    return dut_send(":HORIZONTAL:DELAY:TIME:RUNSAFTER %e", t0);
}

constexpr ProcedureShape CLKACC{
    .revision = "$Revision: 1.2 $",
    .precision = 2,
    .limit_precision = 1,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int clk_acc() { return run_procedure(CLKACC); }

}  // namespace vrx
