// The trigger position check (trig_pos_check): the fine measurements of
// the skew calibration again, without writing any constant, as a
// verification of the trigger positions and channel skews.
#include <string>

#include "dut/dutio.h"
#include "instruments/families.h"
#include "platform/text.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/tposcal.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/step_state.h"

namespace vrx {
namespace {

int gen(const std::string& command) { return Sg(command.c_str(), 1) == -1 ? -1 : 0; }

// The generator on the path, the window shown, the level set, the
// measurement, the generator off.
int check(const char* path, double hz, double vpp, double scale_ns, int channel, int slope)
{
    long ps = 0;
    if (route(path) == -1 || showWindow(450, 550, scale_ns) == -1 ||
        gen(command_text("FREQ %e; VPP %e; OUT ON", hz, vpp)) == -1 || autoTrigLevel() == -1)
        return -1;
    const int rc = channel > 1 ? measureChanSkew(channel, 450, 550, &ps) : measureSkew("CH1", 450, 550, slope, &ps);
    if (rc == -1)
        return -1;
    current_step().value = static_cast<double>(ps);
    return gen("OUT OFF");
}

int tposchk_step()
{
    const MeasurementWarningsIgnored warnings;
    if (!warnings.ok())
        return -1;
    if (sendCmdList("MF_SET_LOC", SCOPE_STEP, step_state().current_channel) == -1)
        return -1;
    std::string type;
    if (step_text("SKEW_TYPE", &type) == -1)
        return -1;
    const std::string kind = upper_case(trim(type));
    const double f = proc_state().trig.cal_freq;
    if (kind == "EDGE" || kind == "CH1")
        return check("CLOSE SG_OUT:CH1", f, 0.9, 0.2, 1, 1);
    if (kind == "GLITCH" || kind == "RUNT")
        return check("CLOSE SG_OUT:CH1", 101000000.0, 0.7, 0.5, 1, 0);
    for (int n = 2; n <= 4; ++n) {
        if (kind == command_text("CH1-CH%d", n))
            return check(command_text("CLOSE SG_OUT:CH1_CH%d", n).c_str(), f, 1.4, 0.2, n, 1);
    }
    // A type of no meaning is no measurement.
    return 0;
}

// The bus-driven generator and routes only; labels "%s".
constexpr ProcedureShape TPOSCHK{
    .revision = "$Revision: 1.2 $",
    .result_kind = 1,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = tposchk_step,
    .enter = skew_entry,
};

}  // namespace

int trig_pos_check() { return run_procedure(TPOSCHK); }

}  // namespace vrx
