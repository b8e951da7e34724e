/*
 * Turns signal-generator command words into Fluke 6060 messages. Each call first matches its id to
 * a row of the model table, because the frequency limits and the amplitude ceiling come from that
 * row, and then dispatches through the command table. Amplitude and frequency both go through
 * sg_apply with the state kept for the unit, so a new frequency also sends a newly worked out
 * amplitude. That state sits in inst_state() and outlasts the call.
 */
#include "instruments/drivers/fl6060.h"

#include <iterator>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "instruments/sg_cor.h"
#include "platform/error.h"

namespace vrx::fl6060 {
namespace {

constexpr double AMPLITUDE_HIGH = 2.0;      // V rms
constexpr double UPPER_BAND_HZ = 1.05e9;    // above it the 2.1 GHz models give less
constexpr double UPPER_BAND_HIGH = 1.58;    // V rms
constexpr SgDriver SG{{}, VPP_PER_VRMS, 1e6, -120.0, "SG"};

struct Model {
    std::string_view id;
    double low, high;      // Hz
    bool upper_band;       // at most UPPER_BAND_HIGH above UPPER_BAND_HZ
};
constexpr Model MODELS[] = {
    {"fl6060a", 1e5, 1.05e9, false},
    {"fl6060b", 1e5, 2.1e9, true},
    {"fl6061", 1e5, 2.1e9, true},
    {"fl6062", 1e4, 1.05e9, false},
};
// Only the counts are compared. The spellings must agree as well, since an id without a row here
// is refused at the entry.
static_assert(std::size(MODELS) == std::size(IDS));

constexpr WordRow<const char*> OUT_WORDS[] = {{"ON", "RO1"}, {"OFF", "RO0"}, {"", nullptr}};

// The model the call is for; every handler runs after the entry found it.
const Model* model_of(std::string_view id)
{
    for (const Model& m : MODELS) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

SgCorrection& units() { return inst_state().fl6060_units; }

// The ceiling depends on the frequency: an fl6060b has 2.0 V rms at exactly 1.05 GHz but 1.58 at
// 1.2 GHz, while an fl6060a has 2.0 throughout.
SgRange range_at(const Model& m, double hz)
{
    return {0.0, m.upper_band && hz > UPPER_BAND_HZ ? UPPER_BAND_HIGH : AMPLITUDE_HIGH};
}

int atten(const Args& a, const DriverCall& call) { return sg_atten(units(), SG, a, call.unit); }

int path(const Args& a, const DriverCall& call) { return sg_path(units(), SG, a, call.unit); }

int amplitude(const Args& a, const DriverCall& call)
{
    double vpp = 0.0, vrms = 0.0;
    if (sg_wanted_vpp(a, SG.name, &vpp) == -1)
        return -1;
    // This command carries no frequency, so the ceiling is taken at the one kept for the unit.
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    if (sg_apply(units(), SG, u, vpp, SgSetting::amplitude, range_at(*model_of(call.id), u.frequency), &vrms) == -1)
        return -1;
    return inst_printf("AP%lfV", vrms);
}

int frequency(const Args& a, const DriverCall& call)
{
    const Model& m = *model_of(call.id);
    double f = 0.0, vrms = 0.0;
    if (number_argument(a, 1, "SG FREQ", &f) == -1)
        return -1;
    // The negated form also refuses a NaN, which fails both comparisons.
    if (!(f >= m.low && f <= m.high))
        return exceeds_range(f, "FREQ", "SG");
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    // The ceiling is taken at the new f, not at u.frequency, which may still lie in the other
    // band.
    if (sg_apply(units(), SG, u, f, SgSetting::frequency, range_at(m, f), &vrms) == -1)
        return -1;
    return inst_printf("FR%lfMZ,AP%lfV", f / 1e6, vrms);
}

int out(const Args& a, const DriverCall&) { return send_choice(a, 1, "SG OUT", OUT_WORDS); }

int reset(const Args&, const DriverCall& call)
{
    sg_reset_unit(sg_unit(units(), SG, call.unit), SG);
    if (inst_write("AE0,AI0,FI0,FE0") == -1)
        return -1;
    // These values match the 1e6 and -120.0 in SG; change them together, or the kept state and the
    // generator part ways.
    return inst_write("AP-120DB,FR1MZ,RO0");
}

constexpr CommandRow COMMANDS[] = {
    {"ATTEN", atten},     {"DBM", amplitude}, {"VPP", amplitude}, {"VRMS", amplitude},
    {"VOLTS", amplitude}, {"FREQ", frequency}, {"NATIVE", native_command}, {"OUT", out},
    {"PATH", path},       {"RESET", reset},   {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int sg_fl6060(const DriverCall& call, const char* command)
{
    trace_driver("fl6060a()");
    if (!model_of(call.id)) {
        // A string_view need not end in a null, so %s gets a copy, cut to 20 characters.
        const std::string id(call.id.substr(0, 20));
        return record_error("DRIVER ERROR-> %s NOT SUPPORTED", id.c_str());
    }
    sg_count_settings(units(), command);
    return drv_command(call.id, command, COMMANDS, call);
}

}  // namespace vrx::fl6060
