/*
 * Turns one text command into messages for a function generator, or into a flatness figure worked
 * out from tables. fg_rn71 first polls the status byte and stops on a fault left from before;
 * drv_command then picks the handler from COMMANDS. Numeric settings go through value and its
 * VALUES row, keyword settings through word_setting, and the flatness commands only read the band
 * tables. The load kept in inst_state links the commands: LOAD and RESET write it and value reads
 * it, so LOAD must come before the amplitude it is meant to affect.
 */
#include "instruments/drivers/rn71.h"

#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::rn71 {
namespace {

constexpr int STB_REFUSED = 98;
constexpr int STB_UNKNOWN = 99;
constexpr double SETTLE_S = 0.5;
// Twice the square root of 2, the peak-to-peak to RMS ratio of a sine.
constexpr double VPP_PER_VRMS = 2.8284271;
constexpr double HIGH_Z_OHMS = 1e6;
constexpr double FIFTY_OHMS = 50.0;
// Just above 50, so that a load given as 50 or a shade over still counts as 50 ohms.
constexpr double LOAD_HIGH_ABOVE = 51.0;

// Amplitudes are limited as the test gives them: a peak value is half the
// peak-to-peak one the generator reaches.
constexpr ValueRow VALUES[] = {
    {"FG", "FREQ %f", "FREQ", 0.002, 20000000.0},
    {"FG", "AMPL %f", "VPP", 0.0, 20.0},
    {"FG", "AMPL %f", "VPK", 0.0, 10.0},
    {"FG", "AMPL %f", "VRMS", 0.0, 7.0},
    {"FG", "AMPL %f", "DBM", -56.0, 24.0},
    {"FG", "SYM %f", "DUTY", 10.0, 90.0},
    {"FG", "OFFS %f", "OFFSET", -15.0, 15.0},
    {"FG", "NBUR %f", "NBURST", 1.0, 9999.0},
};

constexpr WordRow<const char*> FUNCS[] = {
    {"SINE", "FUNC SINE"}, {"SQUARE", "FUNC SQUARE"}, {"TRIANGLE", "FUNC TRIANGLE"}, {"", nullptr},
};
constexpr WordRow<const char*> MODES[] = {
    {"BURST", "MODE BURST"}, {"CONT", "MODE CONT"}, {"TRIG", "MODE TRIG"}, {"", nullptr},
};
constexpr WordRow<const char*> INVERTS[] = {{"ON", "COMP ON"}, {"OFF", "COMP OFF"}, {"", nullptr}};
constexpr WordRow<const char*> OUTS[] = {{"ON", "OUT ON"}, {"OFF", "OUT OFF"}, {"", nullptr}};
constexpr WordRow<const char*> SLOPES[] = {{"POS", "SLOPE POS"}, {"NEG", "SLOPE NEG"}, {"", nullptr}};
// The number tells lookup_band which limit of a BandRow to give: 1 the LOW one, 2 the HIGH one.
constexpr WordRow<int> TOLERANCES[] = {{"LOW", 1}, {"HIGH", 2}, {"", 0}};

// Flatness limits in percent: {from Hz, below Hz, LOW, HIGH}.
constexpr BandRow TRIANGLE_BANDS[] = {
    {0.002, 1e3, -2.0, 2.0}, {1e3, 1e5, -3.5, 3.5}, {1e5, 1e6, -4.0, 4.0},
    {1e6, 5e6, -5.0, 4.0},   {5e6, 2e7, -20.0, 4.0}, {-1.0, 0.0, 0.0, 0.0},
};
constexpr BandRow SINE_BANDS[] = {
    {0.002, 1e3, -3.0, 3.0}, {1e3, 1e6, -3.5, 3.5}, {1e6, 5e6, -5.0, 5.0}, {5e6, 2e7, -10.0, 5.0},
    {-1.0, 0.0, 0.0, 0.0},
};
constexpr BandRow SQUARE_BANDS[] = {
    {0.002, 1e3, -2.0, 2.0}, {1e3, 1e6, -3.5, 3.5}, {1e6, 1e7, -5.0, 5.0}, {1e7, 2e7, -10.0, 10.0},
    {-1.0, 0.0, 0.0, 0.0},
};

int internal_error() { return record_error("DRIVER ERROR-> RN71 HAS INTERNAL ERROR"); }

// Returned by reference, so assigning to the call changes the shared state that later commands
// see.
double& load_ohms() { return inst_state().rn71_load_ohms; }

// One status poll: 98 is a refused setting, 99 a message the generator did
// not know. The byte, or -1 (a failed poll is recorded as a bus failure).
int status() { return g_wait(0); }

int value(const Args& args, const DriverCall&)
{
    const ValueRow* row = find_value_row(args[0], VALUES);
    if (!row)
        return internal_error();
    if (args.missing(1))
        return no_argument("FG " + args[0]);
    const double v = leading_double(args[1]);
    // The limits are in the unit of the command, so this must come before the conversion to Vpp.
    // Written as a negated test, it also turns away a NaN.
    if (!(v >= row->low && v <= row->high))
        return record_error("DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE", v, args[0].c_str(), "FG");
    double sent = v;
    if (row->word == "VRMS")
        sent = v * VPP_PER_VRMS;
    else if (row->word == "DBM")
        sent = dbm_to_vpp(v);
    else if (row->word == "VPK")
        sent = v * 2.0;
    // The amplitude setting is the open-circuit value: into 50 ohms the
    // load receives half of it.
    const bool amplitude = std::string_view(row->format).rfind("AMPL", 0) == 0;
    // Exact comparison works because load and reset store one of two constants here. Offset,
    // frequency and the other rows not starting with AMPL go out unscaled.
    if (amplitude && load_ohms() == FIFTY_OHMS)
        sent *= 2.0;
    if (inst_write(format_value(row->format, sent)) == -1)
        return -1;
    // The generator needs time to act on the setting; polled at once, the status byte could still
    // be the one from before it.
    wait_seconds(SETTLE_S);
    const int stb = status();
    if (stb < 0)
        return -1;
    // The table check came before the doubling: 20 VPP into 50 ohms passes it and goes out as 40.
    // A refusal by the generator is therefore reported with the value sent, not the one asked for.
    if (stb == STB_REFUSED)
        return record_error("DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE", sent, args[0].c_str(), "FG");
    if (stb == STB_UNKNOWN)
        return internal_error();
    return 0;
}

// Sends the message paired with the word in args[1]. It does not poll afterwards, so a refusal
// would come to light only in the poll that opens the next command.
int word_setting(const Args& args, const char* missing_what, const char* illegal_what,
                 std::span<const WordRow<const char*>> words)
{
    if (args.missing(1))
        return no_argument(missing_what);
    const auto w = lookup_word(args[1], words);
    if (!w)
        return illegal_argument(illegal_what, args[1]);
    return inst_write(*w);
}

int func(const Args& args, const DriverCall&) { return word_setting(args, "FG FUNC", "FUNC", FUNCS); }
int mode(const Args& args, const DriverCall&) { return word_setting(args, "FG MODE", "FG MODE", MODES); }
int invert(const Args& args, const DriverCall&) { return word_setting(args, "FG INVERT", "FG INVERT", INVERTS); }
int out(const Args& args, const DriverCall&) { return word_setting(args, "FG OUT", "FG OUT", OUTS); }
int slope(const Args& args, const DriverCall&) { return word_setting(args, "FG SLOPE", "FG SLOPE", SLOPES); }

int mtrig(const Args&, const DriverCall&) { return inst_write("MTRIG"); }

// Sends nothing, and an amplitude already set stays as it is until the next amplitude command.
// LOAD 50 stores 50 ohms, LOAD 600 stores 1e6.
int load(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("FG LOAD");
    load_ohms() = leading_double(args[1]) > LOAD_HIGH_ABOVE ? HIGH_Z_OHMS : FIFTY_OHMS;
    return 0;
}

int reset(const Args&, const DriverCall&)
{
    // Set before the write, so the load is back to high impedance even if INIT fails to go out.
    load_ohms() = HIGH_Z_OHMS;
    return inst_write("INIT");
}

int not_supported(const Args& args, const DriverCall&)
{
    return record_error("DRIVER ERROR-> %s COMMAND NOT SUPPORTED BY RN71", args[0].c_str());
}

// Needs both a frequency and a tolerance word. SINE 2000 LOW falls in the row from 1e3 to 1e6 Hz
// and gives -3.5.
int flatness(const Args& args, const DriverCall& call, std::span<const BandRow> bands)
{
    if (args.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR Specvalue COMMAND %s", args[0].c_str());
    const auto which = lookup_word(args[2], TOLERANCES);
    if (args.missing(2) || !which)
        return record_error("DRIVER ERROR-> NO TOLERANCE ARGUMENT FORSpecvalue COMMAND %s", args[0].c_str());
    return lookup_band("FG", args[0], leading_double(args[1]), *which, bands, call.result);
}

int triangle(const Args& args, const DriverCall& call) { return flatness(args, call, TRIANGLE_BANDS); }
int sine(const Args& args, const DriverCall& call) { return flatness(args, call, SINE_BANDS); }
int square(const Args& args, const DriverCall& call) { return flatness(args, call, SQUARE_BANDS); }

// Several names may share a handler, since it finds the name in args[0]. The empty row ends the
// table and must stay last.
constexpr CommandRow COMMANDS[] = {
    {"FREQ", value},
    {"VPP", value},
    {"VPK", value},
    {"VRMS", value},
    {"DBM", value},
    {"DUTY", value},
    {"OFFSET", value},
    {"NBURST", value},
    {"FUNC", func},
    {"MODE", mode},
    {"INVERT", invert},
    {"OUT", out},
    {"SLOPE", slope},
    {"MTRIG", mtrig},
    {"LOAD", load},
    {"RESET", reset},
    {"SWEEP", not_supported},
    {"WIDTH", not_supported},
    {"TRIANGLE", triangle},
    {"SINE", sine},
    {"SQUARE", square},
    {"NATIVE", native_command},
    {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

// Every command the value handler serves has its row.
constexpr bool values_have_rows()
{
    for (const CommandRow& c : COMMANDS) {
        if (c.handler != value)
            continue;
        bool found = false;
        for (const ValueRow& r : VALUES)
            found = found || r.word == c.word;
        if (!found)
            return false;
    }
    return true;
}
// A new command bound to value without a VALUES row of the same name stops the build here, instead
// of ending in the internal error at run time.
static_assert(values_have_rows());

}  // namespace

int fg_rn71(const DriverCall& call, const char* command)
{
    trace_driver("rn71()");
    const int stb = status();
    if (stb < 0)
        return -1;
    // A fault still pending blocks every command, even LOAD or SINE, which send nothing
    // themselves.
    if (stb == STB_REFUSED || stb == STB_UNKNOWN)
        return internal_error();
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::rn71
