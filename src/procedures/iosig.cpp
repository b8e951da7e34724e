// io_signals: the rear panel's outputs and the auxiliary trigger: the CH3
// signal output's offset and volts a division, the main and delayed gates'
// high and low levels (each brought to CH1 through the rear selector the
// step's SWITCH_PATH routes), the auxiliary trigger's sensitivity and level.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

// Timeout for the gate level readings; mean_ch1() does not use it.
constexpr int MEAN_TIMEOUT_S = 20;

// Reads the two settling times the measurements below wait for: first_delay before the CH1
// readings, second_delay before the trigger state is read.
int at_entry()
{
    StepsState& s = step_state();
    // Both variables get the same treatment, each clamped to 0..32767 because the delays are
    // int16: 50000 is stored as 32767.
    for (auto [name, out] : {std::pair{"ACQ_DELAY1", &s.first_delay}, std::pair{"ACQ_DELAY2", &s.second_delay}}) {
        VarRecord v{};
        if (CntlVar(name, &v, SCOPE_TEST) == -1)
            return -1;
        *out = static_cast<std::int16_t>(v.value < 0.0 ? 0.0 : v.value > 32767.0 ? 32767.0 : v.value);
    }
    return 0;
}

// Gives the first line of a control text and ignores further ones. A text that is absent or has no
// lines is a recorded error, so on success *out has been set.
int text_of(const char* name, std::int16_t scope, std::string* out)
{
    std::vector<std::string> v;
    const int found = read_text_list(name, scope, &v);
    if (found == -1)
        return -1;
    if (found == 0 || v.empty())
        return record_error("CONTROL ERROR-> TEXT %s NOT FOUND", name);
    *out = v[0];
    return 0;
}

// The wait comes first so that the setting a caller has just sent has settled by the time CH1's
// mean is read.
int mean_ch1(double* value)
{
    delay(step_state().first_delay);
    return readDutImmed("MEAN", value, "CH1", 0);
}

// Both branches take a difference of two CH1 means, so a constant error in CH1's reading drops
// out. Any text without OFFSET in it selects the volts per division measurement.
int ch3_out(const std::string& meas)
{
    double m1 = 0.0, m2 = 0.0;
    if (meas.find("OFFSET") != std::string::npos) {
        // The output's own level: CH1 as the step set it up, then DC-coupled.
        if (dut_send(":ACQUIRE:MODE AVERAGE") == -1)
            return -1;
        delay(step_state().first_delay);
        // The sequence matters: m1 is read under the step's own coupling. The change to SAMPLE and
        // back to AVERAGE encloses the coupling change and the forced trigger, and m2 is read
        // after it.
        if (dut_send(":TRIGGER FORCE") == -1 || mean_ch1(&m1) == -1 || dut_send(":ACQUIRE:MODE SAMPLE") == -1 ||
            dut_send(":CH1:COUPLING DC") == -1 || dut_send(":TRIGGER FORCE") == -1 ||
            dut_send(":ACQUIRE:MODE AVERAGE") == -1 || mean_ch1(&m2) == -1)
            return -1;
        return store_measured(m2 - m1);
    }
    // Volts a division: CH3's offset moved by 3 divisions of 0.1 V each way.
    if (dut_send(":CH3:OFFSET -0.3") == -1 || mean_ch1(&m1) == -1 || dut_send(":CH3:OFFSET 0.3") == -1 ||
        mean_ch1(&m2) == -1 || store_measured((m1 - m2) / 6.0) == -1)
        return -1;
    // The two offsets lie 6 divisions apart, hence the divisor: means of 0.3 V and -0.3 V give 0.6
    // / 6 = 0.1 V a division. CH3's offset then goes back to zero.
    return dut_send(":CH3:OFFSET 0.0");
}

// Expects one of the two gate types, as run_step() ensures; whatever is not MAIN_GATE is treated
// as the delayed gate.
int gate(const std::string& type, const std::string& meas)
{
    if (dut_send(type == "MAIN_GATE" ? ":HORIZONTAL:MODE MAIN" : ":HORIZONTAL:MODE DELAYED") == -1)
        return -1;
    delay(step_state().first_delay);
    // The names must match exactly; any other MEAS_TYPE is measured as the low level.
    const bool high = meas == "HI_MEG" || meas == "HI_FIFTY";
    double level = 0.0;
    if (readDutSeq(high ? "HIGH" : "LOW", &level, "CH1", 0, MEAN_TIMEOUT_S) == -1 || store_measured(level) == -1)
        return -1;
    // CH1's offset is returned to zero once the level is stored, so a step's own offset does not
    // carry over.
    return dut_send(":CH1:OFFSET 0.0");
}

// Applies the step's generator signal, lets the DUT set its trigger level on it, and stores
// whether the DUT then reports a trigger.
int aux_sensitivity()
{
    std::string generator, setup;
    double amplitude = 0.0;
    if (text_of("GEN_TYPE", SCOPE_STEP, &generator) == -1 || text_of("GEN_SETUP", SCOPE_STEP, &setup) == -1 ||
        step_number("GEN_AMPL", &amplitude) == -1)
        return -1;
    char command[COMMAND_BUFFER + 1];
    std::snprintf(command, sizeof command, "VPP %e", amplitude);
    int sent = 0;
    // The setup text goes out before the amplitude, so GEN_AMPL overrides an amplitude given in
    // the setup.
    if (generator == "Sg")
        sent = Sg(setup.c_str(), 1) == -1 || Sg(command, 1) == -1 ? -1 : 0;
    else if (generator == "Fg")
        sent = Fg(setup.c_str(), 1) == -1 || Fg(command, 1) == -1 ? -1 : 0;
    else
        return record_error("CONTROL FILE ERROR: GEN_TYPE %.20s IS NO GENERATOR FAMILY", generator.c_str());
    if (sent == -1 || dut_send(":TRIGGER:MAIN SETLEVEL") == -1 || busyWait(10, 500) == -1)
        return -1;
    // The trigger state is read only after the level search has finished and second_delay has
    // passed, or it could still describe the earlier level.
    delay(step_state().second_delay);
    std::string state;
    if (readDutStr("TRIGGER:STATE?", &state) == -1)
        return -1;
    current_step().CMP_DEF = 6;
    // The result is a flag, not a level: an answer beginning with T stores 1, anything else, an
    // empty answer included, stores 0.
    return store_plain(!state.empty() && state[0] == 'T' ? 1.0 : 0.0);
}

// Routes the signal first, then branches on the section's TEST_TYPE. MEAS_TYPE is read only for
// the three types that need it, so the trigger steps may omit it.
int run_step()
{
    std::string path, type, meas, selected;
    if (text_of("SWITCH_PATH", SCOPE_STEP, &path) == -1 || route_send("%s", path.c_str()) == -1 || send_set_loc() == -1 ||
        readDutStr("SELECT?", &selected) == -1 || text_of("TEST_TYPE", SCOPE_SECTION, &type) == -1)
        return -1;
    int rc = 0;
    if (type == "CH3_OUT" || type == "MAIN_GATE" || type == "DELAYED_GATE") {
        if (text_of("MEAS_TYPE", SCOPE_STEP, &meas) == -1)
            return -1;
        rc = type == "CH3_OUT" ? ch3_out(meas) : gate(type, meas);
    } else if (type == "AUX_TRIG_SENS") {
        rc = aux_sensitivity();
    } else if (type == "AUX_TRIG_LEVEL") {
        double level = 0.0;
        // The level is queried after busyWait() because SETLEVEL makes the DUT search for it; the
        // earlier value would be read otherwise.
        rc = dut_send(":TRIGGER:MAIN SETLEVEL") == -1 || busyWait(10, 500) == -1 ||
                     dut_number(&level, ":TRIGGER:MAIN:LEVEL?") == -1 || store_measured(level) == -1
                 ? -1
                 : 0;
    } else {
        return record_error("CONTROL FILE ERROR: TEST_TYPE %.20s IS NOT KNOWN", type.c_str());
    }
    if (rc == -1)
        return -1;
    // Puts acquisition back to free-running sample mode for the next step; ch3_out()'s offset
    // measurement, for one, ends in AVERAGE mode.
    return dut_send(":ACQUIRE:MODE SAMPLE") == -1 || dut_send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 ||
                   dut_send(":ACQUIRE:STATE RUN") == -1
               ? -1
               : 0;
}

constexpr ProcedureShape IOSIG{
    .revision = "$Revision: 1.2 $",
    .walk = StepWalk::per_channel_plain,
    .reads = READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .enter = at_entry,
};

}  // namespace

int io_signals() { return run_procedure(IOSIG); }

}  // namespace vrx
