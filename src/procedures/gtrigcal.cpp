// The glitch-trigger calibration (glitch_trig_cal): each timer ramp of the
// glitch trigger is modelled by D(w) = C + B - K / (w - T), w in ns; the
// threshold DAC values at which the trigger fires for three known pulse
// widths give K, T and C by fixed-point iteration. Each section is one
// timer ramp; its constants are stored once the whole test has passed.
#include <cmath>
#include <cstdlib>

#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/gtrigcal.h"
#include "procedures/mansrc.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/resultsm.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// A threshold from 2 to 4094, ends included, is accepted. The log line in ramp_step writes the
// same limits as the literals 2.0 and 4094.0, so a change here has to be made there too.
constexpr int DAC_LOWEST = 2;
constexpr int DAC_HIGHEST = 4094;
constexpr int SOLVE_PASSES = 21;
constexpr double SOLVE_CHANGE = 0.001;
// A hand-set pulse fills 7 divisions at twice the channel's volts/div,
// within 5 %.
constexpr int MANUAL_DIVS = 7;
constexpr double MANUAL_TOLERANCE = 0.05;

int dut(const std::string& command) { return DutWrite(command.c_str()); }

// The threshold: where the trigger starts to fire as the DAC rises,
// by halving 0..4095.
int dac_threshold(std::int16_t dac, std::int16_t* found)
{
    // Both the halving and the ramp DACs wait the step's first delay after a change, so the rate
    // is read on a settled level.
    const std::int16_t wait = step_state().first_delay;
    int current = 2048, hi = 4095, lo = 0;
    if (setDac(dac, static_cast<std::int16_t>(current)) == -1)
        return -1;
    for (;;) {
        delay(wait);
        double rate = 0.0;
        if (acqRate(500, &rate) == -1)
            return -1;
        // Any firing at all moves the upper bound down and silence moves the lower bound up. If it
        // fires at 2048 and not at 1024, the next probe is 1536.
        if (rate > 0.0)
            hi = current;
        else
            lo = current;
        // The value handed back is the last one probed, which may be either of the two
        // neighbouring bounds. The interval halves each time, so about 12 probes end the search.
        if (hi - lo <= 1) {
            delay(wait);
            *found = static_cast<std::int16_t>(current);
            return 0;
        }
        current = (lo + hi) / 2;
        if (setDac(dac, static_cast<std::int16_t>(current)) == -1)
            return -1;
    }
}

// Sends the whole trigger setup before it searches, so a second call for the same width starts
// from the same state as the first. The width is in seconds, and ramps[i] goes to the DAC numbered
// ramp_dacs[i].
int threshold_point(const std::string& timer, double width, const int ramps[4], std::int16_t dac_num,
                    std::int16_t* found)
{
    const std::int16_t* numbers = proc_state().trig.ramp_dacs;
    const std::int16_t wait = step_state().first_delay;
    if (dut(command_text(":TRIGGER:MAIN:PULSE:GLITCH:WIDTH %g", width)) == -1)
        return -1;
    for (int i = 0; i < 4; ++i) {
        if (setDac(numbers[i], static_cast<std::int16_t>(ramps[i])) == -1)
            return -1;
        delay(wait);
    }
    // A timer whose name holds 1F or 1S triggers on positive glitches. Any other name takes either
    // polarity and also needs the comparator slope command, which is sent only once the polarity
    // was accepted.
    if (containsText(timer.c_str(), "1F") || containsText(timer.c_str(), "1S")) {
        if (dut(":TRIGGER:MAIN:PULSE:GLITCH:POLARITY POSITIVE") == -1)
            return -1;
    } else if (dut(":TRIGGER:MAIN:PULSE:GLITCH:POLARITY EITHER") == -1 ||
               dut(":SIGCOMPSLOPE NEGATIVE, NOINVERT, ALPHA") == -1) {
        return -1;
    }
    return dac_threshold(dac_num, found);
}

// Accepts text that starts with a finite number and ignores what follows it, so "35 ns" reads as
// 35. Empty text, plain words, infinity and NaN are refused.
bool number_of(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(*value);
}

// The generator for a pulse `width` wide: by bus its level (the table's
// factor of the channel's volts/div) and the frequency whose half period
// is the width; by hand both, checked on the DUT at twice the volts/div,
// which is put back after.
int set_width(const std::string& label, double width, double factor)
{
    // The width is in seconds: 8e-9 gives 1 / 16e-9, which is 62.5 MHz.
    const std::string frequency = command_text("FREQ %g", 1.0 / (width * 2.0));
    if (!source_set_by_hand()) {
        double vdiv = 0.0;
        // The header is switched off in the same message so that the reply is a bare number. The
        // chain stops at the first failure, so the frequency is not sent unless the level was set.
        return readDutNum("HEADER OFF;CH1:VOL?", &vdiv) == -1 ||
                       Sg(command_text("VPP %f; OUT ON", factor * vdiv).c_str(), 1) == -1 ||
                       sgOperation(frequency.c_str(), GEN_LEVEL_AND_FREQUENCY, GeneratorCheck{}) == -1
                   ? -1
                   : 0;
    }
    // The table's factor plays no part here; the level is judged by the divisions it fills.
    const GeneratorCheck check{label.c_str(), MANUAL_DIVS, MANUAL_TOLERANCE};
    if (sgOperationAtTwiceTheScale(frequency.c_str(), check) == -1)
        return -1;
    return sendCmdList("MF_SET_GLO", SCOPE_TEST, -1) == -1 ? -1 : 0;
}

// The allowed change scales with the new value: a K of 3500 may differ by 3.5 from the pass
// before. A new value of exactly 0 settles only if the old one was 0 too.
bool settled(double now, double before) { return std::fabs(now - before) <= SOLVE_CHANGE * std::fabs(now); }

}  // namespace

bool solve_ramp(bool fast, const double d[3], double* k, double* t, double* c)
{
    for (int pass = 0; pass < SOLVE_PASSES; ++pass) {
        show_line(fast ? "Computing Fast Ramp Values" : "Computing SLOW Ramp Values");
        double k1 = 0.0, t1 = 0.0, c1 = 0.0;
        if (fast) {
            // Each line is the model solved for one constant at one width. With C 100, T 1 and a
            // threshold of 1648 at 8 ns, K is (100 - 1648 + 2048) * 7 = 3500. The new K and T are
            // used at once within the pass, so the starting K matters only to the settled test.
            k1 = (*c - d[0] + 2048.0) * (8.0 - *t);
            t1 = k1 / (d[1] - *c - 2048.0) + 2.4;
            c1 = k1 / (35.0 - t1) + d[2] - 2048.0;
        } else {
            // Unlike the fast branch, T and C here come from the K and T of the pass before.
            // Starting from K 0, the first pass therefore gives T 36 and C the third threshold
            // less 4089.
            k1 = (*c - d[0] + 4089.0) * (200.0 - *t);
            t1 = *k / (d[1] - *c - 4089.0) + 36.0;
            c1 = *k / (1000.0 - *t) + d[2] - 4089.0;
        }
        // This has to be worked out before the old values are overwritten below.
        const bool done = settled(k1, *k) && settled(t1, *t) && settled(c1, *c);
        *k = k1;
        *t = t1;
        *c = c1;
        // The check must come before the settled result is used: an infinite value passes
        // settled(), because its allowed change is infinite as well.
        if (!std::isfinite(*k) || !std::isfinite(*t) || !std::isfinite(*c))
            return false;
        if (done)
            return true;
    }
    // Running out of passes is no failure; the values of the last pass stand.
    return true;
}

// The condition holds when the model gives D(2) below 0, and the new T solves D(2) = 1. With K
// 3000, T 1 and C 500, 3000 - 500 exceeds 2048, so T becomes 2 - 3000 / 2547, about 0.822.
double timer1_fast_t(double k, double t, double c) { return k / (2.0 - t) - c > 2048.0 ? 2.0 - k / (c + 2047.0) : t; }

namespace {

// Measures the thresholds at three widths, fits the ramp and leaves K, T and C in the shared
// trigger state, where the section's other steps and gtrigcal_section_done pick them up.
int ramp_step()
{
    TriggerCalState& s = proc_state().trig;
    std::string timer, ramp;
    double dac_num = 0.0;
    std::vector<std::string> table, widths;
    if (step_text("RAMP", &ramp) == -1 || step_number("DAC_NUM", &dac_num) == -1 || read_ptable(7, &table) == -1)
        return -1;
    char* t = nullptr;
    if (CntlText("TIMER", &t, SCOPE_SECTION) == -1)
        return -1;
    timer = t ? t : "";
    const int found = read_text_list("GLITCH_WIDTH", SCOPE_STEP, &widths);
    if (found == -1)
        return -1;
    if (found == 0 || widths.size() != 6)
        return record_error("CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
    // The first four entries are the ramp DAC settings, in the order of ramp_dacs; the last three
    // are the starting K, T and C.
    double v[7] = {};
    for (int i = 0; i < 7; ++i) {
        if (!number_of(table[static_cast<std::size_t>(i)], &v[i]))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    // Three pairs of a width in seconds and a level factor. solve_ramp has its widths built in, so
    // the pairs must come in its order: 8, 2.4 and 35 ns for the fast ramp, 200, 36 and 1000 ns
    // for the slow one.
    double w[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (!number_of(widths[static_cast<std::size_t>(i)], &w[i]))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    const bool fast = containsText(ramp.c_str(), "FAST");
    int ramps[4] = {};
    for (int i = 0; i < 4; ++i)
        ramps[i] = static_cast<int>(v[i]);
    const auto dac = static_cast<std::int16_t>(dac_num);
    StepRecord& step = current_step();
    const std::string label = command_text("CH%d", step_state().current_channel);

    double d[3] = {};
    for (int i = 0; i < 3; ++i) {
        const double width = w[2 * i], factor = w[2 * i + 1];
        // The time scale never goes below 50 ns a division: a width of 8 ns is shown at 50 ns, one
        // of 1000 ns at 1000 ns.
        if (dut(command_text(":HORIZONTAL:MAIN:SCALE %g", width > 5e-08 ? width : 5e-08)) == -1 ||
            set_width(label, width, factor) == -1 || dut(":TRIGGER:MAIN:LEVEL 0.0") == -1 ||
            dut(":TRIGGER:MAIN:EDGE:SLOPE FALL") == -1)
            return -1;
        std::int16_t threshold = 0;
        if (threshold_point(timer, width, ramps, dac, &threshold) == -1)
            return -1;
        // A trigger that fires at every level ends the halving at 1, which is refused here. One
        // repeat with the full setup is allowed before the step fails.
        if (threshold < DAC_LOWEST || threshold > DAC_HIGHEST) {
            if (threshold_point(timer, width, ramps, dac, &threshold) == -1)
                return -1;
            if (threshold < DAC_LOWEST || threshold > DAC_HIGHEST) {
                (void)testError("runStep", command_text("ILLEGAL DAC VALUE %d", threshold).c_str());
                return -1;
            }
        }
        d[i] = threshold;
        step.value = threshold;
        const std::string what = command_text("DAC %d %6.1lfns(DAT ONLY)", static_cast<int>(dac), width / 1e-9);
        const std::string line = command_text("%s;;%.*lf;;%.*lf;;%.*lf;;%s;", "P", 2, d[i], 1, 2.0, 1, 4094.0, what.c_str());
        if (Logd(line.c_str()) == -1)
            return -1;
    }
    show_line("Getting initial ramp values");
    // The slow ramp ignores the table's starting K and begins at 0.
    double k = fast ? v[4] : 0.0, tt = v[5], c = v[6];
    if (!solve_ramp(fast, d, &k, &tt, &c))
        return record_error("TESTERROR-> runStep: RAMP VALUES DO NOT CONVERGE");
    if (fast && containsText(timer.c_str(), "1F"))
        tt = timer1_fast_t(k, tt, c);
    // Reached only after a successful fit, so ramp_found never marks a half-finished one. K and T
    // are still in terms of nanoseconds.
    s.k = k;
    s.t = tt;
    s.c = c;
    s.ramp_found = true;
    step.value = k;
    return 0;
}

int gtrigcal_step()
{
    const std::string label = command_text("CH%d", step_state().current_channel);
    std::string type;
    if (connectGenerator(label.c_str(), "", 0.0) == -1 || step_text("ADDR_TYPE", &type) == -1)
        return -1;
    const TriggerCalState& s = proc_state().trig;
    const std::string kind = upper_case(trim(type));
    if (kind == "KRAMP")
        return ramp_step();
    // These steps measure nothing: they report T, or C for any other type, from the latest KRAMP
    // step, which must therefore come before them in the section.
    current_step().value = kind == "TFLOP" ? s.t : s.c;
    return 0;
}

int section_variable(const char* name, long* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_SECTION) == -1)
        return -1;
    *value = static_cast<long>(v.value);
    return 0;
}

// Each ramp at a manual station starts with the bell: the operator has a
// generator to set.
int gtrigcal_section_begin(const std::string&)
{
    if (manual_source_mode() != SOURCE_AUTOMATIC)
        beep();
    return 0;
}

int gtrigcal_section_done(const std::string&)
{
    TriggerCalState& s = proc_state().trig;
    if (current_step().failed_steps > 0 && manual_source_mode() != SOURCE_AUTOMATIC)
        calFailedNotice(running_test().c_str());
    // A section without a finished fit adds no result and is not an error.
    if (!s.ramp_found)
        return 0;
    RampResult r{};
    if (section_variable("KRAMP_ADDR", &r.kramp) == -1 || section_variable("TFLOP_ADDR", &r.tflop) == -1 ||
        section_variable("COUNT_ADDR", &r.count) == -1)
        return -1;
    r.k = s.k;
    r.t = s.t;
    r.c = s.c;
    s.ramps.push_back(r);
    // Cleared so that a later section without its own fit cannot record this ramp again.
    s.ramp_found = false;
    return 0;
}

int gtrigcal_write()
{
    for (const RampResult& r : proc_state().trig.ramps) {
        // C is stored as a whole number cut towards zero, so -89.7 becomes -89. It is limited
        // while still a double, because converting an out-of-range double to a 16-bit integer is
        // undefined.
        const double c = std::trunc(r.c);
        // K and T are divided by 1e9 to go from nanoseconds to seconds: a K of 3500 is stored as
        // 3.5e-06.
        if (setLongConst(r.count, -1, static_cast<std::int16_t>(c < -32768 ? -32768 : c > 32767 ? 32767 : c)) == -1 ||
            setFloatConst(r.kramp, -1, r.k / 1e9) == -1 || setFloatConst(r.tflop, -1, r.t / 1e9) == -1)
            return -1;
    }
    return 0;
}

// One recorded ramp is enough; the number of sections is not checked.
bool gtrigcal_complete() { return !proc_state().trig.ramps.empty(); }

int read_dac(const char* name, std::int16_t* out)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *out = static_cast<std::int16_t>(v.value);
    return 0;
}

int gtrigcal_enter()
{
    TriggerCalState& s = proc_state().trig;
    // The state outlives a run, so the ramps of an earlier one are dropped before anything can
    // fail.
    s.ramps.clear();
    s.ramp_found = false;
    if (read_dac("FAST1_DAC", &s.ramp_dacs[0]) == -1 || read_dac("SLOW1_DAC", &s.ramp_dacs[1]) == -1 ||
        read_dac("FAST2_DAC", &s.ramp_dacs[2]) == -1 || read_dac("SLOW2_DAC", &s.ramp_dacs[3]) == -1)
        return -1;
    if (chooseSourceMode(SOURCE_GENERATOR) == -1)
        return -1;
    // The mode has to be chosen first, since it decides whether there is a generator on the bus to
    // command.
    if (source_set_by_hand())
        return 0;
    return Sg(command_text("PATH OFF; ATTEN %d", proc_state().gen_atten).c_str(), 1) == -1 ? -1 : 0;
}

// The initializers must keep the order in which ProcedureShape declares its members, or the code
// does not compile.
constexpr ProcedureShape GTRIGCAL{
    .revision = "$Revision: 1.2 $",
    .result_kind = 1,
    .precision = 2,
    .limit_precision = 1,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = gtrigcal_step,
    .enter = gtrigcal_enter,
    .section_begin = gtrigcal_section_begin,
    .after_section = gtrigcal_section_done,
    .calibration = true,
    .results_complete = gtrigcal_complete,
    .write_constants = gtrigcal_write,
};

}  // namespace

int glitch_trig_cal() { return run_procedure(GTRIGCAL); }

}  // namespace vrx
