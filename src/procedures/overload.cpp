// input_overload: the 50 ohm input protection: with a fixed overload source
// the time the input takes to leave its 50 ohm setting; with the power
// supply's current into the input, whether it stays at 50 ohm (a level it
// must stand).
#include <cmath>
#include <string>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/clock.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

// A poll of the setting every clock tick: the trip time resolves to that.
constexpr std::int16_t POLL_MS = 55;

int run_step()
{
    Ptable t;
    double volts = 0.0, seconds = 0.0;
    long fixed = 0;
    if (t.read(3) == -1 || t.number(0, &volts) == -1 || t.number(1, &seconds) == -1 || t.integer(2, &fixed) == -1)
        return -1;
    const int ch = step_state().current_channel;
    if (dut_send("CH%d:IMPEDANCE FIFTY", ch) == -1)
        return -1;
    if (fixed != 0) {
        if (route_send("CLOSE FL_DC_OUT:CH%d", ch) == -1)
            return -1;
    } else if (route_send("CLOSE PS_OUT:CH%d", ch) == -1 || ps_send("AMP %e", volts / 50.0) == -1 ||
               Ps("OUT ON", 1) == -1) {
        return -1;
    }
    const double t0 = static_cast<double>(now_ms());
    const double deadline = t0 + std::trunc(seconds) * 1000.0 + 1000.0;
    std::string reply;
    double now = t0;
    for (;;) {
        if (readDutStr(("CH" + std::to_string(ch) + ":IMPEDANCE?").c_str(), &reply) == -1)
            return -1;
        now = static_cast<double>(now_ms());
        if (reply.rfind("FIF", 0) != 0 || now >= deadline)
            break;
        delay(POLL_MS);
    }
    if (DutWrite("CLEARMENU") == -1 || Ps("RESET", 1) == -1 || route("RESET") == -1)
        return -1;
    StepRecord& step = current_step();
    if (fixed != 0) {
        step.CMP_DEF = 1;
        return store_plain((now - t0) / 1000.0);
    }
    step.CMP_DEF = 6;
    return store_plain(reply.rfind("FIF", 0) == 0 ? 1.0 : 0.0);
}

constexpr ProcedureShape OVERLOAD{
    .revision = "$Revision: 1.2 $",
    .result_kind = 1,
    .precision = 3,
    .limit_precision = 2,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int input_overload() { return run_procedure(OVERLOAD); }

}  // namespace vrx
