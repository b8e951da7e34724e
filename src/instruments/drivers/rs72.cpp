/*
 * Runs one text command on a sine source whose level is corrected for the loss of the path behind
 * it. sg_rs72 polls the status byte, passes the command to sg_count_settings, then lets
 * drv_command pick the handler. The amplitude and frequency handlers get the level to send from
 * sg_apply, which works on the unit's correction state in inst_state; ATTEN, PATH and RESET work
 * on the same state. ACCURACY instead asks the generator for its settings and calculates from the
 * reply.
 */
#include "instruments/drivers/rs72.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "instruments/sg_cor.h"
#include "platform/error.h"

namespace vrx::rs72 {
namespace {

constexpr int STB_REFUSED = 98, STB_UNKNOWN = 99;
constexpr double FREQUENCY_LOW = 0.1, FREQUENCY_HIGH = 5.5e8;  // Hz
constexpr SgRange AMPLITUDE{0.0045, 5.5};                      // Vpp into 50 ohms
// INIT leaves 10 MHz at about 10 mVpp.
constexpr SgDriver SG{{.step = true}, 1.0, 10e6, -36.0206, "SG"};
constexpr double SETTLE_S = 1.0;  // before a query's reply is read

constexpr WordRow<const char*> OUT_WORDS[] = {{"ON", "OUT ON"}, {"OFF", "OUT OFF"}, {"", nullptr}};

enum class Accuracy { frequency, amplitude };
// The value in the empty row is only filler: a word not in the table is refused by accuracy.
constexpr WordRow<Accuracy> ACCURACY_UNITS[] = {
    {"HZ", Accuracy::frequency}, {"HERTZ", Accuracy::frequency},
    {"VOLT", Accuracy::amplitude}, {"VOLTS", Accuracy::amplitude},
    {"", Accuracy::frequency},
};
// The frequency offset of the accuracy by band: the first band takes its
// low end, the others begin just above it.
struct OffsetBand {
    double low, high, offset;
};
// Neighbouring bands share an edge, so no frequency falls between them; exactly 4999.9 Hz belongs
// to the first band.
constexpr OffsetBand FREQUENCY_OFFSETS[] = {{0.1, 4999.9, 0.06}, {4999.9, 49999.0, 0.3}, {49999.0, 5.5e8, 3.0}};
constexpr double TIME_BASE_ERROR = 3e-6;
constexpr double AMPLITUDE_ACCURACY = 0.015;      // of the setting, up to
constexpr double AMPLITUDE_ACCURACY_HIGH = 49999.0;  // Hz

SgCorrection& units() { return inst_state().rs72_units; }

int internal_error(const char* what) { return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", what); }

// The number that follows `key` in a reply ("FREQUENCY 1e6; ...").
bool number_after(const std::string& reply, const char* key, double* out)
{
    const std::size_t at = reply.find(key);
    if (at == std::string::npos)
        return false;
    // Parsing starts right behind the key, and strtod stops at the first character that cannot
    // belong to a number, such as the semicolon.
    const char* start = reply.c_str() + at + std::char_traits<char>::length(key);
    char* end = nullptr;
    *out = std::strtod(start, &end);
    // When no digits follow the key, strtod leaves end at start and stores 0, so callers must test
    // the result before using the number.
    return end != start;
}

int query(const char* text, std::string* reply)
{
    if (inst_write(text) == -1)
        return -1;
    wait_seconds(SETTLE_S);
    return inst_read(reply);
}

int unreadable(const std::string& reply)
{
    // At most 30 characters of the reply are quoted, which keeps the message short.
    const std::string r(reply.substr(0, 30));
    return record_error("DRIVER ERROR-> %s SENT AN UNREADABLE REPLY <%s>", "RS 72", r.c_str());
}

// With the internal time base, HZ at 10 MHz gives 1e7 * 3e-6 + 3.0 = 33 Hz; VOLTS at an amplitude
// of 1.0 gives 0.015. Both queries are made for either unit, so a failed EXTTB? also ends a VOLTS
// request.
int accuracy(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return no_argument("SG ACCURACY");
    const std::optional<Accuracy> units = lookup_word(std::string_view(a[1]), ACCURACY_UNITS);
    if (!units)
        return illegal_argument("SG ACCURACY", a[1]);
    std::string settings, time_base;
    double f = 0.0, amplitude = 0.0;
    if (query("SET?", &settings) == -1)
        return -1;
    if (!number_after(settings, "FREQUENCY ", &f) || !number_after(settings, "AMPLITUDE ", &amplitude))
        return unreadable(settings);
    if (query("EXTTB?", &time_base) == -1)
        return -1;
    const std::size_t at = time_base.find("EXTTB ");
    // The key is 6 characters long and INACTIVE 8. A reply without the key counts as internal, any
    // other word after it as external. Since the key was found, at + 6 cannot pass the end of the
    // string and compare cannot throw.
    const bool external = at != std::string::npos && time_base.compare(at + 6, 8, "INACTIVE") != 0;
    if (*units == Accuracy::amplitude) {
        // The amplitude figure holds only from 0.1 Hz to 49999 Hz; outside that the command fails
        // and the result is left untouched.
        if (!(f >= FREQUENCY_OFFSETS[0].low && f <= AMPLITUDE_ACCURACY_HIGH))
            return internal_error("SG ACCURACY");
        *call.result = amplitude * AMPLITUDE_ACCURACY;
        return 0;
    }
    double time_base_error = TIME_BASE_ERROR;
    // The error of an external time base is not known here, so the caller must add the word EXTB
    // to accept a figure without it: 10 MHz then gives just the 3.0 Hz offset.
    if (external) {
        if (a.missing(2))
            return no_argument("SG ACCURACY -- EXT TIMEBASE");
        if (a[2] != "EXTB")
            return illegal_argument("SG ACCURACY", a[2]);
        time_base_error = 0.0;
    }
    for (std::size_t i = 0; i < std::size(FREQUENCY_OFFSETS); ++i) {
        const OffsetBand& b = FREQUENCY_OFFSETS[i];
        if ((i == 0 ? f >= b.low : f > b.low) && f <= b.high) {
            *call.result = f * time_base_error + b.offset;
            return 0;
        }
    }
    return internal_error("SG ACCURACY");
}

int atten(const Args& a, const DriverCall& call) { return sg_atten(units(), SG, a, call.unit); }

int path(const Args& a, const DriverCall& call) { return sg_path(units(), SG, a, call.unit); }

// Sends out, the level sg_apply worked out, not the vpp asked for. If either step fails, nothing
// is sent.
int amplitude(const Args& a, const DriverCall& call)
{
    double vpp = 0.0, out = 0.0;
    if (sg_wanted_vpp(a, SG.name, &vpp) == -1)
        return -1;
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    if (sg_apply(units(), SG, u, vpp, SgSetting::amplitude, AMPLITUDE, &out) == -1)
        return -1;
    return inst_printf("AMP %lf", out);
}

int frequency(const Args& a, const DriverCall& call)
{
    double f = 0.0, out = 0.0;
    if (number_argument(a, 1, "SG FREQ", &f) == -1)
        return -1;
    if (!(f >= FREQUENCY_LOW && f <= FREQUENCY_HIGH))
        return exceeds_range(f, "FREQ", "SG");
    SgUnitState& u = sg_unit(units(), SG, call.unit);
    // A new frequency can change the path correction, so the amplitude is worked out again and
    // both go in one message.
    if (sg_apply(units(), SG, u, f, SgSetting::frequency, AMPLITUDE, &out) == -1)
        return -1;
    return inst_printf("FRE %lf; AMP %lf", f, out);
}

int out(const Args& a, const DriverCall&) { return send_choice(a, 1, "SG OUT", OUT_WORDS); }

int reset(const Args&, const DriverCall& call)
{
    // The kept state is reset along with the generator; otherwise later corrections would start
    // from settings that INIT has wiped.
    sg_reset_unit(sg_unit(units(), SG, call.unit), SG);
    return inst_write("INIT");
}

constexpr CommandRow COMMANDS[] = {
    {"ACCURACY", accuracy}, {"ATTEN", atten},   {"DBM", amplitude}, {"VPP", amplitude},
    {"VRMS", amplitude},    {"VOLTS", amplitude}, {"FREQ", frequency}, {"NATIVE", native_command},
    {"OUT", out},           {"PATH", path},     {"RESET", reset},   {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int sg_rs72(const DriverCall& call, const char* command)
{
    trace_driver("rs72()");
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    // Returning here also keeps a command that never runs away from sg_count_settings.
    if (stb == STB_REFUSED || stb == STB_UNKNOWN)
        return internal_error(DISPLAY.data());
    sg_count_settings(units(), command);
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::rs72
