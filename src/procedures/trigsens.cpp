// trig_msens, trig_dsens: the edge-trigger sensitivity of the main and the
// delayed trigger: the smallest amplitude (in divisions) the trigger fires
// on, found by bisection, or a pass/fail at the step's limits; mode 3
// checks that a grounded input does not trigger.
#include <cmath>
#include <string>

#include "control/cntl_interface.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/beginend.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

// Tests at what amplitude an edge trigger fires, with one body, trigsens, for both the main and
// the delayed trigger. The entry reads the settling delay and the search resolution into shared
// state. Each step takes its settings from a table row, prepares the DUT and the generator,
// measures the path's gain at higher frequencies, and then searches for the threshold or tests the
// limits, according to the mode. Amplitudes for the DUT are divided by that gain before they are
// sent.
constexpr double SG_FROM_HZ = 10000000.0;
constexpr int GAIN_TIMEOUT_S = 20;

enum Which { MAIN = 0, DELAYED = 1 };
const char* trigger_name(int which) { return which == MAIN ? "MAIN" : "DELAY"; }

// Lets the rest of the code set the output and amplitude without asking which generator is in use;
// trigsens makes the choice once per step, by frequency.
struct Generator {
    bool sg = true;
    int send(const std::string& command) const
    {
        return sg ? Sg(command.c_str(), 1) : Fg(command.c_str(), 1);
    }
    // The amplitude command: the function generator's amplitude is doubled.
    int amplitude(double vpp, const char* tail = "") const
    {
        char text[80];
        std::snprintf(text, sizeof text, "VPP %e%s", sg ? vpp : 2.0 * vpp, tail);
        return send(text);
    }
};

int entry_common()
{
    if (test_delay("TRIG_DELAY", &step_state().second_delay) == -1)
        return -1;
    VarRecord v{};
    if (CntlVar("RESOLUTION", &v, SCOPE_TEST) == -1)
        return -1;
    // The control file gives the resolution in thousandths of the amplitude's unit: 5 becomes
    // 0.005 V.
    proc_state().verify.sens_resolution = v.value * 0.001;
    return sg_send("PATH SG_OUT CH1; ATTEN %d", proc_state().gen_atten);
}

// Three "TRIGGER:STATE?" replies in a row that begin with 'T'.
int triggered(bool* yes)
{
    *yes = false;
    for (int i = 0; i < 3; ++i) {
        std::string state;
        if (readDutStr("TRIGGER:STATE?", &state) == -1)
            return -1;
        // One reply of another kind settles the answer as no, so a trigger that fires only now and
        // then does not count.
        if (state.empty() || state[0] != 'T')
            return 0;
    }
    *yes = true;
    return 0;
}

int set_trig_level(int which)
{
    const char* name = trigger_name(which);
    double level = 0.0;
    // Each call starts from the same level, whatever the previous step left, and gives the DUT
    // time to take it before SETLEVEL.
    if (dut_send(":TRIGGER:%s:LEVEL 0.1", name) == -1)
        return -1;
    delay(step_state().second_delay);
    if (dut_send(":TRIGGER:%s SETLEVEL", name) == -1 || busyWait(10, 500) == -1)
        return -1;
    return dut_number(&level, ":TRIGGER:%s:LEVEL?", name);
}

// Waits, asks; not triggered: waits four times as long and asks once more.
int triggered_after_wait(bool* yes)
{
    const std::int16_t wait = step_state().second_delay;
    delay(wait);
    if (triggered(yes) == -1)
        return -1;
    if (!*yes) {
        // delay() is given a 16-bit value here, so the product is capped: a wait of 10000 gives
        // 32767 and not a wrapped 40000.
        delay(static_cast<std::int16_t>(std::min(4 * static_cast<int>(wait), 32767)));
        if (triggered(yes) == -1)
            return -1;
    }
    return 0;
}

// Bisects with hi as the smallest amplitude seen to trigger and lo as the largest seen not to. The
// start is 20 % above the upper limit. With a limit of 1, 0.1 V a division and a gain of 1 it
// tries 0.24 V, then 0.12 V; if that does not trigger, 0.18 V is next. At a resolution of 0.005 V
// it ends after seven amplitudes.
int sens_search(const Generator& gen, double vdiv, double g, double* found)
{
    double low = 0.0, high = 0.0;
    if (step_limits(&low, &high) == -1)
        return -1;
    const double r = proc_state().verify.sens_resolution;
    double hi = high * vdiv * 2.4 / g, lo = 0.0, a = hi;
    for (bool first = true;; first = false) {
        if (gen.amplitude(a) == -1)
            return -1;
        delay(step_state().second_delay);
        bool yes = false;
        if (triggered(&yes) == -1)
            return -1;
        if (yes) {
            hi = a;
        } else if (first) {
            // Only the starting amplitude gets a second, longer wait, because a miss there ends
            // the whole search.
            delay(static_cast<std::int16_t>(std::min(4 * static_cast<int>(step_state().second_delay), 32767)));
            if (triggered(&yes) == -1)
                return -1;
            if (!yes)
                break;  // not even the starting amplitude: the step fails on its limit
            hi = a;
        } else {
            lo = a;
        }
        // Without the test on r, a resolution of 0 would keep the loop going for ever. The negated
        // comparison also ends it if a value is NaN.
        if (!(hi - lo >= r) || !(r > 0.0))
            break;
        a = (hi + lo) / 2.0;
    }
    *found = hi;
    return 0;
}

int trigsens(int which)
{
    Ptable t;
    double vdiv = 0.0, freq = 0.0, tdiv = 0.0;
    long mode = 0;
    if (t.read(5) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &freq) == -1 || t.number(3, &tdiv) == -1 ||
        t.integer(4, &mode) == -1)
        return -1;
    const std::string coupling = t.text(2);
    StepRecord& step = current_step();
    step.value = 0.0;
    const int ch = step_state().current_channel;
    const Generator gen{freq >= SG_FROM_HZ};
    // The coupling comes from the table as text. The finished command is later sent through "%s",
    // so a percent sign in it is not taken as a format.
    char coupling_cmd[COMMAND_BUFFER + 1];
    std::snprintf(coupling_cmd, sizeof coupling_cmd, ":TRIGGER:%s:EDGE:COUPLING %s", trigger_name(which),
                  coupling.c_str());
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || send_set_loc() == -1)
        return -1;

    // With the input grounded, not triggering is the good result and stores 1. The level is set
    // after grounding, so that it fits the grounded input. No path, gain or limit is needed, hence
    // the early return.
    if (mode == 3) {
        bool yes = false;
        if (gen.send("OUT OFF") == -1 || dut_send(":CH%d:COUPLING GND", ch) == -1 || dut_send("%s", coupling_cmd) == -1)
            return -1;
        delay(step_state().second_delay);
        if (dut_send(":TRIGGER:%s SETLEVEL", trigger_name(which)) == -1 || busyWait(10, 500) == -1)
            return -1;
        delay(step_state().second_delay);
        if (triggered(&yes) == -1)
            return -1;
        step.CMP_DEF = 5;
        step.value = yes ? 0.0 : 1.0;
        return 0;
    }

    if (dut_send(":CH%d:COUPLING DC", ch) == -1 || dut_send(":HORIZONTAL:MAIN:SCALE %e", tdiv) == -1)
        return -1;
    if (which == DELAYED) {
        if (dut_send(":HORIZONTAL:DELAY:SCALE %e", tdiv) == -1 || dut_send(":TRIGGER:MAIN:EDGE:COUPLING DC") == -1 ||
            dut_send(":TRIGGER:DELAY:EDGE:COUPLING DC") == -1)
            return -1;
    } else if (dut_send(":TRIGGER:MAIN:EDGE:COUPLING DC") == -1 || dut_send(":TRIGGER:MAIN:LEVEL 0.0") == -1) {
        return -1;
    }
    // The step's own coupling has to follow the DC settings above, which would otherwise replace
    // it.
    if (route_send(gen.sg ? "CLOSE SG_OUT:CH%d" : "CLOSE FG_OUT:CH%d", ch) == -1 || dut_send("%s", coupling_cmd) == -1)
        return -1;

    // The path's gain at this frequency, from the peak-to-peak the DUT sees.
    double g = 1.0;
    if (freq > SG_FROM_HZ) {
        double pp = 0.0;
        if (sg_send("FREQ %e; ATTEN %d; VPP %e; OUT ON", freq, proc_state().gen_atten, 5.0 * vdiv) == -1 ||
            dut_send(":ACQUIRE:MODE AVERAGE") == -1)
            return -1;
        // The gain is measured on the main time base with the channel as trigger source. For the
        // delayed trigger this is a temporary change, and the delayed mode and line source are put
        // back after the reading.
        if (which == DELAYED &&
            (dut_send(":HORIZONTAL:MODE MAIN") == -1 || dut_send(":TRIGGER:MAIN:EDGE:SOURCE CH%d", ch) == -1))
            return -1;
        if (set_trig_level(MAIN) == -1)
            return -1;
        delay(static_cast<std::int16_t>(std::min(4 * static_cast<int>(step_state().second_delay), 32767)));
        if (readDutSeq("PK2PK", &pp, channel_source().c_str(), 0, GAIN_TIMEOUT_S) == -1 ||
            dut_send(":ACQUIRE:MODE SAMPLE") == -1 || dut_send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 ||
            dut_send(":ACQUIRE:STATE RUN") == -1)
            return -1;
        // If 0.5 V is sent at 0.1 V a division and the DUT sees 0.4 V, the gain is 0.8, and 0.25 V
        // must be sent for 0.2 V to arrive.
        g = pp / (5.0 * vdiv);
        if (which == DELAYED &&
            (dut_send(":HORIZONTAL:MODE DELAYED") == -1 || dut_send(":TRIGGER:MAIN:EDGE:SOURCE LINE") == -1))
            return -1;
        // The gain is a divisor from here on, so zero, negative, infinite and NaN values have to
        // stop the step.
        if (!(g > 0.0) || !std::isfinite(g)) {
            (void)testError("runStep", "NO SIGNAL FOR THE PATH GAIN");
            return -1;
        }
    } else if (fg_send("FREQ %e; OUT OFF", freq) == -1) {
        return -1;
    }
    // The trigger levels are set while the output is off, so they follow the input at rest and not
    // the test signal.
    if (gen.send("OUT OFF") == -1 || set_trig_level(MAIN) == -1 || (which == DELAYED && set_trig_level(DELAYED) == -1) ||
        gen.send("OUT ON") == -1)
        return -1;

    // Converts the amplitude found back to the limits' unit, the reverse of the search's start:
    // 0.18 V at 0.1 V a division and a gain of 1 is stored as 0.9.
    if (mode == 0) {
        double a = 0.0;
        if (sens_search(gen, vdiv, g, &a) == -1)
            return -1;
        step.CMP_DEF = 1;
        if (store_plain(a * g / vdiv / 2.0) == -1)
            return -1;
    } else {
        double low = 0.0, high = 0.0;
        bool yes = false;
        // The trigger must fire at the upper limit. Mode 1 ends with that; the remaining modes
        // also require that it does not fire at the lower limit.
        if (step_limits(&low, &high) == -1 || gen.amplitude(high * vdiv * 2.0 / g, "; OUT ON") == -1 ||
            triggered_after_wait(&yes) == -1)
            return -1;
        if (!yes) {
            step.CMP_DEF = mode == 1 ? 4 : 7;
            step.value = 0.0;
        } else if (mode == 1) {
            step.CMP_DEF = 4;
            step.value = 1.0;
        } else {
            double a = low * vdiv * 2.0 / g;
            // A lower limit of 0 is sent to the signal generator as 0.001 V; the function
            // generator is sent the 0 itself.
            if (a == 0.0 && gen.sg)
                a = 0.001;
            if (gen.amplitude(a, "; OUT ON") == -1)
                return -1;
            delay(step_state().second_delay);
            if (triggered(&yes) == -1)
                return -1;
            step.CMP_DEF = 7;
            step.value = yes ? 0.0 : 1.0;
        }
    }
    return gen.send("OUT OFF") == -1 ? -1 : 0;
}

// The procedure table takes a step function without arguments, so each trigger has its own small
// wrapper.
int main_step() { return trigsens(MAIN); }
int delayed_step() { return trigsens(DELAYED); }

constexpr ProcedureShape T_MSENS{
    .revision = "$Revision: 1.3 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = main_step,
    .enter = entry_common,
};
constexpr ProcedureShape T_DSENS{
    .revision = "$Revision: 1.3 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = delayed_step,
    .enter = entry_common,
};

}  // namespace

int trig_msens() { return run_procedure(T_MSENS); }
int trig_dsens() { return run_procedure(T_DSENS); }

}  // namespace vrx
