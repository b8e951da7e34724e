/*
 * Turns CG command words into text commands for an oscilloscope calibration generator on the
 * instrument bus. Both public functions go through entry, which polls the status byte, clears the
 * result and hands COMMANDS to drv_command. For an RK61 in mode class 'M' or 'S', the MODE, MAG
 * and UNIT handlers share one path: they read the present settings with "SET?", change at most
 * one, and let cg_fit choose between two modes. The class lives in inst_state(), so one MODE call
 * steers later MAG and UNIT calls. When neither mode fits, the handler writes its plain command
 * instead.
 */
#include "instruments/drivers/rk61.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::rk61 {
namespace {

constexpr const char* KIND = "CG";
constexpr int STB_REFUSED = 96;  // a status byte above this is the generator's error
// The pause between "SET?" and reading its reply, after a fitted mode is sent, and before the
// status byte is polled for a refusal.
constexpr double SETTLE_S = 0.2;

constexpr double FREQ_LOW = 10.0, FREQ_HIGH = 1e7;
constexpr double UNIT_HIGH = 20.0;
constexpr double RK61_UNIT_LOW = 4e-10, RK63_UNIT_LOW = 5e-10;
constexpr double ERROR_MAX_PCT = 9.9;
constexpr int EDGE_LOW = 1, EDGE_HIGH = 15;

constexpr const char* MKRS = "MODE MKRS";
constexpr const char* SLWD = "MODE SLWD";
constexpr const char* MAG_X1 = "MAG X1";
constexpr const char* MAG_X10 = "MAG X10";

constexpr WordRow<const char*> ON_OFF_CHOP[] = {{"ON", "CHOP ON"}, {"OFF", "CHOP OFF"}, {"", nullptr}};
constexpr WordRow<const char*> ON_OFF_OUT[] = {{"ON", "OUT ON"}, {"OFF", "OUT OFF"}, {"", nullptr}};
constexpr WordRow<const char*> MAGS[] = {{"ON", MAG_X10}, {"OFF", MAG_X1}, {"", nullptr}};
constexpr WordRow<const char*> POLARITIES[] = {{"POS", "POS"}, {"NEG", "NEG"}, {"", nullptr}};
constexpr WordRow<const char*> LOADS[] = {{"LOW", "LDZ 50"}, {"HI", "LDZ HI"}, {"", nullptr}};
constexpr WordRow<const char*> TRIGGERS[] = {
    {"ON", "TRIG ON"}, {"OFF", "TRIG OFF"}, {"NORM", "TRIG NORM"}, {"TEN", "TRIG X.1"}, {"HUNDRED", "TRIG X.01"},
    {"", nullptr},
};
constexpr WordRow<const char*> MODES[] = {
    {"VOLT", "MODE V"},  {"CURR", "MODE CUR"}, {"EDGE", "MODE EDGE"},
    {"FE", "MODE FE"},   {"MARK", MKRS},       {"SLEW", SLWD},
    {"", nullptr},
};
// 7 and 9 are absent, so MULT 7 is an illegal argument and is not rounded to a neighbour.
constexpr int MULTIPLIER_LIST[] = {1, 2, 3, 4, 5, 6, 8, 10};

// The U/D each time mode admits at each magnification (seconds, inclusive).
struct FitRange {
    const char* mode;
    const char* mag;
    double low, high;
};
// The ranges overlap, so the order of trial matters. At X1 a U/D of 5e-8 fits both modes, 1e-9
// fits SLWD alone and 1e-3 fits MKRS alone.
constexpr FitRange FIT_RANGES[] = {
    {MKRS, MAG_X1, 1e-8, 5.0},
    {MKRS, MAG_X10, 1e-7, 5.0},
    {SLWD, MAG_X1, 4e-10, 1e-7},
    {SLWD, MAG_X10, 5e-9, 1e-7},
};

// One fitting attempt: the U/D and magnification to send and the two modes
// in the order they are tried.
struct CgSettings {
    double ud = 1.0;
    const char* mag = MAG_X1;
    const char* first = MKRS;
    const char* second = SLWD;
};

bool is_rk61(const DriverCall& call) { return call.id != RK63_IDS[0]; }

// Returns a reference into the shared state, so assigning to it keeps the class for later calls.
// The unit must be chosen exactly as entry chooses it; otherwise at() could get an index that
// entry never checked, and throw.
char& mode_class(const DriverCall& call)
{
    // The entry has checked the unit.
    const InstRecord* r = inst_state().current_instrument;
    const int unit = r ? r->unit : call.unit;
    return inst_state().rk61_mode_class.at(static_cast<std::size_t>(unit));
}

// Any other value, such as the '0' that MODE VOLT stores, means that no fitting is done.
bool fits_class(char c) { return c == 'M' || c == 'S'; }

void fill_modes(char c, CgSettings* s)
{
    // The mode the user asked for is tried first; the other is the fallback.
    s->first = c == 'M' ? MKRS : SLWD;
    s->second = c == 'M' ? SLWD : MKRS;
}

int out_of_range(double value, const std::string& word)
{
    return record_error("DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE", value, word.c_str(), KIND);
}

// A poll that fails is a bus failure, not a status.
int poll()
{
    const int stb = inst_poll();
    if (stb < 0)
        return inst_bus_failure();
    return stb;
}

// After FREQ and UNIT: a generator that refused the setting says so in its
// status byte.
int settling_check(double value, const std::string& word)
{
    // The wait comes before the poll so that the status byte has time to show a refusal of the
    // setting just written.
    wait_seconds(SETTLE_S);
    const int stb = poll();
    if (stb < 0)
        return -1;
    if (stb > STB_REFUSED)
        return out_of_range(value, word);
    return 0;
}

int cg_read_settings(CgSettings* s)
{
    if (inst_write("SET?") == -1)
        return -1;
    wait_seconds(SETTLE_S);
    std::string reply;
    if (inst_read(&reply) == -1)
        return -1;
    // "MAG X10" has to be looked for first: "MAG X1" is the beginning of it, so a search for the
    // shorter text would match both magnifications.
    s->mag = reply.find(MAG_X10) != std::string::npos ? MAG_X10 : MAG_X1;
    const std::size_t at = reply.find("U/D ");
    // The 4 skips "U/D " itself. A reply without that field counts as 1.0, which MKRS admits at
    // either magnification.
    s->ud = at == std::string::npos ? 1.0 : leading_double(std::string_view(reply).substr(at + 4));
    return 0;
}

// 0 when the mode was sent with the U/D, 1 when the U/D does not fit it
// (nothing sent), -1 when the write failed.
int cg_try_mode(const char* mode, const CgSettings& s)
{
    for (const FitRange& r : FIT_RANGES) {
        // The names are compared as text through string_view; comparing the two char pointers
        // would compare addresses.
        if (std::string_view(r.mode) != mode || std::string_view(r.mag) != s.mag)
            continue;
        // The negated form also turns away a NaN, for which both comparisons are false.
        if (!(s.ud >= r.low && s.ud <= r.high))
            return 1;
        char text[96];
        // Eleven decimals are enough for the lowest U/D: 4e-10 goes out as 0.00000000040, where
        // the default six would send zero.
        std::snprintf(text, sizeof text, "%s;U/D %.11f;%s", mode, s.ud, s.mag);
        if (inst_write(text) == -1)
            return -1;
        wait_seconds(SETTLE_S);
        return 0;
    }
    return 1;
}

int cg_fit(const CgSettings& s)
{
    // Only the answer 1 leads to the second mode. After a failed write the -1 is returned at once,
    // so the other mode is not sent over a failing bus.
    const int first = cg_try_mode(s.first, s);
    if (first != 1)
        return first;
    return cg_try_mode(s.second, s);
}

// ---- handlers ------------------------------------------------------------------

int word_setting(const Args& args, const char* what, std::span<const WordRow<const char*>> words)
{
    if (args.missing(1))
        return no_argument(what);
    const auto w = lookup_word(args[1], words);
    if (!w)
        return illegal_argument(what, args[1]);
    // The table holds the exact text to send: TERM LOW goes out as "LDZ 50".
    return inst_write(*w);
}

int chop(const Args& args, const DriverCall&) { return word_setting(args, "CG CHOP", ON_OFF_CHOP); }
int out(const Args& args, const DriverCall&) { return word_setting(args, "CG OUT", ON_OFF_OUT); }
int pol(const Args& args, const DriverCall&) { return word_setting(args, "CG POLARITY", POLARITIES); }
int term(const Args& args, const DriverCall&) { return word_setting(args, "CG TERM", LOADS); }
int trig(const Args& args, const DriverCall&) { return word_setting(args, "CG TRIG", TRIGGERS); }

int edge(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("CG EDGE");
    const long n = leading_long(args[1]);
    if (n < EDGE_LOW || n > EDGE_HIGH)
        return out_of_range(static_cast<double>(n), args[0]);
    char text[32];
    std::snprintf(text, sizeof text, "EDGE %ld", n);
    return inst_write(text);
}

int error_read(const Args&, const DriverCall&) { return inst_write("VAR"); }

int error_set(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("CG ERROR_SET");
    const double x = leading_double(args[1]);
    // The limit is on the magnitude, so -9.9 to 9.9 passes; the negated test refuses a NaN too.
    if (!(std::fabs(x) <= ERROR_MAX_PCT))
        return out_of_range(x, args[0]);
    char text[32];
    std::snprintf(text, sizeof text, "PCT %.1f", x);
    return inst_write(text);
}

int freq(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("CG FREQ");
    // DC is a word and not a number, so it has to be handled before the conversion and the range
    // check. It also skips the status check.
    if (args[1] == "DC")
        return inst_write("FREQ DC");
    const double hz = leading_double(args[1]);
    if (send_in_range(hz, KIND, "FREQ %lf", args[0], FREQ_LOW, FREQ_HIGH) == -1)
        return -1;
    return settling_check(hz, args[0]);
}

int mag(const Args& args, const DriverCall& call)
{
    if (args.missing(1))
        return no_argument("CG MAG");
    const auto word = lookup_word(args[1], MAGS);
    if (!word)
        return illegal_argument("CG MAG", args[1]);
    // For an RK63 the first test is false, so mode_class is not reached; entry checks the unit for
    // an RK61 only.
    if (is_rk61(call) && fits_class(mode_class(call))) {
        CgSettings s;
        fill_modes(mode_class(call), &s);
        if (cg_read_settings(&s) == -1)
            return -1;
        // The new magnification is set after the read, which would otherwise overwrite it.
        // Example: class 'M', U/D 2e-8, MAG ON. MKRS at X10 starts at 1e-7 and does not fit, SLWD
        // at X10 covers 5e-9 to 1e-7, so "MODE SLWD" is sent with X10.
        s.mag = *word;
        const int fit = cg_fit(s);
        if (fit != 1)
            return fit;
    }
    // Reached by an RK63, by an RK61 outside the two time modes, and when neither mode admits the
    // U/D at the new magnification.
    return inst_write(*word);
}

int mode(const Args& args, const DriverCall& call)
{
    if (args.missing(1))
        return no_argument("CG MODE");
    const auto word = lookup_word(args[1], MODES);
    if (!word)
        return illegal_argument("CG MODE", args[1]);
    if (is_rk61(call)) {
        char& c = mode_class(call);
        // The class records the mode asked for, not the one cg_fit settles on. After MODE MARK at
        // X1 with a U/D of 1e-9 the generator is put in SLWD but the class stays 'M', so a later
        // UNIT of 1e-3 returns it to MKRS.
        c = args[1] == "MARK" ? 'M' : args[1] == "SLEW" ? 'S' : '0';
        if (fits_class(c)) {
            CgSettings s;
            fill_modes(c, &s);
            if (cg_read_settings(&s) == -1)
                return -1;
            const int fit = cg_fit(s);
            if (fit != 1)
                return fit;
        }
    }
    // When no mode fits, the requested mode is sent alone, without U/D or magnification.
    return inst_write(*word);
}

int mult(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("CG MULT");
    const long n = leading_long(args[1]);
    for (int m : MULTIPLIER_LIST) {
        // n is compared before anything is written, so the text can only hold a listed multiplier.
        if (m == n) {
            char text[32];
            std::snprintf(text, sizeof text, "MULT %d", m);
            return inst_write(text);
        }
    }
    return illegal_argument("CG MULT", args[1]);
}

int reset(const Args&, const DriverCall&) { return inst_write("INIT;OUT OFF"); }

int send_ud(double ud)
{
    char text[64];
    std::snprintf(text, sizeof text, "U/D %.11f", ud);
    return inst_write(text);
}

int unit(const Args& args, const DriverCall& call)
{
    if (args.missing(1))
        return no_argument("CG UNIT");
    const double ud = leading_double(args[1]);
    const bool rk61 = is_rk61(call);
    // Both limits are inclusive, and the negated form refuses a NaN.
    if (!(ud >= (rk61 ? RK61_UNIT_LOW : RK63_UNIT_LOW) && ud <= UNIT_HIGH))
        return out_of_range(ud, args[0]);
    // Starting at 1, "nothing sent", makes the plain U/D write below serve units that skip the
    // fitting as well.
    int fit = 1;
    if (rk61 && fits_class(mode_class(call))) {
        CgSettings s;
        fill_modes(mode_class(call), &s);
        if (cg_read_settings(&s) == -1)
            return -1;
        s.ud = ud;
        fit = cg_fit(s);
        if (fit == -1)
            return -1;
    }
    // Example: UNIT 10 in class 'M' is within the 20 allowed here but above the 5.0 of MKRS, so
    // neither mode fits and "U/D" goes out alone.
    if (fit == 1 && send_ud(ud) == -1)
        return -1;
    // Runs after either way of sending, so a refusal is reported with the value and the command
    // word.
    return settling_check(ud, args[0]);
}

// ---- ACCURACY -----------------------------------------------------------------

// The text of a "SET?" field: what follows "<name> " up to a ';' or blank.
std::optional<std::string> field(const std::string& reply, const char* name)
{
    // The blank belongs to the key, so a longer name that merely begins with this one does not
    // match.
    const std::string key = std::string(name) + ' ';
    const std::size_t at = reply.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t end = reply.find_first_of("; \t\r\n", from);
    return reply.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int cg_internal() { return record_error("DRIVER ERROR-> CG ACCURACY HAS INTERNAL ERROR"); }
int cg_inappropriate(const std::string& units)
{
    return record_error("DRIVER ERROR-> CG ACCURACY INAPPROPRIATE ACCURACY UNITS %s SPECIFIED", units.c_str());
}

int accuracy(const Args& args, const DriverCall& call)
{
    if (args.missing(1))
        return no_argument("CG ACCURACY");
    std::string reply;
    if (inst_write("SET?") == -1 || inst_read(&reply) == -1)
        return -1;
    // The field names and mode words below are matched in upper case only.
    to_upper(reply);
    const std::optional<std::string> m = field(reply, "MODE");
    // Left empty when the field is absent or holds no number, so that a missing value becomes an
    // error below and not a zero in the formula.
    std::optional<double> ud, mult;
    if (const auto u = field(reply, "U/D"))
        ud = leading_number(*u);
    if (const auto k = field(reply, "MULT"))
        mult = leading_number(*k);
    std::optional<double> factor;
    if (const auto g = field(reply, "MAG"))
        factor = g->rfind("X10", 0) == 0 ? 10.0 : 1.0;
    const std::string load = field(reply, "LDZ").value_or("");
    const int units = accuracy_units(args[1]);
    if (units == -1)
        return -1;
    if (units != ACC_VOLT && units != ACC_AMP && units != ACC_SEC)
        return illegal_argument("CG ACCURACY", args[1]);
    // A reply without its mode cannot say which accuracy applies.
    if (!m)
        return cg_internal();
    const std::string& mode = *m;
    double result = 0.0;
    if (units == ACC_VOLT || units == ACC_AMP) {
        // Volts need a mode beginning with "V" and amperes one beginning with "CUR"; asking for
        // one while the generator is in the other is an error.
        if (mode.rfind(units == ACC_VOLT ? "V" : "CUR", 0) != 0)
            return cg_inappropriate(args[1]);
        if (!ud || !mult)
            return cg_internal();
        // The output is multiplier times U/D. With MULT 5 and U/D 0.2 V that is 1 V, giving 0.0025
        // + 0.000001 = 0.002501 V.
        result = std::fabs(*mult * *ud) * 0.0025 + (units == ACC_VOLT ? 1e-6 : 2e-6);
    } else if (mode == "MKRS" || mode == "SLWD") {
        if (!ud || !factor)
            return cg_internal();
        // Magnification shortens the time per division: a U/D of 1e-3 s at X10 is 1e-4 s, giving
        // 1e-8 s.
        result = std::fabs(*ud / *factor) * 1e-4;
    } else if (mode == "EDGE") {
        // The edge figure depends on the load alone; a reply without LDZ takes the 1.3e-9 branch.
        result = load.rfind("HI", 0) == 0 ? 1e-7 : 1.3e-9;
    } else if (mode == "FASTEDGE" || mode == "FE") {
        result = 2e-10;
    } else {
        return cg_inappropriate(args[1]);
    }
    *call.result = result;
    // The result is stored only on this path, so an ACCURACY that fails leaves the 0.0 that entry
    // put there.
    return 0;
}

constexpr CommandRow COMMANDS[] = {
    {"ACCURACY", accuracy},
    {"CHOP", chop},
    {"EDGE", edge},
    {"ERROR_READ", error_read},
    {"ERROR_SET", error_set},
    {"FREQ", freq},
    {"MAG", mag},
    {"MODE", mode},
    {"MULT", mult},
    {"NATIVE", native_command},
    {"OUT", out},
    {"POL", pol},
    {"RESET", reset},
    {"TERM", term},
    {"TRIG", trig},
    {"UNIT", unit},
    {"", nullptr},
};
// The empty row marks the end of the table, which carries no length of its own for a scan to stop
// at.
static_assert(ends_with_empty_row(COMMANDS));

int entry(const DriverCall& call, const char* command, bool rk61)
{
    trace_driver(rk61 ? "rk61()" : "rk63()");
    const char* name = rk61 ? "RK61 CG" : "RK63 CG";
    // The mode classes are kept for units 0-30 only; another unit would
    // have none to keep.
    if (rk61) {
        // The current instrument's unit wins over the one in the call, as in mode_class.
        const InstRecord* r = inst_state().current_instrument;
        const int u = r ? r->unit : call.unit;
        if (u < 0 || u >= RK61_UNITS)
            return record_error("DRIVER ERROR-> %s UNIT %d IS NOT ONE OF 0-%d", name, u, RK61_UNITS - 1);
    }
    const int stb = poll();
    if (stb < 0)
        return -1;
    // An error already standing is reported before the command is sent, so it is not taken for a
    // refusal of the new setting.
    if (stb > STB_REFUSED)
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", name);
    *call.result = 0.0;
    return drv_command(rk61 ? DISPLAY : RK63_DISPLAY, command, COMMANDS, call);
}

}  // namespace

int cg_rk61(const DriverCall& call, const char* command) { return entry(call, command, true); }
int cg_rk63(const DriverCall& call, const char* command) { return entry(call, command, false); }

}  // namespace vrx::rk61
