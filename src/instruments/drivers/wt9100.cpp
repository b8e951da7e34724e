/*
 * Serves three kinds of source on one instrument through a shared sequence. Each entry point calls
 * run, which sets the current personality, has drv_command call the handlers, then calls apply and
 * check_errors. The handlers find their record through the current bus address and personality, so
 * both must be set before any of them runs. RESET is the exception to storing first: it talks to
 * the instrument at once and clears the changed mark that apply looks at.
 */
#include "instruments/drivers/wt9100.h"

#include <cmath>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "instruments/sg_cor.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::wt9100 {
namespace {

// Indexed by Personality, so the order must stay that of PS, SG and FG.
constexpr const char* PERSONALITY_NAMES[PERSONALITIES] = {"Ps", "Sg", "Fg"};

// The VRX20's inputs are rated 300 V; a DC setting beyond that never goes
// to a terminal that may be routed to one.
constexpr double DUT_SAFE_VOLTS = 300.0;
constexpr std::size_t MODE_MAX = 9;

// The sine source: its limits, and its copy of the path-loss correction
// (factor 1 below 100 kHz, where the paths lose nothing).
constexpr SgRange SG_AMPLITUDE{0.0, 5.56};  // Vpp
constexpr double SG_FREQUENCY_LOW = 10.0, SG_FREQUENCY_HIGH = 1.05e9;
constexpr double RESET_VPP = 0.1, RESET_HZ = 1000.0;
constexpr SgDriver SG_COR{{.unity_below_hz = 1e5}, 1.0, RESET_HZ, -16.0206, "Sg"};  // 0.1 Vpp

// 488.2 event status bits and the kind of error each reports, in the order
// they are looked at.
constexpr std::uint8_t ESR_OPC = 0x01;
struct ErrorKind {
    std::uint8_t bit;
    const char* kind;
};
constexpr ErrorKind ERROR_KINDS[] = {
    {0x20, "COMMAND"},    // CME
    {0x10, "EXECUTION"},  // EXE
    {0x04, "QUERY"},      // QYE
    {0x08, "SETTING"},    // DDE: a setting the instrument could not make
};
constexpr double REPLY_WAIT_S = 0.3;

// The scope output's shape per Fg function; a function without frequency
// or without amplitude is marked.
struct FgShape {
    std::string_view mode;
    const char* shape;
    bool frequency;
    bool amplitude;
};
// apply_fg finds its row by the stored mode and sends only what the row's flags allow, so a mode
// without a row is an error there.
constexpr FgShape FG_SHAPES[] = {
    {"DC", "SOURCE:SCOPE:SHAP DC", false, true},
    {"SINE", "SOURCE:SCOPE:SHAP SIN", true, true},
    {"SQUARE", "SOURCE:SCOPE:SHAP SQUARE", false, true},
    {"EDGE", "SOURCE:SCOPE:SHAP EDGE", true, true},
    {"MARKER", "SOURCE:SCOPE:SHAP MARKER", true, false},
};

State& state() { return inst_state().wt9100; }
SgCorrection& sg_units() { return inst_state().wt9100_units; }

// The Ps record starts at 0 V DC, the other two as a 0.1 Vpp sine at 1 kHz. The output is off in
// all of them, from the default in Settings.
Settings reset_settings(Personality p)
{
    Settings s;
    if (p == PS) {
        s.mode = "DCV";
    } else {
        s.value = RESET_VPP;
        s.frequency = RESET_HZ;
        s.mode = "SINE";
    }
    return s;
}

// Looks up the record of the instrument at the current address, adding it at first use. A new one
// starts with changed set, so its first RESET is really sent.
Instrument& instrument()
{
    const std::int16_t address = inst_state().current_address;
    for (Instrument& i : state().instruments) {
        if (i.address == address)
            return i;
    }
    Instrument& i = state().instruments.emplace_front();
    i.address = address;
    for (std::size_t p = 0; p < PERSONALITIES; ++p)
        i.records[p] = reset_settings(static_cast<Personality>(p));
    return i;
}

Settings& record() { return instrument().records[state().current]; }

// Means changed since the last reset, not since the last send: apply does not clear it, so later
// commands send the personality's whole record again.
void changed() { instrument().changed = true; }

// The start of an error message, such as "Sg FREQ"; the command word is cut at 10 characters.
std::string what(const Args& a)
{
    return std::string(PERSONALITY_NAMES[state().current]) + " " + a[0].substr(0, 10);
}

int missing(const Args& a) { return no_argument(what(a)); }

int illegal(const Args& a, std::size_t i) { return illegal_argument(what(a), a[i]); }

int number(const Args& a, double* v) { return number_argument(a, 1, what(a), v); }

// A reply that is one number.
int read_number(long* out)
{
    std::string reply;
    wait_seconds(REPLY_WAIT_S);
    if (inst_read(&reply) == -1)
        return -1;
    const std::string t = trim(reply);
    // Only the text before the first comma is read, so a reply of a number and a message, such as
    // -113,"Undefined header", gives -113. Without a comma find returns npos and the whole reply
    // is taken.
    const std::size_t comma = t.find(',');
    if (!parse_long(t.substr(0, comma), 10, -999999, 999999, out)) {
        const std::string r(t.substr(0, 30));
        return record_error("DRIVER ERROR->WT 9100 SENT AN UNREADABLE REPLY <%s>", r.c_str());
    }
    return 0;
}

// ---- handlers: they store, the apply step sends ----------------------------

int ps_value(const Args& a, const DriverCall&)
{
    double v = 0.0;
    if (number(a, &v) == -1)
        return -1;
    // The sign does not matter: 300 and -300 pass, -300.5 is refused. AMP is not held to this
    // limit, as its number is in amperes.
    if (a[0] == "VOLTS" && std::fabs(v) > DUT_SAFE_VOLTS)
        return exceeds_range(v, "VOLTS", "DUT INPUT");
    Settings& s = record();
    s.value = v;
    // Volts and amperes share the one value field, and the mode tells apply_ps which it is. After
    // both VOLTS and AMP the later one holds.
    s.mode = a[0] == "AMP" ? "DCI" : "DCV";
    changed();
    return 0;
}

int sg_value(const Args& a, const DriverCall& call)
{
    double vpp = 0.0, out = 0.0;
    if (sg_wanted_vpp(a, SG_COR.name, &vpp) == -1)
        return -1;
    SgUnitState& u = sg_unit(sg_units(), SG_COR, call.unit);
    if (sg_apply(sg_units(), SG_COR, u, vpp, SgSetting::amplitude, SG_AMPLITUDE, &out) == -1)
        return -1;
    // What is stored is the amplitude sg_apply hands back, not the one asked for. If either step
    // fails, the record keeps its old value.
    record().value = out;
    changed();
    return 0;
}

// Unlike sg_value this takes the amplitude as asked for, without path correction or a range check
// of its own.
int fg_value(const Args& a, const DriverCall&)
{
    double vpp = 0.0;
    if (sg_wanted_vpp(a, PERSONALITY_NAMES[FG], &vpp) == -1)
        return -1;
    record().value = vpp;
    changed();
    return 0;
}

int frequency(const Args& a, const DriverCall& call)
{
    double f = 0.0;
    if (number(a, &f) == -1)
        return -1;
    // The correction depends on frequency, so for the sine source a new frequency also gives a new
    // amplitude, stored in value. The function generator only stores the frequency.
    if (state().current == SG) {
        if (!(f >= SG_FREQUENCY_LOW && f <= SG_FREQUENCY_HIGH))
            return exceeds_range(f, "FREQ", "SG");
        double out = 0.0;
        SgUnitState& u = sg_unit(sg_units(), SG_COR, call.unit);
        if (sg_apply(sg_units(), SG_COR, u, f, SgSetting::frequency, SG_AMPLITUDE, &out) == -1)
            return -1;
        record().value = out;
    }
    record().frequency = f;
    changed();
    return 0;
}

int atten(const Args& a, const DriverCall& call)
{
    double n = 0.0;
    if (number(a, &n) == -1)
        return -1;
    // Cut to a whole number before the test, so 0.9 becomes 0 and is refused while 10.7 becomes
    // 10. The upper limit is the largest value the int16_t cast below can hold.
    n = std::trunc(n);
    if (n <= 0.0 || n > 32767.0)
        return illegal(a, 1);
    record().attenuation = n;
    // The 9100's ATTEN holds even with a path on, and after PATH OFF.
    SgUnitState& u = sg_unit(sg_units(), SG_COR, call.unit);
    u.attenuation = static_cast<std::int16_t>(n);
    u.manual_attenuation = u.attenuation;
    changed();
    return 0;
}

int path(const Args& a, const DriverCall& call) { return sg_path(sg_units(), SG_COR, a, call.unit); }

int offset(const Args& a, const DriverCall&)
{
    double x = 0.0;
    if (number(a, &x) == -1)
        return -1;
    record().offset = x;
    changed();
    return 0;
}

int function(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return missing(a);
    // Only the length is checked here; a shorter name that is no function is stored and refused
    // later by apply_fg.
    if (a[1].size() > MODE_MAX)
        return illegal(a, 1);
    record().mode = a[1];
    changed();
    return 0;
}

int out(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return missing(a);
    // Kept as 1 or 0 because apply prints it straight into OUTPUT:STATE.
    record().output = a[1].starts_with("ON") ? 1 : 0;
    changed();
    return 0;
}

int reset(const Args&, const DriverCall& call)
{
    // The correction state and the current record are reset even when nothing has to be sent.
    sg_reset_unit(sg_unit(sg_units(), SG_COR, call.unit), SG_COR);
    Instrument& i = instrument();
    i.records[state().current] = reset_settings(state().current);
    if (!i.changed)
        return 0;  // nothing was set since the last reset
    // *ESE 255 lets every event bit into the summary bit and *SRE 32 lets that bit request
    // service. *OPC must follow *RST, because its bit then shows that the reset is complete.
    for (const char* text : {"*ESE 255\n", "*SRE 32\n", "*RST\n", "*OPC\n"}) {
        if (inst_write(text) == -1)
            return -1;
    }
    if (g_wait(1) < 0 || inst_write("*ESR?") == -1)
        return -1;
    long esr = 0;
    if (read_number(&esr) == -1)
        return -1;
    if (!(esr & ESR_OPC))
        return record_error("DRIVER ERROR->WAVETEK 9100 FAILED TO RESET");
    // The instrument is in its reset state: so is every personality of it.
    for (std::size_t p = 0; p < PERSONALITIES; ++p)
        i.records[p] = reset_settings(static_cast<Personality>(p));
    // With the mark cleared, apply sends nothing after a RESET alone. A setting later in the same
    // command sets it again and is sent as usual.
    i.changed = false;
    return 0;
}

constexpr CommandRow PS_COMMANDS[] = {
    {"RESET", reset}, {"AMP", ps_value}, {"VOLTS", ps_value}, {"OUT", out}, {"", nullptr},
};
constexpr CommandRow FG_COMMANDS[] = {
    {"DBM", fg_value}, {"FUNC", function}, {"FREQ", frequency}, {"OFFSET", offset},
    {"OUT", out},      {"RESET", reset},   {"VPP", fg_value},   {"VRMS", fg_value},
    {"", nullptr},
};
// The same word can lead to different handlers: VOLTS is a corrected amplitude here but a DC level
// in PS_COMMANDS.
constexpr CommandRow SG_COMMANDS[] = {
    {"RESET", reset}, {"ATTEN", atten},  {"DBM", sg_value},   {"FREQ", frequency}, {"PATH", path},
    {"VPP", sg_value}, {"VRMS", sg_value}, {"VOLTS", sg_value}, {"OUT", out},       {"", nullptr},
};
static_assert(ends_with_empty_row(PS_COMMANDS) && ends_with_empty_row(FG_COMMANDS) &&
              ends_with_empty_row(SG_COMMANDS));

// ---- after the statements ------------------------------------------------------

enum class Variant { front, rear };

int apply_ps(const Settings& s, Variant v)
{
    // The front and rear terminals are chosen by which of the two shape commands is sent, so it
    // comes before the level.
    if (inst_write(v == Variant::front ? "SOURCE:FUNC:SHAP DC" : "SOURCE:SCOPE:SHAP DC") == -1)
        return -1;
    if (s.mode == "DCV")
        return inst_printf("VOLT %e", s.value);
    // Refused here rather than in ps_value because only the apply step is told which terminals are
    // meant.
    if (v == Variant::rear)
        return record_error("DRIVER ERROR->WT9100 DOES NOT SUPPORT CURRENT AT REAR CONNECTOR");
    return inst_printf("CURR %e", s.value);
}

int apply_sg(const Settings& s)
{
    if (inst_write("SOURCE:SCOPE:SHAPE SIN") == -1 || inst_printf("VOLT %e", s.value) == -1)
        return -1;
    return inst_printf("FREQ %e", s.frequency);
}

int apply_fg(const Settings& s)
{
    const FgShape* shape = nullptr;
    for (const FgShape& f : FG_SHAPES) {
        if (f.mode == s.mode)
            shape = &f;
    }
    // Tested before the first message, so an unknown function sends nothing at all.
    if (!shape)
        return record_error("DRIVER ERROR->Fg() UNRECOGNIZED FUNCTION: %s", s.mode.c_str());
    if (inst_write(shape->shape) == -1)
        return -1;
    // The flags drop what a shape does not take: SQUARE sends its shape and amplitude, MARKER its
    // shape and frequency. A DC setting of 2 Vpp goes out as 1 V.
    if (shape->frequency && inst_printf("FREQ %e", s.frequency) == -1)
        return -1;
    if (!shape->amplitude)
        return 0;
    // The scope output takes a waveform's amplitude peak to peak, as the
    // sine source sends it; a DC level is half the Vpp asked for.
    return inst_printf("VOLT %e", s.mode == "DC" ? s.value / 2.0 : s.value);
}

int apply(Variant v)
{
    Instrument& i = instrument();
    if (!i.changed)
        return 0;
    const Settings& s = i.records[state().current];
    int rc = 0;
    switch (state().current) {
    case PS:
        rc = apply_ps(s, v);
        break;
    case SG:
        rc = apply_sg(s);
        break;
    case FG:
        rc = apply_fg(s);
        break;
    // The count of personalities is no personality; no entry point passes it to run.
    case PERSONALITIES:
        break;
    }
    if (rc == -1)
        return -1;
    // The output state goes last, so an output is switched on only after its settings were sent,
    // and a failure above leaves it as it was.
    return inst_printf("OUTPUT:STATE %d", s.output);
}

int check_errors()
{
    if (g_wait(1) < 0 || inst_write("*ESR?") == -1)
        return -1;
    long esr = 0;
    if (read_number(&esr) == -1)
        return -1;
    if (esr == 0)
        return 0;
    long error = 0;
    // The event bits give only the kind of error, so its number is asked for as well. *CLS then
    // clears the status, so the next command does not report the same error again.
    if (inst_write("syst:err?") == -1 || read_number(&error) == -1 || inst_write("*CLS") == -1)
        return -1;
    // The first row that matches decides: 0x24 has the command and the query bit and is reported
    // as COMMAND. A value with none of these bits, such as 0x01 for completion, is no error.
    for (const ErrorKind& k : ERROR_KINDS) {
        if (esr & k.bit)
            return record_error("DRIVER ERROR->WT 9100 %s ERROR %ld", k.kind, error);
    }
    return 0;
}

int run(Personality p, Variant v, const DriverCall& call, const char* command, std::span<const CommandRow> table)
{
    trace_driver("wt9100()");
    // Must come before drv_command, as record and what both read it inside the handlers.
    state().current = p;
    // A failed statement ends the call before apply sends anything that was stored.
    if (drv_command(DISPLAY, command, table, call) != 0)
        return -1;
    if (apply(v) == -1)
        return -1;
    return check_errors();
}

}  // namespace

int ps_wt9100(const DriverCall& call, const char* command)
{
    // Both ids share one command table and one Ps record; the id decides only which terminals
    // apply_ps addresses.
    return run(PS, call.id == "wt9100f" ? Variant::front : Variant::rear, call, command, PS_COMMANDS);
}

int fg_wt9100(const DriverCall& call, const char* command) { return run(FG, Variant::rear, call, command, FG_COMMANDS); }

int sg_wt9100(const DriverCall& call, const char* command)
{
    // Gets the whole command text before any handler runs, and works on the same correction state
    // that sg_value and frequency later pass to sg_apply.
    sg_count_settings(sg_units(), command);
    return run(SG, Variant::rear, call, command, SG_COMMANDS);
}

}  // namespace vrx::wt9100
