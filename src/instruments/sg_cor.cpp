/*
 * Turns the amplitude wanted at the DUT into the one a generator is told to give, and keeps each
 * unit's state between statements. sg_count_settings must run before a command's statements,
 * because sg_apply counts the settings down and corrects only the last. sg_path picks the unit's
 * table block, reading the table through load_sg_table when the unit has none, and sg_atten sets
 * the factor used without a path. sg_apply then combines the stored frequency, amplitude,
 * attenuation and block.
 */
#include "instruments/sg_cor.h"

#include <cmath>
#include <cstdio>

#include "core/sysfile.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/error.h"
#include "platform/text.h"
#include "routing/r_config.h"

namespace vrx {
namespace {

constexpr std::string_view SETTING_WORDS[] = {"FREQ", "DBM", "VPP", "VRMS", "VOLTS"};
constexpr std::string_view BLANKS = " \t\n\r";
// The largest value the int16 attenuation fields can hold.
constexpr long ATTENUATION_MAX = 32767;

// The first word of a statement, as the interpreter splits it.
std::string_view command_word(std::string_view statement)
{
    const std::size_t start = statement.find_first_not_of(BLANKS);
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = statement.find_first_of(BLANKS, start);
    return statement.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

SgUnitState& sg_unit(SgCorrection& c, const SgDriver& d, int unit)
{
    for (SgUnitState& u : c.units) {
        if (u.unit == unit)
            return u;
    }
    // A forward_list does not move its nodes, so references already handed out for other units
    // stay valid when one is added.
    SgUnitState& u = c.units.emplace_front();
    u.unit = static_cast<std::int16_t>(unit);
    sg_reset_unit(u, d);
    return u;
}

void sg_reset_unit(SgUnitState& u, const SgDriver& d)
{
    u.frequency = d.reset_frequency;
    u.amplitude = d.reset_amplitude;
    u.path_on = 0;
    u.attenuation = 1;
    u.manual_attenuation = 1;
    // Text and block are cleared together, so the next PATH has to search again. The table and its
    // attenuation stay, which spares a second reading of the file.
    u.path_text.reset();
    u.block.reset();
}

void sg_count_settings(SgCorrection& c, const char* command)
{
    // The setting words are matched in upper case, so freq counts like FREQ. A null command is
    // taken as empty and gives a count of 0.
    std::string text = command ? command : "";
    to_upper(text);
    // The statements the interpreter will run: at most STATEMENTS_MAX
    // pieces between semicolons, empty pieces not counted.
    int settings = 0;
    std::size_t pos = 0, taken = 0;
    while (taken < STATEMENTS_MAX && pos < text.size()) {
        // Runs of semicolons are skipped: "FREQ 1000;;VPP 2" gives two pieces and a count of 2. A
        // piece of blanks alone still uses up one of the STATEMENTS_MAX but matches no word.
        const std::size_t start = text.find_first_not_of(';', pos);
        if (start == std::string::npos)
            break;
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        ++taken;
        const std::string_view word = command_word(std::string_view(text).substr(start, end - start));
        for (std::string_view w : SETTING_WORDS)
            settings += word == w;
        pos = end;
    }
    c.settings = settings;
}

int sg_path(SgCorrection& c, const SgDriver& d, const Args& args, int unit)
{
    const std::string name = d.name;
    if (args.missing(1))
        return no_argument(name + " PATH");
    SgUnitState& u = sg_unit(c, d, unit);
    if (args[1] == "OFF") {
        // The path text and block are kept, so naming the same path again needs no search.
        u.path_on = 0;
        u.attenuation = u.manual_attenuation;
        return 0;
    }
    if (args.missing(2))
        return no_argument(name + " PATH " + args[1].substr(0, 30));
    static const RouteConfig no_routes;
    const RouteConfig* routes = inst_state().routes;
    std::string text;
    if (path_text_of(routes ? *routes : no_routes, args[1], args[2], &text) == -1)
        return -1;
    // A failed load leaves the table empty, so a later PATH tries the file again.
    if (!u.table) {
        u.table = load_sg_table(unit, &u.table_attenuation);
        if (!u.table)
            return -1;
    }
    // The new text is stored only once its block is found, so an unknown path leaves the earlier
    // selection in force.
    if (!u.path_text || *u.path_text != text) {
        const SgTableBlock* b = find_block(*u.table, text);
        if (!b) {
            const std::string label(args[1].substr(0, 30));
            return record_error("DRIVER ERROR-> SG TABLE FOR PATH %s DOES NOT EXIST", label.c_str());
        }
        u.block = static_cast<std::size_t>(b - u.table->data());
        u.path_text = std::move(text);
    }
    // Needed even when the block is unchanged, because PATH OFF puts the manual factor in its
    // place.
    u.attenuation = u.table_attenuation;
    u.path_on = 1;
    return 0;
}

int sg_atten(SgCorrection& c, const SgDriver& d, const Args& args, int unit)
{
    const std::string what = std::string(d.name) + " ATTEN";
    double n = 0.0;
    if (number_argument(args, 1, what, &n) == -1)
        return -1;
    // 2.9 counts as 2, while 0.5 becomes 0 and is refused.
    n = std::trunc(n);
    if (n <= 0.0 || n > ATTENUATION_MAX)
        return illegal_argument(what, args[1]);
    SgUnitState& u = sg_unit(c, d, unit);
    // With a path on, the path's own attenuation stands.
    if (!u.path_on) {
        u.attenuation = static_cast<std::int16_t>(n);
        u.manual_attenuation = u.attenuation;
    }
    return 0;
}

int sg_apply(SgCorrection& c, const SgDriver& d, SgUnitState& u, double value, SgSetting kind, SgRange range,
             double* out)
{
    // Kept so that refuse can undo whichever value this call changes; the settings counter is not
    // put back.
    const double old_amplitude = u.amplitude, old_frequency = u.frequency;
    const auto refuse = [&] {
        u.amplitude = old_amplitude;
        u.frequency = old_frequency;
        return -1;
    };
    // The state holds the level at the generator: 1 Vpp wanted with attenuation 2 is 2 Vpp there,
    // stored as about 10 dBm.
    if (kind == SgSetting::amplitude)
        u.amplitude = vpp_to_dbm(u.attenuation * value);
    else
        u.frequency = value;
    // The count before this statement. In "FREQ 1000;VPP 2" FREQ sees 2 and goes uncorrected, then
    // VPP sees 1 and is corrected at the new frequency.
    const int left = c.settings--;
    double vpp = dbm_to_vpp(u.amplitude);
    if (u.path_on && left == 1 && u.table && u.block && *u.block < u.table->size()) {
        double factor = 1.0;
        if (sg_correction((*u.table)[*u.block], u.frequency, u.amplitude, d.lookup, &factor) == -1)
            return refuse();
        // The factor goes into the output only. Stored in u.amplitude, it would shift the level
        // the next lookup uses and be applied twice.
        vpp *= factor;
    }
    *out = vpp / d.volts_divisor;
    // The negated test also refuses a NaN, which fails both comparisons.
    if (!(*out >= range.low && *out <= range.high)) {
        (void)exceeds_range(*out, "AMPL", "SG");
        return refuse();
    }
    return 0;
}

int sg_wanted_vpp(const Args& args, const char* name, double* vpp)
{
    double v = 0.0;
    if (number_argument(args, 1, std::string(name) + " " + args[0].substr(0, 10), &v) == -1)
        return -1;
    // Settled before the sign test, since a negative dBm is only a small voltage: -20 dBm is about
    // 0.063 Vpp.
    if (args[0] == "DBM") {
        *vpp = dbm_to_vpp(v);
        return 0;
    }
    // No generator gives a negative amplitude (nor would its level read).
    if (v < 0.0)
        return exceeds_range(v, args[0], "SG");
    *vpp = args[0] == "VPP" ? v : v * VPP_PER_VRMS;
    return 0;
}

std::optional<SgTable> load_sg_table(int unit, std::int16_t* table_attenuation)
{
    char name[24];
    std::snprintf(name, sizeof name, "sg%d.tbl", unit);
    std::string path;
    std::FILE* f = open_system_file(name, nullptr, "", &path, "rb");
    if (!f) {
        (void)record_error("DRIVER ERROR -> COULDN'T OPEN '%s' FILE", name);
        return std::nullopt;
    }
    SgTableFile file;
    int line = 0;
    const int rc = read_sg_table(f, &file, &line);
    // The message is set aside so that a header mismatch can be reported first; it is recorded
    // again below once the header has passed.
    const std::string body_error = rc != 0 ? current_error_text() : "";
    std::fclose(f);
    // The header is judged before the blocks, as it stands first in the file.
    if (rc != 0 && !file.header_read)
        return std::nullopt;
    // Indexed by the first three SgKey values, so their order in the enum matters. Attenuation
    // lines leave the loop body before the index is used.
    bool seen[3] = {false, false, false};
    *table_attenuation = 1;
    for (const SgHeaderEntry& e : file.header) {
        if (e.key == SgKey::attenuation) {
            if (e.attenuation <= 0 || e.attenuation > ATTENUATION_MAX) {
                *table_attenuation = 1;
                (void)record_error("SG TABLE ERROR-> INVALID ATTENUATION");
                return std::nullopt;
            }
            *table_attenuation = static_cast<std::int16_t>(e.attenuation);
            continue;
        }
        if (validate_inst(sg_key_name(e.key), e.value.c_str()) != 0) {
            *table_attenuation = 1;
            (void)record_error("SG TABLE ERROR-> %s DOES NOT MATCH WITH THE INSTRUMENT'S", sg_key_name(e.key));
            return std::nullopt;
        }
        seen[static_cast<std::size_t>(e.key)] = true;
    }
    if (!(seen[0] && seen[1] && seen[2])) {
        *table_attenuation = 1;
        (void)record_error("DRIVER ERROR-> SG INFORMATION IS NOT COMPLETE");
        return std::nullopt;
    }
    if (rc != 0) {
        *table_attenuation = 1;
        (void)record_error("%s", body_error.c_str());
        return std::nullopt;
    }
    // The blocks are a member of a local, which a plain return would copy.
    return std::move(file.blocks);
}

}  // namespace vrx
