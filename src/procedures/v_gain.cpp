// vert_gain: the gain error of each channel, in percent, from the means at
// two levels a span of divisions apart about an offset; with the DMM flag
// the applied levels are those the multimeter reads.
#include <cmath>
#include <string>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/tmode.h"

namespace vrx {
namespace {

constexpr int MEAN_TIMEOUT_S = 40;
constexpr std::int16_t DMM_SETTLE_MS = 1000;

struct GainStep {
    double vdiv = 0.0, offset = 0.0;
    bool dmm = false;
};

// The mean with level u applied (the DMM's reading of it into *u with the flag).
int measure_at(const GainStep& g, double* u, double* mean)
{
    const StepsState& s = step_state();
    const int ch = s.current_channel;
    if (!g.dmm) {
        if (route_send("CLOSE PS_OUT:CH%d", ch) == -1 || ps_send("VOLTS %e", *u) == -1)
            return -1;
    } else {
        if (route_send("CLOSE PS_OUT:CH%d_WDM", ch) == -1 || ps_send("AMP %e", *u / 50.0) == -1)
            return -1;
        delay(s.second_delay);
        delay(DMM_SETTLE_MS);
        double reading = 0.0;
        if (Dm("SEND 3", &reading, 1) == -1 || Dm("SEND 3", &reading, 1) == -1)
            return -1;
        *u = reading;
        if (route_send("CLOSE PS_OUT:CH%d", ch) == -1)
            return -1;
    }
    if (g.offset != 0.0)
        delay(s.first_delay);
    delay(s.second_delay);
    return readDutSeq("MEAN", mean, channel_source().c_str(), 0, MEAN_TIMEOUT_S);
}

int run_step()
{
    Ptable t;
    GainStep g;
    long averages = 0, flag = 0;
    double span = 0.0;
    if (t.read(5) == -1 || t.number(0, &g.vdiv) == -1 || t.number(1, &g.offset) == -1 ||
        t.integer(2, &averages) == -1 || t.number(3, &span) == -1 || t.integer(4, &flag) == -1)
        return -1;
    g.dmm = flag != 0;
    const int ch = step_state().current_channel;
    if (dut_send(":CH%d:VOLTS %e", ch, g.vdiv) == -1 || dut_send(":CH%d:OFFSET %e", ch, g.offset) == -1 ||
        dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1 || send_set_loc() == -1 ||
        dut_send("CH%d:POSITION 0.0", ch) == -1 || Ps("OUT ON", 1) == -1)
        return -1;
    if (g.dmm) {
        FoundInstrument dmm;
        if (tmodeSet('b') && find_instrument("Dm", 1, &dmm) == 0 && dmm.driver_id.find("fl884") != std::string::npos &&
            dm_set("NATIVE S1") == -1)
            return -1;
        if (dm_set("MODE DCV;RANGE AUTO DCV") == -1)
            return -1;
    }
    if (g.offset != 0.0 && g.vdiv < 0.005) {
        // The trace moved by its error at the offset, so both levels stay on screen.
        double u = g.offset, mean = 0.0;
        if (measure_at(g, &u, &mean) == -1 || dut_send("CH%d:POSITION %e", ch, (g.offset - mean) / g.vdiv) == -1)
            return -1;
    }
    double up = g.offset + span * g.vdiv / 2.0, down = g.offset - span * g.vdiv / 2.0;
    double m_up = 0.0, m_down = 0.0;
    if (measure_at(g, &up, &m_up) == -1 || measure_at(g, &down, &m_down) == -1)
        return -1;
    const double applied = std::fabs(up - down);
    if (store_plain((std::fabs(m_up - m_down) - applied) / applied * 100.0) == -1)
        return -1;
    return Ps("RESET", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape V_GAIN{
    .revision = "$Revision: 1.4 $",
    .reads = READS_OFFSET_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int vert_gain() { return run_procedure(V_GAIN); }

}  // namespace vrx
