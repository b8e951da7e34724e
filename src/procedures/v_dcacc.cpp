// vert_dcaccur: DC accuracy: the mean of a level a span of divisions from
// zero less the level; with the flag, the difference of the means at two
// levels about the offset less the difference applied.
#include <cmath>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

// A step programs the channel and switches the supply on, then takes one or two means through
// mean_at and stores the error in the unit of the applied level, not in percent. mean_at changes
// only the supply level, so scale, offset and averaging must be set before its first call. Its
// wait of first_delay lets the new level settle before the mean is read.
constexpr int MEAN_TIMEOUT_S = 40;

int mean_at(double u, double* mean)
{
    if (ps_send("VOLTS %e", u) == -1)
        return -1;
    delay(step_state().first_delay);
    return readDutSeq("MEAN", mean, channel_source().c_str(), 0, MEAN_TIMEOUT_S);
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, offset = 0.0, span = 0.0;
    long averages = 0, flag = 0;
    if (t.read(5) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &offset) == -1 ||
        t.integer(2, &averages) == -1 || t.number(3, &span) == -1 || t.integer(4, &flag) == -1)
        return -1;
    const int ch = step_state().current_channel;
    if (route_send("CLOSE PS_OUT:CH%d", ch) == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
        dut_send(":CH%d:OFFSET %e", ch, offset) == -1 || dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1 ||
        send_set_loc() == -1 || Ps("OUT ON", 1) == -1)
        return -1;
    double value = 0.0;
    if (flag == 0) {
        // The level is counted from zero and leaves the offset out: a span of 3 at 0.1 V/div
        // applies 0.3 V, and a mean of 0.303 V stores 0.003.
        const double u = span * vdiv;
        double m = 0.0;
        if (mean_at(u, &m) == -1)
            return -1;
        value = m - u;
    } else {
        // An error common to both means cancels here. With offset 1, span 6 and 0.1 V/div the
        // levels are 1.3 and 0.7; means of 1.305 and 0.702 store 0.603 - 0.6 = 0.003.
        const double up = offset + span * vdiv / 2.0, down = offset - span * vdiv / 2.0;
        double m_up = 0.0, m_down = 0.0;
        if (mean_at(up, &m_up) == -1 || mean_at(down, &m_down) == -1)
            return -1;
        value = std::fabs(m_up - m_down) - std::fabs(up - down);
    }
    if (store_measured(value) == -1)
        return -1;
    return Ps("RESET", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape V_DCACC{
    .revision = "$Revision: 1.2 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int vert_dcaccur() { return run_procedure(V_DCACC); }

}  // namespace vrx
