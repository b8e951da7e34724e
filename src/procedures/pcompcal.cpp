// The probe-compensation calibration (probe_comp_cal): the top and base of
// the DUT's probe-compensation square measured on channel 1, then matched by
// a DC source read on the same channel, so the channel's own gain and offset
// errors cancel; the source's two voltages are the output's true levels.
// Amplitude and base are stored once both are measured and no step failed.
#include <cmath>
#include <cstdlib>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/pcompcal.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

// Handed to readDutSeq by settled_read and dcMatch alike, so the square and the source that
// replaces it are read under the same limit.
constexpr int READ_TIMEOUT_S = 20;

int dut(const std::string& command) { return DutWrite(command.c_str()); }

int offset(double volts) { return dut(command_text(":CH1:OFFSET %e", volts)); }

// A reading of channel 1 once its settings have settled.
int settled_read(const char* type, double* value)
{
    delay(step_state().first_delay);
    return readDutSeq(type, value, "CH1", 0, READ_TIMEOUT_S);
}

}  // namespace

// Works in two halves: the square's top and base are read first, then the DC source takes its
// place on channel 1 and dcMatch finds the voltages that read the same. Each level is matched at
// the offset it was finally read at, since the channel's offset error cancels only when the
// setting is the same in both halves. The two voltages and pc_amplitude_found are set after both
// matches, so a failure on the way leaves them as they were.
int measureProbeComp(double vdiv, double top_level, double averages, double tolerance, bool level_each_pair)
{
    TriggerCalState& s = proc_state().trig;
    double frequency = 0.0, x = 0.0, top = 0.0, y = 0.0, base = 0.0;
    // Half the top level centres a square whose base is near 0 V: a top of 0.5 V gives an offset
    // of 0.25 V.
    if (route("CLOSE PROBE_COMP:CH1") == -1 || offset(top_level / 2.0) == -1 ||
        dut(":TRIGGER:MAIN:LEVEL 0.2") == -1 || settled_read("FREQUENCY", &frequency) == -1)
        return -1;
    s.pc_frequency = frequency;
    if (dut(command_text(":CH1:VOLTS %e", vdiv)) == -1 ||
        dut(command_text(":ACQUIRE:NUMAVG %d", static_cast<int>(2.0 * averages))) == -1 ||
        sendCmdList("MF_SET_LOC", SCOPE_STEP, -1) == -1)
        return -1;
    // Each level read at the offset that puts it mid-screen.
    const auto level = [&] { return level_each_pair ? dut(":TRIGGER:MAIN:LEVEL 0.2") : 0; };
    // The first MAXIMUM is only an estimate, taken at the table's level; it becomes the offset for
    // the second, which is the one kept.
    if (level() == -1 || offset(top_level) == -1 || settled_read("MAXIMUM", &x) == -1 || offset(x) == -1 ||
        settled_read("MAXIMUM", &top) == -1)
        return -1;
    // The table has no entry for the base, so the first look puts 0 V four divisions below the
    // centre: at 0.1 V/div the offset is 0.4 V.
    if (level() == -1 || offset(vdiv * 4.0) == -1 || settled_read("MINIMUM", &y) == -1 || offset(y) == -1 ||
        settled_read("MINIMUM", &base) == -1)
        return -1;
    // The source's output on at the first level tried, off once both are matched.
    double u_top = 0.0, u_base = 0.0;
    // A DC level has no edge to trigger on, hence the line trigger. The source is set to the
    // measured top before its output goes on.
    if (route("CLOSE PS_OUT:CH1") == -1 || dut(":TRIGGER:MAIN:EDGE:SOURCE LINE") == -1 ||
        dut(command_text(":ACQUIRE:NUMAVG %d", static_cast<int>(averages))) == -1 || offset(top) == -1 ||
        Ps(command_text("VOLTS %e", top).c_str(), 1) == -1 || Ps("OUT ON", 1) == -1 ||
        dcMatch(top, vdiv, tolerance, &u_top) == -1 || offset(base) == -1 ||
        dcMatch(base, vdiv, tolerance, &u_base) == -1 || Ps("OUT OFF", 1) == -1)
        return -1;
    s.pc_top_volts = u_top;
    s.pc_base_volts = u_base;
    // Volts to millivolts: 0.5 V and 0.01 V give 490 mV.
    s.pc_amplitude_mv = (u_top - u_base) / 0.001;
    s.pc_amplitude_found = true;
    current_step().value = s.pc_amplitude_mv;
    return 0;
}

namespace {

// The fifth table entry chooses the result: 0 measures everything, 1 reports the base, any other
// value the frequency. The last two touch no instrument and only report what a mode 0 step left in
// the run state, so that step has to come first.
int pcompcal_step()
{
    std::vector<std::string> table;
    if (read_ptable(5, &table) == -1)
        return -1;
    double v[5] = {};
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        v[i] = std::strtod(table[static_cast<std::size_t>(i)].c_str(), &end);
        // strtod leaves end at the start when it finds no number, and it accepts "inf" and "nan",
        // which isfinite turns away.
        if (end == table[static_cast<std::size_t>(i)].c_str() || !std::isfinite(v[i]))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    TriggerCalState& s = proc_state().trig;
    const int mode = static_cast<int>(v[4]);
    if (mode == 0)
        return measureProbeComp(v[0], v[1], v[2], v[3], false);
    if (mode == 1) {
        // The base is the one the amplitude's step matched.
        if (!s.pc_amplitude_found)
            return record_error("TESTERROR-> runStep: NO PROBE COMPENSATION LEVELS MEASURED");
        s.pc_base_mv = s.pc_base_volts / 0.001;
        s.pc_base_found = true;
        current_step().value = s.pc_base_mv;
        return 0;
    }
    current_step().value = s.pc_frequency;
    return 0;
}

// Needs a mode 0 and a mode 1 step to have succeeded since probe_comp_enter, as each sets one of
// the flags.
bool pcompcal_complete()
{
    const TriggerCalState& s = proc_state().trig;
    return s.pc_amplitude_found && s.pc_base_found;
}

// The constants are kept in volts, amplitude at index 1 and base at index 2; the check reads index
// 1 back, so the order must stay.
int pcompcal_write()
{
    const TriggerCalState& s = proc_state().trig;
    return setFloatConst(s.probe_comp_address, 1, s.pc_amplitude_mv * 0.001) == -1 ||
                   setFloatConst(s.probe_comp_address, 2, s.pc_base_mv * 0.001) == -1
               ? -1
               : 0;
}


constexpr ProcedureShape PCOMPCAL{
    .revision = "$Revision: 1.2 $",
    .result_kind = 1,
    .precision = 3,
    .limit_precision = 2,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = pcompcal_step,
    .enter = probe_comp_enter,
    .calibration = true,
    .results_complete = pcompcal_complete,
    .write_constants = pcompcal_write,
};

}  // namespace

// The margin scales with the measured value: for 0.5 V it is 1 mV, so 0.501 passes and 0.502 does
// not.
bool amplitude_matches(double stored, double measured)
{
    // 0.2 % exactly still matches, whatever the rounding of the product.
    return std::fabs(stored - measured) <= 0.002 * std::fabs(measured) * (1.0 + 1e-9);
}

// Bisection, relying on a reading that rises with the source voltage. For 0.5 V at 0.1 V/div the
// interval is 0.1 to 0.9 V and the first try 0.5 V; a reading of 0.52 makes that the upper end,
// and the next try is 0.3 V. `source` is written only on a match.
int dcMatch(double level, double vdiv, double tolerance, double* source)
{
    double hi = level + 4.0 * vdiv, lo = level - 4.0 * vdiv;
    double u = (lo + hi) / 2.0;
    for (int pass = 0; pass < DC_MATCH_PASSES; ++pass) {
        double m = 0.0;
        if (Ps(command_text("VOLTS %e", u).c_str(), 1) == -1)
            return -1;
        delay(step_state().first_delay);
        if (readDutSeq("MEAN", &m, "CH1", 1, READ_TIMEOUT_S) == -1)
            return -1;
        if (m > level)
            hi = u;
        else
            lo = u;
        if (std::fabs(level - m) < tolerance) {
            *source = u;
            return 0;
        }
        u = (hi + lo) / 2.0;
    }
    (void)testError("dcMatch", command_text("DC LEVEL %g V NOT MATCHED WITHIN %g V", level, tolerance).c_str());
    return -1;
}

int probe_comp_cal() { return run_procedure(PCOMPCAL); }

// Clearing both flags keeps an earlier run's levels from counting as this run's. The address read
// here serves the constants' writing and the check's comparison.
int probe_comp_enter()
{
    TriggerCalState& s = proc_state().trig;
    s.pc_amplitude_found = s.pc_base_found = false;
    VarRecord v{};
    if (CntlVar("PROBE_COMP_ADDRESS", &v, SCOPE_TEST) == -1)
        return -1;
    s.probe_comp_address = static_cast<long>(v.value);
    return 0;
}

}  // namespace vrx
