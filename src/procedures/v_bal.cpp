// vert_balance: the DC level a channel shows with nothing applied, or how
// far it moves between two set-ups of the channel (a coupling, a
// bandwidth limit, an inversion) that should show the same level.
#include <string>

#include "dut/rdutlib.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

constexpr int MEAN_TIMEOUT_S = 20;

int mean_with(const char* setup_name, double* mean)
{
    std::string setup;
    if (step_text(setup_name, &setup) == -1 || dut_send(":CH%d:%s", step_state().current_channel, setup.c_str()) == -1)
        return -1;
    delay(step_state().first_delay);
    return readDutSeq("MEAN", mean, channel_source().c_str(), 0, MEAN_TIMEOUT_S);
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0;
    long averages = 0, flag = 0;
    if (t.read(3) == -1 || t.number(0, &vdiv) == -1 || t.integer(1, &averages) == -1 || t.integer(2, &flag) == -1)
        return -1;
    const int ch = step_state().current_channel;
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1 ||
        send_set_loc() == -1)
        return -1;
    double value = 0.0;
    if (flag != 0) {
        double reference = 0.0, test = 0.0;
        if (mean_with("DEFAULT_SETUP", &reference) == -1 || mean_with("TEST_SETUP", &test) == -1)
            return -1;
        value = test - reference;
    } else {
        delay(step_state().first_delay);
        if (readDutSeq("MEAN", &value, channel_source().c_str(), 0, MEAN_TIMEOUT_S) == -1)
            return -1;
    }
    return store_measured(value);
}

constexpr ProcedureShape V_BAL{
    .revision = "$Revision: 1.2 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int vert_balance() { return run_procedure(V_BAL); }

}  // namespace vrx
