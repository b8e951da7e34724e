// vert_hfstep: the high-frequency step response of each channel, the rise
// time and aberrations of a fast edge brought down to five divisions by
// the step attenuator; or the flatness of a generator's sine at a step's
// number of divisions.
#include <cstdio>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/pmeasure.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/beginend.h"
#include "steps/chkspec.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

constexpr int ACQ_TIMEOUT_S = 60;
constexpr int RECORD_POINTS = 1000;
constexpr int BIN_WIDTH = 128;
constexpr int SEQ_COUNT = 40;
// The calibration generator's fast edge feeds the attenuator: 2 V into
// 50 ohms, 150 ps. The attenuator divides it down to the step's pulse.
constexpr const char* EDGE_SETUP = "MODE FE;FREQ 1e5;POL POS;UNIT .5;MULT 4;TERM LOW;OUT ON";
constexpr double SOURCE_VOLTS = 2.0;
// The pulse measured must have at least this share of the amplitude set up.
constexpr double MIN_PULSE_SHARE = 0.5;

int read_variables()
{
    if (test_delay("SETUP_DELAY", &step_state().first_delay) == -1)
        return -1;
    VerifyState& k = proc_state().verify;
    k.hfstep_vdiv = -1.0;
    k.hfstep_channel = 0;
    return 0;
}

int at_entry() { return Cg(EDGE_SETUP, 1) == -1 ? -1 : 0; }

int at_section(const std::string&)
{
    VerifyState& k = proc_state().verify;
    VarRecord v{};
    if (CntlVar("SYSTEM_RISETIME", &v, SCOPE_SECTION) == -1)
        return -1;
    k.hfstep_t_sys = v.value;
    if (CntlVar("ABS_DURATION", &v, SCOPE_SECTION) == -1)
        return -1;
    k.hfstep_window = v.value;
    if (CntlVar("TIME_PER_DIV", &v, SCOPE_SECTION) == -1)
        return -1;
    if (v.value > 0.0 && dut_send("HORIZONTAL:SCALE %e", v.value) == -1)
        return -1;
    // Another section's time base: the kept pulse is not this one's.
    k.hfstep_vdiv = -1.0;
    return 0;
}

// The pulse at the channel's input, as the documented set-up sizes it.
double pulse_amplitude(double vdiv)
{
    double a = 5.0 * vdiv;
    if (a > 25.0)
        a = 25.0;
    if (vdiv == 0.101)
        a = 0.5;
    if (vdiv == 1.01)
        a = 5.0;
    return a;
}

// The flatness of the generator's sine: its amplitude against the
// divisions asked, in percent.
int flatness_step(double vdiv, long averages)
{
    const int ch = step_state().current_channel;
    double divs = 0.0, scale = 0.0;
    if (step_number("NUM_DIVS", &divs) == -1)
        return -1;
    if (route_send("RESET;CLOSE SG_OUT:CH%d", ch) == -1 || send_set_loc() == -1 ||
        dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1 ||
        dut_number(&scale, "HORIZ:MAIN?") == -1)
        return -1;
    if (!(scale > 0.0) || !(divs > 0.0)) {
        (void)testError("runStep", "FREQUENCY AND SCALE MUST BE ABOVE 0");
        return -1;
    }
    // Ten cycles across the screen's ten divisions.
    if (sg_send("PATH SG_OUT CH1;VPP %f;FREQ %f; OUT ON", divs * vdiv, 1.0 / scale) == -1)
        return -1;
    delay(step_state().first_delay);
    double amplitude = 0.0;
    if (readDutSeq("AMPLITUDE", &amplitude, channel_source().c_str(), 0, SEQ_COUNT) == -1)
        return -1;
    if (store_plain((amplitude / (divs * vdiv) - 1.0) * 100.0) == -1)
        return -1;
    return Sg("OUT OFF", 1) == -1 ? -1 : 0;
}

// A failed step leaves its waveform in the channel's reference memory for
// the technician who looks at the unit after.
int save_if_failed()
{
    const StepRecord& step = current_step();
    if (!step.spec || value_passes(step.CMP_DEF, step.value, effective_limits(*step.spec)))
        return 0;
    const int ch = step_state().current_channel;
    return dut_send(":SAVE:WAVEFORM CH%d, REF%d", ch, ch);
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0;
    long averages = 0, type = 0;
    if (t.read(3) == -1 || t.number(0, &vdiv) == -1 || t.integer(1, &averages) == -1 || t.integer(2, &type) == -1)
        return -1;
    if (type < 0 || type > 4)
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    if (type == 4)
        return flatness_step(vdiv, averages) == -1 ? -1 : save_if_failed();

    StepsState& s = step_state();
    VerifyState& k = proc_state().verify;
    const int ch = s.current_channel;
    if (route_send("CLOSE ATTEN_OUT:CH%d", ch) == -1)
        return -1;
    const bool kept = vdiv == k.hfstep_vdiv && ch == k.hfstep_channel && !s.reference_invalid && !k.hfstep_repeat;
    if (!kept) {
        k.hfstep_repeat = s.step_repeat > 0;
        if (send_set_loc() == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
            dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1)
            return -1;
        const double a = pulse_amplitude(vdiv);
        if (!(a > 0.0) || a > SOURCE_VOLTS) {
            (void)testError("runStep", "PULSE AMPLITUDE BEYOND THE EDGE SOURCE");
            return -1;
        }
        char divide[40];
        std::snprintf(divide, sizeof divide, "DIVIDE %e", SOURCE_VOLTS / a);
        if (dut_send("CH%d:OFFSET %e", ch, a / 2.0) == -1 || Atten(divide, 1) == -1 ||
            dut_send(":TRIGGER:MAIN:LEVEL %f", a / 2.0) == -1)
            return -1;
        delay(s.first_delay);
        std::vector<std::int16_t> record;
        PulseResult p;
        if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(&record, 2) == -1)
            return -1;
        if (record.size() > static_cast<std::size_t>(RECORD_POINTS))
            record.resize(RECORD_POINTS);
        if (pmeasure(&record, BIN_WIDTH, &p, k.hfstep_window, k.hfstep_t_sys) == -1)
            return -1;
        // Noise alone has a top, a base and edges of a sort: the pulse set up
        // must be there before its rise time means anything.
        if (!(p.top - p.base >= MIN_PULSE_SHARE * a)) {
            (void)testError("runStep", "NO PULSE SIGNAL PRESENT");
            return -1;
        }
        k.hfstep_rise = p.rise;
        k.hfstep_over = p.overshoot;
        k.hfstep_under = p.undershoot;
        k.hfstep_vdiv = vdiv;
        k.hfstep_channel = ch;
        s.reference_invalid = false;
    }
    int rc = 0;
    switch (type) {
    case 0: rc = store_measured(k.hfstep_rise); break;
    case 1: rc = store_plain(k.hfstep_over + k.hfstep_under); break;
    case 2: rc = store_plain(k.hfstep_over); break;
    default: rc = store_plain(-k.hfstep_under); break;
    }
    return rc == -1 ? -1 : save_if_failed();
}

constexpr ProcedureShape V_HFSTEP{
    .revision = "$Revision: 1.2 $",
    .reads = READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .read_variables = read_variables,
    .enter = at_entry,
    .section_begin = at_section,
};

}  // namespace

int vert_hfstep() { return run_procedure(V_HFSTEP); }

}  // namespace vrx
