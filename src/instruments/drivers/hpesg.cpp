/*
 * Turns signal-generator command words into SCPI text. Amplitude and frequency both hand their new
 * value to sg_apply together with the state kept for the unit, and get back the level in V rms to
 * send. A frequency change therefore sends a level as well. The state sits in inst_state() and
 * outlasts the call, while the level limits are the same at every frequency.
 */
#include "instruments/drivers/hpesg.h"

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "instruments/sg_cor.h"
#include "platform/error.h"

namespace vrx::hpesg {
namespace {

constexpr double FREQUENCY_LOW = 1e5, FREQUENCY_HIGH = 4e9;  // Hz
constexpr SgRange AMPLITUDE{0.0, 1.0};                       // V rms
constexpr SgDriver SG{{.short_wording = true}, VPP_PER_VRMS, 4e9, -135.0, "SG"};
constexpr double MV_PER_V = 1000.0;

constexpr WordRow<const char*> OUT_WORDS[] = {{"ON", ":OUTPUT ON"}, {"OFF", ":OUTPUT OFF"}, {"", nullptr}};

SgCorrection& units() { return inst_state().hpesg_units; }

int atten(const Args& a, const DriverCall& call) { return sg_atten(units(), SG, a, call.unit); }

int path(const Args& a, const DriverCall& call) { return sg_path(units(), SG, a, call.unit); }

int amplitude(const Args& a, const DriverCall& call)
{
    double vpp = 0.0, vrms = 0.0;
    if (sg_wanted_vpp(a, SG.name, &vpp) == -1)
        return -1;
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    // On failure nothing is sent, so the generator keeps its present level.
    if (sg_apply(units(), SG, u, vpp, SgSetting::amplitude, AMPLITUDE, &vrms) == -1)
        return -1;
    // 0.5 V rms goes out as ":POWER 500.000000MV".
    return inst_printf(":POWER %lfMV", vrms * MV_PER_V);
}

int frequency(const Args& a, const DriverCall& call)
{
    double f = 0.0, vrms = 0.0;
    if (number_argument(a, 1, "SG FREQ", &f) == -1)
        return -1;
    // Both limits are allowed, and the negated form also refuses a NaN.
    if (!(f >= FREQUENCY_LOW && f <= FREQUENCY_HIGH))
        return exceeds_range(f, "FREQ", "SG");
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    if (sg_apply(units(), SG, u, f, SgSetting::frequency, AMPLITUDE, &vrms) == -1)
        return -1;
    // Frequency and level share one message, so the new frequency is not sent without the level
    // worked out for it.
    return inst_printf(":FREQ %lf;:POWER %lfMV", f, vrms * MV_PER_V);
}

int out(const Args& a, const DriverCall&) { return send_choice(a, 1, "SG OUT", OUT_WORDS); }

int reset(const Args&, const DriverCall& call)
{
    // The kept state is put back before the write, and so also when the write fails.
    sg_reset_unit(sg_unit(units(), SG, call.unit), SG);
    return inst_write("*RST;*CLS");
}

constexpr CommandRow COMMANDS[] = {
    {"ATTEN", atten},     {"DBM", amplitude}, {"VPP", amplitude}, {"VRMS", amplitude},
    {"VOLTS", amplitude}, {"FREQ", frequency}, {"NATIVE", native_command}, {"OUT", out},
    {"PATH", path},       {"RESET", reset},   {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int sg_hpesg(const DriverCall& call, const char* command)
{
    trace_driver("hpesg()");
    // Comes before the dispatch, so it sees the command before a handler changes the unit's state.
    sg_count_settings(units(), command);
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::hpesg
