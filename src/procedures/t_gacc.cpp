// The glitch and timeout trigger accuracy check (glitch_trig_acc): the width
// at which the glitch trigger changes state, found as the pulse-timer
// latency calibration finds it, against the width set; and whether the
// timeout trigger fires on levels held a little longer than its time.
#include <algorithm>
#include <cstdlib>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/widthsrch.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/textsrch.h"

namespace vrx {
namespace {

// By the formula in generator, this width corresponds to 1 GHz.
constexpr double LOWEST_WIDTH_S = 5e-10;

int dut(const std::string& command) { return DutWrite(command.c_str()); }

// The period is twice the width, so each half cycle lasts one width: 5 ns gives 100 MHz. A zero
// width would divide by zero, so the step checks it first.
int generator(double amplitude, double width)
{
    const std::string s = command_text("ATTEN %d;VPP %e; FREQ %e;OUT ON", proc_state().gen_atten, amplitude * 0.05,
                                       1.0 / (width * 2.0));
    return Sg(s.c_str(), 1) == -1 ? -1 : 0;
}

// The table holds width in seconds, polarity (1 is positive), tolerance in percent, amplitude, and
// whether the polarity is triggered by name (1) or as EITHER. The section's name decides between
// the timeout and the glitch check.
int t_gacc_step()
{
    std::vector<std::string> table;
    if (read_ptable(5, &table) == -1)
        return -1;
    double v[5] = {};
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        v[i] = std::strtod(table[static_cast<std::size_t>(i)].c_str(), &end);
        // strtod leaves end at the start when it finds no number, so an empty or wordy entry is
        // refused instead of counting as 0.
        if (end == table[static_cast<std::size_t>(i)].c_str())
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    const double width = v[0], tolerance_pct = v[2], amplitude = v[3];
    const bool positive = static_cast<int>(v[1]) == 1, named = static_cast<int>(v[4]) == 1;
    // The negated test refuses NaN as well as zero and negative widths.
    if (!(width > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    StepRecord& step = current_step();
    if (route(command_text("CLOSE SG_OUT:CH%d", step_state().current_channel).c_str()) == -1)
        return -1;
    if (containsText(proc_state().section.c_str(), "TIMEOUT")) {
        // This branch stores a 1.0 or 0.0 flag where the glitch branch stores nanoseconds, so each
        // sets its own CMP_DEF.
        step.CMP_DEF = 6;
        double rate = 0.0;
        // The timeout is 80 % of the time a level is held: with 100 ns levels it is 80 ns, so a
        // working trigger fires on them.
        if (generator(amplitude, width) == -1 ||
            dut(command_text(":TRIGGER:MAIN:PULSE:TIMEOUT:TIME %g;*WAI", width * 0.8)) == -1)
            return -1;
        delay(step_state().first_delay);
        if (acqRate(200, &rate) == -1)
            return -1;
        step.value = rate > 1.0 ? 1.0 : 0.0;
        return 0;
    }
    const char* word = positive ? "POSITIVE" : "NEGATIVE";
    if (dut(command_text(":TRIGGER:MAIN:PULSE:GLITCH:WIDTH %g", width)) == -1)
        return -1;
    if (named) {
        if (dut(command_text(":TRIGGER:MAIN:PULSE:GLITCH:POLARITY %s", word)) == -1)
            return -1;
    } else {
        // With EITHER, the polarity is chosen by the comparator slope, which takes the opposite
        // word: positive sends NEGATIVE. Both ramp DACs are set to 0 first.
        const TriggerCalState& s = proc_state().trig;
        if (dut(":TRIGGER:MAIN:PULSE:GLITCH:POLARITY EITHER") == -1 || setDac(s.ramp_dacs[0], 0) == -1 ||
            setDac(s.ramp_dacs[1], 0) == -1 ||
            dut(positive ? ":SIGCOMPSLOPE NEGATIVE, NOINVERT, ALPHA" : ":SIGCOMPSLOPE POSITIVE, NOINVERT, ALPHA") == -1)
            return -1;
    }
    double found = 0.0;
    // The generator must already run at the nominal width when the search starts. The tolerance is
    // passed in seconds: 10 % of 5 ns is 5e-10.
    if (generator(amplitude, width) == -1 ||
        widthThreshold(width, tolerance_pct / 100.0 * width, LOWEST_WIDTH_S, "FREQ %g", &found) == -1)
        return -1;
    step.CMP_DEF = 1;
    step.value = found * 1e9;
    return 0;
}

// Looks up the two DAC numbers once at test scope; t_gacc_step needs them in its EITHER branch, so
// this must have run before it.
int t_gacc_enter()
{
    TriggerCalState& s = proc_state().trig;
    VarRecord v{};
    if (CntlVar("FAST1_DAC", &v, SCOPE_TEST) == -1)
        return -1;
    s.ramp_dacs[0] = static_cast<std::int16_t>(v.value);
    if (CntlVar("SLOW1_DAC", &v, SCOPE_TEST) == -1)
        return -1;
    s.ramp_dacs[1] = static_cast<std::int16_t>(v.value);
    return 0;
}

// The channel loop with MF_SET_SEC; widths in ns.
constexpr ProcedureShape T_GACC{
    .revision = "$Revision: 1.3 $",
    .result_kind = 1,
    .precision = 3,
    .limit_precision = 2,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = t_gacc_step,
    .enter = t_gacc_enter,
};

}  // namespace

int glitch_trig_acc() { return run_procedure(T_GACC); }

}  // namespace vrx
