/*
 * Builds a simulated test station from a text description and puts it where the program's port I/O
 * and DMA go. load_text splits each line into words and looks the first up in the statements
 * table; the StationParser method found there changes the Station at once. A device line goes on
 * through device_types to a maker that reads its options. attach_station then settles the boards'
 * ports and makes the station current. Order counts in the text: a reply needs its scripted device
 * above it, and a loss between ports needs the wiring first.
 */
#include "sim/station/station.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "dut/gpib/gpib_board.h"
#include "platform/error.h"
#include "platform/portio.h"
#include "platform/text.h"
#include "sim/bus/bus_trace.h"
#include "sim/devices/aps1.h"
#include "sim/devices/fl6060.h"
#include "sim/devices/fluke884x.h"
#include "sim/devices/generic488.h"
#include "sim/devices/hp3478a.h"
#include "sim/devices/hpesg.h"
#include "sim/devices/ra71.h"
#include "sim/devices/rf71.h"
#include "sim/devices/rk61.h"
#include "sim/devices/rm72.h"
#include "sim/devices/rn71.h"
#include "sim/devices/rs72.h"
#include "sim/devices/rv81.h"
#include "sim/devices/rx71.h"
#include "sim/devices/scripted.h"
#include "sim/devices/smt03.h"
#include "sim/devices/vrx20.h"
#include "sim/devices/wt9100.h"

namespace vrx::sim {
namespace {

// Measured without the line end, so a line of exactly 512 characters still passes.
constexpr std::size_t STATEMENT_LINE_MAX = 512;
constexpr std::size_t FILE_MAX = 1 << 20;

using Options = std::vector<std::pair<std::string, std::string>>;

// Owns the attached station. The port I/O and DMA hooks point into it, so they have to be turned
// away before it is destroyed.
std::unique_ptr<Station> current;

// options_of gives a word without "=" an empty value, so "mute" alone means the same as "mute=1".
// A value not listed here counts as off and is not reported.
bool flag_value(const std::string& v) { return v.empty() || v == "1" || v == "yes" || v == "on"; }

// ---- device types: one row per simulated device model --------------------

using MakeDevice = std::unique_ptr<Device> (*)(const Options& options, std::string* why);
// A device that acts on the station's wiring (relays, sources, inputs).
using MakeWiredDevice = std::unique_ptr<Device> (*)(World& world, const Options& options, std::string* why);

// The last stop for an option: a key unknown here is an error, so the makers try their own keys
// first. *why is filled whenever this returns false.
bool apply_knob(DeviceKnobs& k, const std::string& key, const std::string& value, std::string* why)
{
    long v = 0;
    if (key == "mute")
        k.mute = flag_value(value);
    else if (key == "no_eoi")
        k.no_eoi = flag_value(value);
    else if (key == "stuck")
        k.stuck_handshake = flag_value(value);
    else if (key == "end_on_lf")
        k.end_on_lf = flag_value(value);
    else if (key == "garble")
        k.garble = flag_value(value);
    else if (key == "no_srq")
        k.no_srq = flag_value(value);
    else if (key == "spurious_srq")
        k.spurious_srq = flag_value(value);
    else if (key == "delay_us") {
        // In microseconds, so the top value is 100 seconds; srq_delay_us below goes up to 1000
        // seconds.
        if (!parse_long(value, 10, 0, 100000000, &v)) {
            *why = "BAD delay_us";
            return false;
        }
        k.reply_delay_us = v;
    } else if (key == "gap_us") {
        if (!parse_long(value, 10, 0, 100000000, &v)) {
            *why = "BAD gap_us";
            return false;
        }
        k.byte_gap_us = v;
    } else if (key == "srq_delay_us") {
        if (!parse_long(value, 10, 0, 1000000000, &v)) {
            *why = "BAD srq_delay_us";
            return false;
        }
        k.srq_delay_us = v;
    } else {
        *why = "UNKNOWN OPTION " + key;
        return false;
    }
    return true;
}

// Needs no World, since this device only talks on the bus. The knobs are gathered first and copied
// in once all the options have proved good.
std::unique_ptr<Device> make_generic(const Options& options, std::string* why)
{
    std::string idn = "VOREVUD,SIM488,0,1.00";
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "idn")
            idn = value;
        else if (!apply_knob(knobs, key, value, why))
            return nullptr;
    }
    auto dev = std::make_unique<Generic488>(idn);
    dev->knobs = knobs;
    return dev;
}

// A relay list "101,102" of stuck_open= / stuck_closed=.
bool stick_relays(World& world, int unit, const std::string& list, RelayStuck how, std::string* why)
{
    std::size_t start = 0;
    // The "<=" gives parse_long the piece after a trailing comma too, and one empty piece for an
    // empty list, instead of passing over them.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        long relay = 0;
        if (!parse_long(list.substr(start, comma - start), 10, 0, 999999, &relay)) {
            *why = "BAD RELAY LIST " + list;
            return false;
        }
        // Takes effect entry by entry: in "101,x" relay 101 is already stuck when the bad entry is
        // found.
        world.stick_relay(unit, static_cast<int>(relay), how);
        start = comma + 1;
    }
    return true;
}

// Goes through the options twice. The first pass reads unit and the knobs and lets the stuck lists
// by; the second applies them, so "stuck_open=101 unit=2" sticks relay 101 of unit 2 and not of
// the default unit 1.
std::unique_ptr<Device> make_rx71(World& world, const Options& options, std::string* why)
{
    long unit = 1;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "unit") {
            if (!parse_long(value, 10, 0, 32767, &unit)) {
                *why = "BAD unit";
                return nullptr;
            }
        } else if (key != "stuck_open" && key != "stuck_closed" && !apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    // Stuck relays after the unit is known, wherever the options stand.
    for (const auto& [key, value] : options) {
        if ((key == "stuck_open" || key == "stuck_closed") &&
            !stick_relays(world, static_cast<int>(unit), value,
                          key == "stuck_open" ? RelayStuck::open : RelayStuck::closed, why))
            return nullptr;
    }
    auto dev = std::make_unique<Rx71>(world, static_cast<int>(unit));
    dev->knobs = knobs;
    return dev;
}

// A device on the wiring whose class reads its own options (T::Config,
// T::apply_option: 1 taken, 0 not its own, -1 bad); the knobs besides.
template <class T>
std::unique_ptr<Device> make_configured(World& world, const Options& options, std::string* why)
{
    typename T::Config cfg;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        // The class sees each key before the knobs do, so a name known to both goes to the class.
        const int r = T::apply_option(cfg, key, value, why);
        // The knobs are asked only on 0. On -1 *why already holds the class's own message, which
        // an "UNKNOWN OPTION" would otherwise replace.
        if (r < 0 || (r == 0 && !apply_knob(knobs, key, value, why)))
            return nullptr;
    }
    auto dev = std::make_unique<T>(world, cfg);
    dev->knobs = knobs;
    return dev;
}

// unit=N: the g_config unit whose terminals an instrument drives or reads.
bool unit_option(const std::string& value, int* unit, std::string* why)
{
    long v = 0;
    // *unit is written only after the value has passed, so a bad one leaves the caller's default
    // in place.
    if (!parse_long(value, 10, 0, 32767, &v)) {
        *why = "BAD unit";
        return false;
    }
    *unit = static_cast<int>(v);
    return true;
}

bool seed_option(const std::string& value, std::uint32_t* seed, std::string* why)
{
    long v = 0;
    // The upper limit is the largest signed 32-bit number, so the value fits a long of 32 bits and
    // the cast below loses nothing.
    if (!parse_long(value, 10, 0, 0x7FFFFFFF, &v)) {
        *why = "BAD seed";
        return false;
    }
    *seed = static_cast<std::uint32_t>(v);
    return true;
}

std::unique_ptr<Device> make_rf71(World& world, const Options& options, std::string* why)
{
    Rf71::Config cfg;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "unit") {
            if (!unit_option(value, &cfg.unit, why))
                return nullptr;
        } else if (key == "seed") {
            if (!seed_option(value, &cfg.seed, why))
                return nullptr;
        } else if (key == "tb_ppm") {
            double ppm = 0.0;
            // Parts per million either way: the limit of 1000 is an error of 0.1 percent.
            if (!parse_double(value, &ppm) || ppm < -1000.0 || ppm > 1000.0) {
                *why = "BAD tb_ppm";
                return nullptr;
            }
            cfg.timebase_ppm = ppm;
        } else if (key == "busy") {
            cfg.never_ready = flag_value(value);
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    auto dev = std::make_unique<Rf71>(world, cfg);
    dev->knobs = knobs;
    return dev;
}

// Both models are one class told apart by a flag. The flag comes from the device type's name and
// no option here changes it.
std::unique_ptr<Device> make_rk6x(World& world, const Options& options, std::string* why, bool rk63)
{
    Rk61::Config cfg;
    cfg.rk63 = rk63;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "unit") {
            if (!unit_option(value, &cfg.unit, why))
                return nullptr;
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    auto dev = std::make_unique<Rk61>(world, cfg);
    dev->knobs = knobs;
    return dev;
}

std::unique_ptr<Device> make_rk61(World& world, const Options& options, std::string* why)
{
    return make_rk6x(world, options, why, false);
}

std::unique_ptr<Device> make_rk63(World& world, const Options& options, std::string* why)
{
    return make_rk6x(world, options, why, true);
}

std::unique_ptr<Device> make_rn71(World& world, const Options& options, std::string* why)
{
    Rn71::Config cfg;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "unit") {
            if (!unit_option(value, &cfg.unit, why))
                return nullptr;
        } else if (key == "family") {
            // Compared as written, so "fg" is refused.
            if (value != "Fg" && value != "Sg") {
                *why = "family IS Fg OR Sg";
                return nullptr;
            }
            cfg.family = value;
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    auto dev = std::make_unique<Rn71>(world, cfg);
    dev->knobs = knobs;
    return dev;
}

std::unique_ptr<Device> make_aps1(World& world, const Options& options, std::string* why)
{
    Aps1::Config cfg;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        if (key == "unit") {
            if (!unit_option(value, &cfg.unit, why))
                return nullptr;
        } else if (key == "seed") {
            if (!seed_option(value, &cfg.seed, why))
                return nullptr;
        } else if (key == "busy") {
            // The description's word is "busy"; it sets the same kind of flag as in make_rf71,
            // never_ready.
            cfg.never_ready = flag_value(value);
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    auto dev = std::make_unique<Aps1>(world, cfg);
    dev->knobs = knobs;
    return dev;
}

// Makes the device before reading the options, because echo and stb are set on the object itself;
// an early return destroys it again. Its answers come later, from the reply lines under the device
// line.
std::unique_ptr<Device> make_scripted(const Options& options, std::string* why)
{
    auto dev = std::make_unique<ScriptedDevice>();
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        long v = 0;
        if (key == "echo") {
            dev->echo = flag_value(value);
        } else if (key == "stb") {
            // Read with base 0 where the other numbers use 10, and held to 0..255 to fit the one
            // status byte.
            if (!parse_long(value, 0, 0, 255, &v)) {
                *why = "BAD stb";
                return nullptr;
            }
            dev->set_stb(static_cast<std::uint8_t>(v));
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    dev->knobs = knobs;
    return dev;
}

// The simulated VRX20, whose inputs are on the wiring. VRXSIMSTATE, when
// set, names the state file instead of the description's state= option.
std::unique_ptr<Device> make_vrx20(World& world, const Options& options, std::string* why)
{
    vrx20::Config cfg;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        // Same convention as in make_configured: negative for a bad value, 0 to pass the key on to
        // the knobs.
        const int r = vrx20::apply_option(cfg, key, value, why);
        if (r < 0 || (r == 0 && !apply_knob(knobs, key, value, why)))
            return nullptr;
    }
    // Read after the options so that it wins over them. A variable that is set but empty counts as
    // unset.
    if (const char* s = std::getenv("VRXSIMSTATE"); s && *s)
        cfg.state_path = s;
    auto dev = std::make_unique<Vrx20>(cfg, &world);
    dev->knobs = knobs;
    return dev;
}

// The options every simulated instrument on the wiring takes: the g_config
// unit whose terminals it has, and the fault knobs.
bool wired_unit_option(const std::string& key, const std::string& value, long* unit, std::string* why, bool* taken)
{
    *taken = key == "unit";
    // *taken tells whether the key was "unit", and the result whether its value was good. A caller
    // checks the result first, then skips its own keys when *taken is true.
    if (*taken && !parse_long(value, 10, 0, 32767, unit)) {
        *why = "BAD unit";
        return false;
    }
    return true;
}

// A multimeter: unit=N, seed=N (its own small errors), internal_error, busy,
// fail_reading.
struct MeterOptions {
    long unit = 1;
    long seed = 1;
    bool internal_error = false;
    bool busy = false;
    bool fail_reading = false;
    DeviceKnobs knobs;
};

// Tries the unit, then the meters' own keys, then the fault knobs, which report whatever is left
// as unknown. *m may be partly filled when this fails, so callers drop it.
bool meter_options(const Options& options, MeterOptions* m, std::string* why)
{
    for (const auto& [key, value] : options) {
        bool taken = false;
        if (!wired_unit_option(key, value, &m->unit, why, &taken))
            return false;
        if (taken)
            continue;
        if (key == "seed") {
            if (!parse_long(value, 10, 0, 0x7FFFFFFF, &m->seed)) {
                *why = "BAD seed";
                return false;
            }
        } else if (key == "internal_error") {
            m->internal_error = flag_value(value);
        } else if (key == "busy") {
            m->busy = flag_value(value);
        } else if (key == "fail_reading") {
            m->fail_reading = flag_value(value);
        } else if (!apply_knob(m->knobs, key, value, why)) {
            return false;
        }
    }
    return true;
}

// A template because it sets members through the concrete meter type; the pointer turns into one
// to Device only on return.
template <class Meter>
std::unique_ptr<Device> configured(std::unique_ptr<Meter> dev, const MeterOptions& m)
{
    dev->knobs = m.knobs;
    dev->internal_error = m.internal_error;
    dev->busy = m.busy;
    dev->fail_reading = m.fail_reading;
    return dev;
}

std::unique_ptr<Device> make_rm72(World& world, const Options& options, std::string* why)
{
    MeterOptions m;
    if (!meter_options(options, &m, why))
        return nullptr;
    // The casts lose nothing: meter_options has held unit to 0..32767 and seed to 0..0x7FFFFFFF.
    return configured(std::make_unique<Rm72>(world, static_cast<int>(m.unit), static_cast<std::uint32_t>(m.seed)), m);
}

std::unique_ptr<Device> make_hp3478a(World& world, const Options& options, std::string* why)
{
    MeterOptions m;
    if (!meter_options(options, &m, why))
        return nullptr;
    return configured(std::make_unique<Hp3478a>(world, static_cast<int>(m.unit), static_cast<std::uint32_t>(m.seed)),
                      m);
}

// One class serves both models, told apart by the model text that the two makers below pass in.
std::unique_ptr<Device> make_fluke(World& world, const Options& options, std::string* why, const char* model)
{
    MeterOptions m;
    if (!meter_options(options, &m, why))
        return nullptr;
    return configured(
        std::make_unique<Fluke884x>(world, static_cast<int>(m.unit), static_cast<std::uint32_t>(m.seed), model), m);
}

std::unique_ptr<Device> make_fl8840a(World& world, const Options& options, std::string* why)
{
    return make_fluke(world, options, why, "8840A");
}

std::unique_ptr<Device> make_fl8842a(World& world, const Options& options, std::string* why)
{
    return make_fluke(world, options, why, "8842A");
}

// The reference: unit=N, terminal=NAME (OUT).
std::unique_ptr<Device> make_rv81(World& world, const Options& options, std::string* why)
{
    long unit = 1;
    std::string terminal = "OUT";
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        bool taken = false;
        if (!wired_unit_option(key, value, &unit, why, &taken))
            return nullptr;
        if (taken)
            continue;
        if (key == "terminal") {
            // Catches the bare word "terminal" as well, which arrives with an empty value.
            if (value.empty()) {
                *why = "BAD terminal";
                return nullptr;
            }
            terminal = value;
        } else if (!apply_knob(knobs, key, value, why)) {
            return nullptr;
        }
    }
    auto dev = std::make_unique<Rv81>(world, static_cast<int>(unit), terminal);
    dev->knobs = knobs;
    return dev;
}

std::unique_ptr<Device> make_ra71(World& world, const Options& options, std::string* why)
{
    long unit = 1;
    DeviceKnobs knobs;
    for (const auto& [key, value] : options) {
        bool taken = false;
        if (!wired_unit_option(key, value, &unit, why, &taken))
            return nullptr;
        // A key already taken as the unit must not reach apply_knob, which would call it unknown.
        if (!taken && !apply_knob(knobs, key, value, why))
            return nullptr;
    }
    auto dev = std::make_unique<Ra71>(world, static_cast<int>(unit));
    dev->knobs = knobs;
    return dev;
}

// A row fills one of the two makers. do_device uses make_wired when it is set and calls make
// otherwise, so a row with neither would call a null pointer.
struct DeviceType {
    const char* name;
    MakeDevice make;
    MakeWiredDevice make_wired = nullptr;  // instead of make, for devices on the wiring
};
// The row with a null name ends the table for find_device_type; new types go above it.
constexpr DeviceType device_types[] = {
    {"generic", make_generic},
    {"scripted", make_scripted},
    {"rs72", nullptr, make_configured<Rs72>},
    {"fl6060", nullptr, make_configured<Fluke6060>},
    {"hpesg", nullptr, make_configured<HpEsg>},
    {"smt03", nullptr, make_configured<Smt03>},
    {"wt9100", nullptr, make_configured<Wt9100>},
    {"rx71", nullptr, make_rx71},
    {"vrx20", nullptr, make_vrx20},
    {"rf71", nullptr, make_rf71},
    {"rk61", nullptr, make_rk61},
    {"rk63", nullptr, make_rk63},
    {"rn71", nullptr, make_rn71},
    {"aps1", nullptr, make_aps1},
    {"rm72", nullptr, make_rm72},
    {"hp3478a", nullptr, make_hp3478a},
    {"fl8840a", nullptr, make_fl8840a},
    {"fl8842a", nullptr, make_fl8842a},
    {"rv81", nullptr, make_rv81},
    {"ra71", nullptr, make_ra71},
    {nullptr, nullptr},
};

// Names must match exactly, in lower case as the table has them. Null means no such type.
const DeviceType* find_device_type(const std::string& name)
{
    for (const DeviceType* t = device_types; t->name; ++t) {
        if (name == t->name)
            return t;
    }
    return nullptr;
}

// Splits a line into words; key="a b" keeps its blanks. False on an
// unterminated quote.
bool split_words(const std::string& line, std::vector<std::string>* words)
{
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // A '#' starts a comment only where a word would start: "a #b" gives one word, "a#b" keeps
        // the sign.
        if (i >= line.size() || line[i] == '#')
            break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            // Quotes may open in the middle of a word and are dropped: scope="Ps 1 SCOPE" becomes
            // the one word scope=Ps 1 SCOPE. Blanks and '#' inside them are plain text, and there
            // is no way to write a quote within quotes.
            if (line[i] == '"') {
                const std::size_t close = line.find('"', i + 1);
                if (close == std::string::npos)
                    return false;
                word += line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        // Reached for "" too, which gives an empty word; a reply line can use that as its answer.
        words->push_back(word);
    }
    return true;
}

// Keeps the order and any repeats. For the keys that simply set a value the last one therefore
// wins.
Options options_of(const std::vector<std::string>& words, std::size_t from)
{
    Options opts;
    for (std::size_t i = from; i < words.size(); ++i) {
        // Splits at the first "=", so idn=A=B has the key idn and the value A=B.
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            opts.emplace_back(words[i], "");
        else
            opts.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    return opts;
}

}  // namespace

// ---- statements --------------------------------------------------------------

struct StationParser {
    // The station being filled. Statements act on it directly, so what earlier lines did remains
    // when a later one fails.
    Station& st;
    std::string name;
    std::string base_dir;
    int line = 0;
    // Borrowed: the bus owns the device. It is null while the latest device attached is of another
    // type.
    ScriptedDevice* scripted = nullptr;  // the device a reply row belongs to
    bool wired = false;

    // Notes the line in the station as well as in the message, and hands on the result of
    // record_error, so a statement can end with "return fail(...)". The widths in the format cut a
    // long name or detail short.
    int fail(const char* what, const std::string& detail)
    {
        st.error_line = line;
        return record_error("SIM ERROR-> %.20s LINE %d: %s %.30s", name.c_str(), line, what,
                            detail.c_str());
    }

    int board_number(const std::string& w, int* n)
    {
        long v = 0;
        if (!parse_long(w, 10, 0, GPIB_BOARDS - 1, &v))
            return fail("BAD BOARD NUMBER", w);
        *n = static_cast<int>(v);
        return 0;
    }

    int do_board(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            return fail("MISSING BOARD NUMBER", "");
        int n = 0;
        if (board_number(w[1], &n) < 0)
            return -1;
        std::string setting;
        bool absent = false;
        // All options are read before the station is touched, so a bad board line declares
        // nothing.
        for (const auto& [key, value] : options_of(w, 2)) {
            if (key == "absent")
                absent = flag_value(value);
            else if (key == "setting") {
                // Parsed here only to report a bad setting at its own line; the text is what is
                // kept, and place_boards reads it later through the environment.
                GpibBoardConfig cfg;
                std::string why;
                if (!parse_gpib_setting(value.c_str(), &cfg, &why))
                    return fail("BAD SETTING:", why);
                setting = value;
            } else {
                return fail("UNKNOWN BOARD OPTION", key);
            }
        }
        st.declare_board(n, setting);
        st.absent_[n] = absent;
        // The chip gets its own copy of the flag besides the station's.
        st.chip(n).knobs.absent = absent;
        return 0;
    }

    int do_device(const std::vector<std::string>& w)
    {
        if (w.size() < 4)
            return fail("DEVICE NEEDS BOARD, ADDRESS AND TYPE", "");
        int n = 0;
        if (board_number(w[1], &n) < 0)
            return -1;
        // -1 stands for no secondary address.
        long primary = 0, secondary = -1;
        // "5.12" is primary 5 with secondary 12. Without a dot, find gives npos and substr then
        // takes the whole word.
        const std::size_t dot = w[2].find('.');
        // 30 is every board's own address: a device there could never be reached.
        if (!parse_long(w[2].substr(0, dot), 10, 0, 29, &primary) ||
            (dot != std::string::npos && !parse_long(w[2].substr(dot + 1), 10, 0, 30, &secondary)))
            return fail("BAD GPIB ADDRESS", w[2]);
        const DeviceType* type = find_device_type(w[3]);
        if (!type)
            return fail("UNKNOWN DEVICE TYPE", w[3]);
        // moved=N: the device answers at N, not where the line (and the
        // station's configuration) says it is.
        Options opts = options_of(w, 4);
        for (auto it = opts.begin(); it != opts.end(); ++it) {
            if (it->first != "moved")
                continue;
            // Writes over the primary address only; a secondary address from the line is kept.
            if (!parse_long(it->second, 10, 0, 29, &primary))
                return fail("BAD DEVICE:", "BAD moved");
            // Taken out so the maker does not meet it as an unknown option. Erasing makes the
            // iterator invalid, so the loop has to stop here.
            opts.erase(it);
            break;
        }
        std::string why;
        std::unique_ptr<Device> dev =
            type->make_wired ? type->make_wired(st.world(), opts, &why) : type->make(opts, &why);
        if (!dev)
            return fail("BAD DEVICE:", why);
        // Looked up before the move below, which leaves dev empty. The object itself stays where
        // it is, so the pointer goes on being good once the bus owns it.
        auto* script = dynamic_cast<ScriptedDevice*>(dev.get());
        if (st.add_device(n, static_cast<int>(primary), static_cast<int>(secondary), std::move(dev)) < 0)
            return fail("CANNOT ATTACH DEVICE AT", w[2]);
        // Set only after the device is attached, and set to null for the other types, so a reply
        // cannot reach past a newer device to an older scripted one.
        scripted = script;
        return 0;
    }

    int do_reply(const std::vector<std::string>& w)
    {
        if (!scripted)
            return fail("REPLY NEEDS A SCRIPTED DEVICE ABOVE IT", "");
        // Exactly a message and an answer, so either one needs quotes if it has blanks. The
        // message may not be empty; the answer may.
        if (w.size() != 3 || w[1].empty())
            return fail("REPLY NEEDS A MESSAGE AND AN ANSWER", "");
        scripted->add_reply(w[1], w[2]);
        return 0;
    }

    int do_wiring(const std::vector<std::string>& w)
    {
        if (w.size() != 2 || w[1].empty())
            return fail("WIRING NEEDS ONE FILE", "");
        if (wired)
            return fail("WIRING GIVEN TWICE", "");
        // A relative path is taken from the description's own directory: "w.txt" in a description
        // under /a/b is /a/b/w.txt. Without a base directory it is used as written.
        const std::string path = w[1][0] == '/' || base_dir.empty() ? w[1] : base_dir + "/" + w[1];
        // This failure does not go through fail; load_text fills in the line number afterwards.
        if (st.world().load_file(path) < 0)
            return -1;
        // Set only on success. It refuses a second wiring line and lets do_loss_error accept
        // ports.
        wired = true;
        return 0;
    }

    int do_operator(const std::vector<std::string>& w)
    {
        struct Policy {
            const char* word;
            OperatorPolicy policy;
        };
        constexpr Policy policies[] = {
            {"obey", OperatorPolicy::obey},
            {"ignore", OperatorPolicy::ignore},
            {"wrong_port", OperatorPolicy::wrong_port},
        };
        struct Switching {
            const char* word;
            SwitchPolicy policy;
        };
        constexpr Switching switching[] = {
            {"obey", SwitchPolicy::obey},
            {"ignore", SwitchPolicy::ignore},
            {"refuse", SwitchPolicy::refuse},
        };
        if (w.size() < 2)
            return fail("OPERATOR NEEDS obey, ignore OR wrong_port", "");
        SimOperator& op = st.sim_operator();
        // The words may come in any order and are applied as they are read, so "ignore
        // switch=refuse" sets two separate policies.
        for (const auto& [key, value] : options_of(w, 1)) {
            bool known = false;
            if (key == "switch") {
                for (const Switching& p : switching) {
                    if (value == p.word) {
                        op.switch_policy = p.policy;
                        known = true;
                    }
                }
                if (!known)
                    return fail("BAD OPERATOR switch=", value);
            } else if (key == "source") {
                struct Setting {
                    const char* word;
                    SourcePolicy policy;
                };
                constexpr Setting settings[] = {
                    {"obey", SourcePolicy::obey}, {"wrong", SourcePolicy::wrong}, {"wrong_once", SourcePolicy::wrong_once}};
                for (const Setting& p : settings) {
                    if (value == p.word) {
                        op.source_policy = p.policy;
                        known = true;
                    }
                }
                if (!known)
                    return fail("BAD OPERATOR source=", value);
            } else if (key == "switch_asks") {
                long n = 0;
                if (!parse_long(value, 10, 0, 1000, &n))
                    return fail("BAD OPERATOR switch_asks=", value);
                op.switch_asks_max = static_cast<int>(n);
            } else {
                for (const Policy& p : policies) {
                    // A plain policy word must stand alone: "obey" is taken, "obey=1" is refused,
                    // and so is "switch" without a value.
                    if (key == p.word && value.empty()) {
                        op.policy = p.policy;
                        known = true;
                    }
                }
                if (!known)
                    return fail("OPERATOR NEEDS obey, ignore OR wrong_port", key);
            }
        }
        return 0;
    }

    // loss_error <dB> [<port-a> <port-b>]: more loss than the wiring gives,
    // on every path loss or on the one between the two ports.
    int do_loss_error(const std::vector<std::string>& w)
    {
        double db = 0.0;
        // Two words set the loss for all paths, four for one pair of ports; three is an error. The
        // limit of 60 dB holds for either sign, so a negative value takes loss away.
        if ((w.size() != 2 && w.size() != 4) || !parse_double(w[1], &db) || std::fabs(db) > 60.0)
            return fail("LOSS_ERROR NEEDS DB [PORT PORT]", w.size() > 1 ? w[1] : "");
        if (w.size() == 2) {
            st.world().set_loss_error(db);
            return 0;
        }
        long a = 0, b = 0;
        // Ports are known only from the wiring file, so the wiring line has to stand above this
        // one.
        if (!wired)
            return fail("LOSS_ERROR OF PORTS NEEDS THE WIRING FIRST", "");
        // The lower limit leaves out INT_MIN, the one int that cannot be negated. The last test
        // runs only when both numbers are good, and fails when the world has no loss between them
        // to change.
        if (!parse_long(w[2], 10, INT_MIN + 1, INT_MAX, &a) || !parse_long(w[3], 10, INT_MIN + 1, INT_MAX, &b) ||
            !st.world().set_loss_error(static_cast<int>(a), static_cast<int>(b), db))
            return fail("NO LOSS BETWEEN PORTS", w[2] + " " + w[3]);
        return 0;
    }

    // supply <family> <unit> <terminal> <volts> [<source ohms>]: a fixed
    // supply that always drives its terminal (the wiring places it).
    int do_supply(const std::vector<std::string>& w)
    {
        long unit = 0;
        double volts = 0.0, ohms = 0.0;
        // The terms are tried from left to right, so the word count is settled before any word is
        // used. Writing !(ohms >= 0.0) turns away a NaN along with the negative values; without a
        // sixth word the source has 0 ohms.
        if ((w.size() != 5 && w.size() != 6) || !parse_long(w[2], 10, 1, 99, &unit) || !parse_double(w[4], &volts) ||
            std::fabs(volts) > 1000.0 || (w.size() == 6 && (!parse_double(w[5], &ohms) || !(ohms >= 0.0))))
            return fail("SUPPLY NEEDS FAMILY UNIT TERMINAL VOLTS [OHMS]", w.size() > 1 ? w[1] : "");
        st.world().drive(Terminal::of(w[1], static_cast<int>(unit), w[3]), Signal::dc(volts, ohms));
        return 0;
    }

    // A hand-set pulse generator: edges from 0 V to `volts` at `hz`, each
    // rising in `rise` seconds, always on its terminal.
    int do_pulser(const std::vector<std::string>& w)
    {
        long unit = 0;
        double volts = 0.0, hz = 0.0, rise = 0.0;
        // The rise must be shorter than a quarter of a period, under 250 ns at 1 MHz, so that the
        // edge can settle within its half. The !(...) forms refuse a NaN, which a plain "greater
        // than" would let through.
        if (w.size() != 7 || !parse_long(w[2], 10, 1, 99, &unit) || !parse_double(w[4], &volts) ||
            !(std::fabs(volts) <= 100.0) || !parse_double(w[5], &hz) || !(hz > 0.0 && hz <= 1e9) ||
            !parse_double(w[6], &rise) || !(rise > 0.0 && rise < 0.25 / hz))
            return fail("PULSER NEEDS FAMILY UNIT TERMINAL VOLTS HZ RISE", w.size() > 1 ? w[1] : "");
        // The offset of half the swing puts the low level at 0 V: 5 V swings 2.5 V either side of
        // 2.5 V, from 0 to 5 V. A negative value gives pulses below 0 V.
        Signal p = Signal::square(volts, hz, volts / 2.0);
        p.shape = Shape::edge;
        p.rise = rise;
        st.world().drive(Terminal::of(w[1], static_cast<int>(unit), w[3]), p);
        return 0;
    }

    int do_seed(const std::vector<std::string>& w)
    {
        long v = 0;
        if (w.size() != 2 || !parse_long(w[1], 10, 0, 0x7FFFFFFF, &v))
            return fail("BAD SEED", w.size() > 1 ? w[1] : "");
        // Held to 0..0x7FFFFFFF above, so the cast keeps the value.
        st.seed = static_cast<std::uint32_t>(v);
        return 0;
    }
};

namespace {

using Statement = int (StationParser::*)(const std::vector<std::string>&);
// The words reach the handler with the statement's own name still in front, so arguments start at
// w[1]. A negative result stops the load.
struct StatementRow {
    const char* word;
    Statement handler;
};
// The null row ends the search in load_text. The table stands after StationParser because it takes
// the addresses of its methods.
constexpr StatementRow statements[] = {
    {"board", &StationParser::do_board},
    {"device", &StationParser::do_device},
    {"reply", &StationParser::do_reply},
    {"wiring", &StationParser::do_wiring},
    {"operator", &StationParser::do_operator},
    {"seed", &StationParser::do_seed},
    {"loss_error", &StationParser::do_loss_error},
    {"supply", &StationParser::do_supply},
    {"pulser", &StationParser::do_pulser},
    {nullptr, nullptr},
};

}  // namespace

Station::~Station()
{
    // The buses must let go of the writer before it is destroyed, and the writer goes before the
    // file it writes to is closed.
    for (int n = 0; n < GPIB_BOARDS; ++n)
        bus(n).trace_to(nullptr, n);
    trace_writer_.reset();
    if (trace_file_)
        std::fclose(trace_file_);
}

int Station::trace_to_file(const std::string& host_path)
{
    // Opened before the old trace is touched, so a bad path leaves a running trace as it was.
    std::FILE* f = std::fopen(host_path.c_str(), "w");
    if (!f)
        return record_error("SIM ERROR-> CAN'T OPEN BUS TRACE %.40s", host_path.c_str());
    // Takes down the old trace in the same order as the destructor: buses, writer, file. Nothing
    // is then left pointing at a closed file.
    for (int n = 0; n < GPIB_BOARDS; ++n)
        bus(n).trace_to(nullptr, n);
    trace_writer_.reset();
    if (trace_file_)
        std::fclose(trace_file_);
    trace_file_ = f;
    trace_writer_ = std::make_unique<BusTraceWriter>(f);
    for (int n = 0; n < GPIB_BOARDS; ++n)
        bus(n).trace_to(trace_writer_.get(), n);
    return 0;
}

// Marks the board as used, which is what makes place_boards give it ports. A number out of range
// is ignored, and an empty setting keeps one given earlier.
void Station::declare_board(int n, const std::string& setting)
{
    if (n < 0 || n >= GPIB_BOARDS)
        return;
    ports_.board(n).used = true;
    if (!setting.empty())
        settings_[n] = setting;
}

int Station::add_device(int board, int primary, int secondary, std::unique_ptr<Device> device)
{
    if (board < 0 || board >= GPIB_BOARDS)
        return record_error("SIM ERROR-> NO BOARD %d", board);
    // Ownership goes to attach even if it fails, so the caller must not count on having the device
    // afterwards.
    if (this->board(board).bus.attach(std::move(device), primary, secondary) < 0)
        return -1;
    // A device line is thus enough to bring its board into use, without a board line, but only
    // once the device is attached.
    declare_board(board);
    return 0;
}

// Runs the text line by line and stops at the first failure, with error_line naming it. After
// success error_line is 0.
int Station::load_text(std::string_view text, const std::string& name, const std::string& base_dir)
{
    StationParser p{*this, name, base_dir};
    error_line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // A last line without a line end is still read; pos then lands past the text and ends the
        // loop.
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string line(text.substr(pos, nl - pos));
        pos = nl + 1;
        ++p.line;
        // Files with DOS line ends are accepted; without this the CR would be refused below as a
        // control character.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > STATEMENT_LINE_MAX)
            return p.fail("LINE TOO LONG", "");
        for (char c : line) {
            // The cast matters where char is signed: a byte such as 0xE9 would be negative there
            // and count as below 0x20.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return p.fail("CONTROL CHARACTER IN LINE", "");
        }
        std::vector<std::string> words;
        if (!split_words(line, &words))
            return p.fail("UNTERMINATED QUOTE", "");
        // Blank lines and lines with only a comment give no words, but they have been counted.
        if (words.empty())
            continue;
        const StatementRow* row = statements;
        while (row->word && words[0] != row->word)
            ++row;
        if (!row->word)
            return p.fail("UNKNOWN STATEMENT", words[0]);
        if ((p.*(row->handler))(words) < 0) {
            // Set again here for handlers that fail without StationParser::fail, as do_wiring does
            // when the wiring file is bad.
            error_line = p.line;
            return -1;
        }
    }
    return 0;
}

int Station::load_file(const std::string& host_path)
{
    // Binary mode, so that the line ends reach load_text as they are in the file.
    std::FILE* f = std::fopen(host_path.c_str(), "rb");
    if (!f)
        return record_error("SIM ERROR-> CAN'T OPEN %.50s", host_path.c_str());
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Tested after each block, so at most one block of 4096 bytes is held beyond the limit
        // before the file is given up.
        if (text.size() > FILE_MAX) {
            std::fclose(f);
            return record_error("SIM ERROR-> %.50s IS TOO LARGE", host_path.c_str());
        }
    }
    std::fclose(f);
    const std::size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos)
        return load_text(text, host_path);
    // "/a/b/st.txt" gives the name "st.txt" for messages and "/a/b" for relative paths. For a file
    // in the root the part before the slash is empty, which do_wiring would take as no directory,
    // so "/" is passed instead.
    return load_text(text, host_path.substr(slash + 1), slash == 0 ? "/" : host_path.substr(0, slash));
}

// Gives each used board its ports and fails on a bad setting or an overlap. It runs when the
// station is attached, so the environment is read then and not while the text is loaded.
int Station::place_boards()
{
    for (int n = 0; n < GPIB_BOARDS; ++n) {
        // Clears what an earlier call placed, also for boards not used now.
        ports_.unplace(n);
        if (!board(n).used)
            continue;
        const std::string name = gpib_setting_name(n);
        // An empty value counts as unset, as in DOS, where "SET GPIB1=" (in
        // ADJ20.BAT) removes the variable.
        const char* present = std::getenv(name.c_str());
        // A setting already in the environment wins over the description's. The description's goes
        // in through the environment so that gpib_board_config finds it there like any other.
        if (!settings_[n].empty() && (!present || !*present))
            ::setenv(name.c_str(), settings_[n].c_str(), 1);
        GpibBoardConfig cfg;
        std::string why;
        if (!gpib_board_config(n, &cfg, &why))
            return record_error("SIM ERROR-> %s: %s", name.c_str(), why.c_str());
        const RegisterPorts mine = board_register_ports(cfg);
        // Looking at lower numbers is enough: each pair is compared once, when its higher board
        // comes up, and the lower ones have been placed by this same call.
        for (int m = 0; m < n; ++m) {
            if (!board(m).placed)
                continue;
            for (std::uint16_t a : mine) {
                for (std::uint16_t b : board(m).ports) {
                    if (a == b)
                        return record_error("SIM ERROR-> BOARDS %d AND %d SHARE PORT 0x%X: SET GPIB%d", m,
                                            n, a, n);
                }
            }
        }
        // Only after the comparison, so a board whose ports clash is left unplaced.
        ports_.place(n, cfg);
    }
    return 0;
}

int attach_station(std::unique_ptr<Station> station)
{
    if (!station)
        return record_error("SIM ERROR-> NO STATION");
    // Done before current is replaced: if it fails, the new station is dropped and the one
    // attached before stays current.
    if (station->place_boards() < 0)
        return -1;
    current = std::move(station);
    // Points the hooks at the new station through current, since the parameter is empty after the
    // move.
    set_port_io(&current->ports());
    set_dma_memory(&current->arena());
    return 0;
}

int attach_station_file(const std::string& host_path)
{
    auto st = std::make_unique<Station>();
    // A description that fails to load is thrown away with its half-built station, and the
    // attached one is not disturbed.
    if (st->load_file(host_path) < 0)
        return -1;
    return attach_station(std::move(st));
}

int attach_station_from_env()
{
    const char* path = std::getenv("VRXSIM");
    // No path means no simulation: a station attached earlier is removed, and this counts as
    // success.
    if (!path || !*path) {
        detach_station();
        return 0;
    }
    auto st = std::make_unique<Station>();
    if (st->load_file(path) < 0)
        return -1;
    // Started before the station is attached, so the trace is in place for the first bus traffic;
    // if its file cannot be opened, nothing is attached.
    if (const char* trace = std::getenv("VRXBUSTRACE"); trace && *trace) {
        if (st->trace_to_file(trace) < 0)
            return -1;
    }
    return attach_station(std::move(st));
}

void detach_station()
{
    // Clears the hook only while it still points at this station, so port I/O that something else
    // has installed since is left alone. The DMA memory below is treated the same way.
    if (current && port_io() == &current->ports())
        set_port_io(nullptr);
    if (current && dma_memory() == &current->arena())
        set_dma_memory(nullptr);
    // Last, once neither hook points into the station. With nothing attached, the whole function
    // does nothing.
    current.reset();
}

// Lends the pointer, null when nothing is attached; it goes bad when the station is detached or
// replaced.
Station* current_station() { return current.get(); }

}  // namespace vrx::sim
