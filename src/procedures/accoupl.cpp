// ac_coupling_cutoff: the low cut-off frequency of AC coupling, from how far
// a 25 Hz square wave's peak-to-peak grows under AC coupling as its flat tops
// droop: for a first-order high-pass the droop over the 20 ms half period
// gives the cut-off exactly.
#include <cmath>
#include <numbers>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

constexpr int PP_TIMEOUT_S = 40;
constexpr double SQUARE_HZ = 25.0;

int run_step()
{
    Ptable t;
    double vdiv = 0.0;
    if (t.read(2) == -1 || t.number(0, &vdiv) == -1)
        return -1;
    const int ch = step_state().current_channel;
    const std::string source = channel_source();
    if (route_send("CLOSE FG_OUT:CH%d", ch) == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
        dut_send(":CH%d:COUPLING DC", ch) == -1 || dut_send(":CH%d:BANDWIDTH %s", ch, t.text(1).c_str()) == -1 ||
        send_set_loc() == -1 || dut_send(":HORIZONTAL:MAIN:SCALE %e", 0.01) == -1 ||
        fg_send("FREQ %e; FUNC SQUARE; MODE CONT; VPP %e; OUT ON", SQUARE_HZ, 5.0 * vdiv) == -1 ||
        dut_send(":TRIGGER:MAIN SETLEVEL") == -1)
        return -1;
    double p_dc = 0.0, p_ac = 0.0;
    delay(step_state().first_delay);
    if (readDutSeq("PK2PK", &p_dc, source.c_str(), 0, PP_TIMEOUT_S) == -1 || dut_send(":CH%d:COUPLING AC", ch) == -1)
        return -1;
    delay(step_state().first_delay);
    if (readDutSeq("PK2PK", &p_ac, source.c_str(), 0, PP_TIMEOUT_S) == -1)
        return -1;
    if (p_ac == 0.0) {
        (void)testError("runStep", "AC P-P MEASURED ZERO");
        return -1;
    }
    // The droop's logarithm has a value only while the DC peak-to-peak
    // exceeds half the AC one.
    const double ratio = (p_dc - p_ac / 2.0) / (p_ac / 2.0);
    const double l = ratio > 0.0 ? std::log(ratio) : 0.0;
    if (l == 0.0 || !std::isfinite(l)) {
        (void)testError("runStep", "P-P MEASURE ERROR");
        return -1;
    }
    if (store_measured(1.0 / ((-2e-08 / l) * 2.0 * std::numbers::pi * 1e6)) == -1)
        return -1;
    return Fg("OUT OFF", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape ACCOUPL{
    .revision = "$Revision: 1.2 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int ac_coupling_cutoff() { return run_procedure(ACCOUPL); }

}  // namespace vrx
