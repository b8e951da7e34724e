// The pulse-timer latency calibration (pnp_latency_cal): the width at which
// the glitch trigger changes state for a short width (fast ramp) and a long
// one (slow ramp, through the timer's long path); their difference less
// the 66 ns between the widths is the timer's latency, stored per timer once
// both have been measured and no step failed.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/mansrc.h"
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

constexpr double WIDTH_GAP_S = 6.6e-08;
constexpr double WIDTH_TOLERANCE = 0.001;

int dut(const std::string& command) { return DutWrite(command.c_str()); }

// The generator's statements are separated by ';' (a ':' would join the
// frequency's number and fail the statement).
constexpr const char* WIDTH_FREQUENCY = "FREQ %g; OUT ON";

// A hand-set pulse fills 7 divisions at twice the channel's volts/div,
// within 1 %.
constexpr int MANUAL_DIVS = 7;
constexpr double MANUAL_TOLERANCE = 0.01;

// The frequency whose half period is the width: by bus, or set by the
// operator and checked at twice the volts/div, which is put back after.
int set_width_frequency(double w)
{
    const std::string command = command_text(WIDTH_FREQUENCY, 1.0 / (w * 2.0));
    if (!source_set_by_hand())
        return sgOperation(command.c_str(), GEN_LEVEL_AND_FREQUENCY, GeneratorCheck{});
    const std::string label = command_text("CH%d", step_state().current_channel);
    const GeneratorCheck check{label.c_str(), MANUAL_DIVS, MANUAL_TOLERANCE};
    if (sgOperationAtTwiceTheScale(command.c_str(), check) == -1)
        return -1;
    return sendCmdList("MF_SET_SEC", SCOPE_SECTION, step_state().current_channel) == -1 ? -1 : 0;
}

// The width where the trigger changes state: searched by bus, or found by
// the operator on a hand generator.
int find_width(double w, double tolerance, double* found)
{
    if (source_set_by_hand())
        return manFindWidth("MF_SET_SEC", found);
    return widthThreshold(w, tolerance, 0.0, WIDTH_FREQUENCY, found);
}

int read_test_address(const char* name, long* address)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *address = static_cast<long>(v.value);
    return 0;
}

int glitch_width(double w) { return dut(command_text(":TRIGGER:MAIN:PULSE:GLITCH:WIDTH %e", w)); }

int pnp_step()
{
    std::vector<std::string> table;
    if (read_ptable(3, &table) == -1)
        return -1;
    double w1 = 0.0, w2 = 0.0;
    char* end1 = nullptr;
    char* end2 = nullptr;
    w1 = std::strtod(table[0].c_str(), &end1);
    w2 = std::strtod(table[1].c_str(), &end2);
    if (end1 == table[0].c_str() || end2 == table[1].c_str() || !(w1 > 0.0) || !(w2 > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    const std::string& polarity = table[2];
    char* timer_text = nullptr;
    if (CntlText("TIMER", &timer_text, SCOPE_SECTION) == -1)
        return -1;
    const int timer = timer_text && containsText(timer_text, "TIMER_1") ? 0 : 1;

    TriggerCalState& s = proc_state().trig;
    if (connectGenerator(command_text("CH%d", step_state().current_channel).c_str(), "", 1.0 / (w1 * 2.0)) == -1 ||
        set_width_frequency(w1) == -1 || glitch_width(w1) == -1 ||
        dut(command_text("TRIGGER:MAIN:PULSE:GLITCH:POLARITY %s", polarity.c_str())) == -1)
        return -1;
    if (!containsText(polarity.c_str(), "POSITIVE") &&
        (setDac(s.ramp_dacs[0], 0) == -1 || setDac(s.ramp_dacs[1], 0) == -1))
        return -1;
    double found1 = 0.0, found2 = 0.0;
    if ((!source_set_by_hand() && Sg("OUT ON", 1) == -1) || find_width(w1, WIDTH_TOLERANCE * w1, &found1) == -1 ||
        set_width_frequency(w2) == -1 || glitch_width(w2) == -1 ||
        find_width(w2, WIDTH_TOLERANCE * w1, &found2) == -1)
        return -1;
    const double latency = (found2 - found1 - WIDTH_GAP_S) / 1e-9;
    s.latency_ns[timer] = latency;
    s.latency_found[timer] = true;
    current_step().value = latency;
    return 0;
}

bool pnp_complete()
{
    const TriggerCalState& s = proc_state().trig;
    return s.latency_found[0] && s.latency_found[1];
}

int pnp_write()
{
    const TriggerCalState& s = proc_state().trig;
    return setFloatConst(s.pnp_address[0], -1, s.latency_ns[0] * 1e-9) == -1 ||
                   setFloatConst(s.pnp_address[1], -1, s.latency_ns[1] * 1e-9) == -1
               ? -1
               : 0;
}

int pnp_section_done(const std::string&)
{
    if (current_step().failed_steps > 0 && manual_source_mode() != SOURCE_AUTOMATIC)
        calFailedNotice(running_test().c_str());
    return 0;
}

int pnp_enter()
{
    TriggerCalState& s = proc_state().trig;
    s.latency_found[0] = s.latency_found[1] = false;
    VarRecord v{};
    if (CntlVar("FAST1_DAC", &v, SCOPE_TEST) == -1)
        return -1;
    s.ramp_dacs[0] = static_cast<std::int16_t>(v.value);
    if (CntlVar("SLOW1_DAC", &v, SCOPE_TEST) == -1)
        return -1;
    s.ramp_dacs[1] = static_cast<std::int16_t>(v.value);
    if (chooseSourceMode(SOURCE_GENERATOR) == -1)
        return -1;
    if (!source_set_by_hand() && Sg(command_text("PATH OFF; ATTEN %d; VPP 0.7", proc_state().gen_atten).c_str(), 1) == -1)
        return -1;
    if (read_test_address("PNP_ADDR_T1", &s.pnp_address[0]) == -1 ||
        read_test_address("PNP_ADDR_T2", &s.pnp_address[1]) == -1)
        return -1;
    // The timers measure with no compensation of their own.
    return setFloatConst(s.pnp_address[0], -1, 0.0) == -1 || setFloatConst(s.pnp_address[1], -1, 0.0) == -1 ? -1 : 0;
}

constexpr ProcedureShape PNPLTCAL{
    .revision = "$Revision: 1.1 $",
    .result_kind = 1,
    .precision = 4,
    .limit_precision = 3,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = pnp_step,
    .enter = pnp_enter,
    .after_section = pnp_section_done,
    .calibration = true,
    .results_complete = pnp_complete,
    .write_constants = pnp_write,
};

}  // namespace

int pnp_latency_cal() { return run_procedure(PNPLTCAL); }

}  // namespace vrx
