#include "instruments/families.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/trace.h"
#include "dut/gpib/gpib.h"
#include "instruments/drivers/aps1.h"
#include "instruments/drivers/fl6060.h"
#include "instruments/drivers/fl8840a.h"
#include "instruments/drivers/generic.h"
#include "instruments/drivers/hp3478a.h"
#include "instruments/drivers/hpesg.h"
#include "instruments/drivers/ra71.h"
#include "instruments/drivers/rf71.h"
#include "instruments/drivers/rk61.h"
#include "instruments/drivers/rm72.h"
#include "instruments/drivers/rn71.h"
#include "instruments/drivers/rs72.h"
#include "instruments/drivers/rv81.h"
#include "instruments/drivers/rx71.h"
#include "instruments/drivers/rx72.h"
#include "instruments/drivers/smt03.h"
#include "instruments/drivers/wt9100.h"
#include "instruments/inst_config.h"
#include "instruments/inst_lang.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/errshow.h"
#include "ui/os_stubs.h"

namespace vrx {
namespace {

// ---- the id tables -----------------------------------------------------------

enum class Serves { driver, stub, later };

// One id a family knows: the driver that serves it, a stub (no driver in
// this system), or a driver this build does not have yet (named).
struct FamilyRow {
    std::string_view id;
    std::size_t prefix;  // 0: the whole id is compared; n: its first n characters
    Serves serves;
    const DriverModule* driver;
    std::string_view later;
};

constexpr FamilyRow served(std::string_view id, const DriverModule& d) { return {id, 0, Serves::driver, &d, {}}; }
// Every id beginning with `id` reaches the driver, which refuses those it does not know.
constexpr FamilyRow served_prefix(std::string_view id, const DriverModule& d)
{
    return {id, id.size(), Serves::driver, &d, {}};
}
constexpr FamilyRow stub(std::string_view id) { return {id, 0, Serves::stub, nullptr, {}}; }
constexpr FamilyRow later(std::string_view id, std::string_view driver) { return {id, 0, Serves::later, nullptr, driver}; }
constexpr FamilyRow later_prefix(std::string_view id, std::string_view driver)
{
    return {id, id.size(), Serves::later, nullptr, driver};
}

constexpr FamilyRow DM_IDS[] = {
    stub("rm71"),  served("fl8840a", fl8840a::driver), stub("hp3457a"), served("hp3478a", hp3478a::driver),
    served("fl8842a", fl8840a::driver), stub("rm74"), stub("hp3456a"), served("rm72", rm72::driver), stub("rm73"),
};
constexpr FamilyRow DC_IDS[] = {served("rf71", rf71::driver), stub("rf72")};
constexpr FamilyRow SC_IDS[] = {stub("scalcf1")};
constexpr FamilyRow ATTEN_IDS[] = {stub("ra72"), served("ra71", ra71::driver)};
constexpr FamilyRow FG_IDS[] = {
    served("rn71", rn71::driver), stub("hp3325a"), stub("hp8116a"), served("wt9100r", wt9100::fg_driver),
};
constexpr FamilyRow PS_IDS[] = {
    served("rv81", rv81::driver), stub("dw4800"), stub("rp72"), stub("rp71"), stub("fl5100b"),
    served("wt9100f", wt9100::ps_driver), served("wt9100r", wt9100::ps_driver),
};
constexpr FamilyRow SG_IDS[] = {
    served("rs73", rs72::driver), stub("hp8656a"), stub("hp8642a"), served_prefix("fl606", fl6060::driver),
    served("hpesg", hpesg::driver), served("smt03", smt03::driver), served("rs72", rs72::driver), stub("rs31"), stub("rs41"),
    stub("wt6722a20"), stub("wt6747a20"), stub("wt6759b10"), stub("wt6769b2u"), stub("wt6645b40"),
    stub("fl5200a"), stub("rs71"), served("rn71", rn71::driver), served("aps1", aps1::driver),
    served("aps1b", aps1::driver), served("wt9100r", wt9100::sg_driver),
};
constexpr FamilyRow RT_IDS[] = {
    stub("rd1200"), served("rx71", rx71::driver), stub("tsi8150"), stub("rd1264"), served("rx72", rx72::driver),
};
constexpr FamilyRow CG_IDS[] = {
    served("rk61", rk61::driver), served("rk62", rk61::driver), served("rk63", rk61::rk63_driver),
};

// How a family serves a record whose name has the leading '*'.
enum class Manual {
    none,        // "NO MANUAL DRIVER FOR %s"
    ps_man,      // the hand-operated power supply (a stub)
    sg_manual,   // rs31 and rs41 (stubs); any other id is not supported
    same_table,  // as a programmable one
};
constexpr std::string_view SG_MANUAL_IDS[] = {"rs31", "rs41"};

struct Family {
    const char* name;   // as g_config names it
    const char* trace;  // "Dm()"
    std::span<const FamilyRow> ids;
    Manual manual;
    SourceCopy InstState::*copy;  // where the opened id is kept, or null
};

constexpr Family DM{"Dm", "Dm()", DM_IDS, Manual::none, nullptr};
constexpr Family DC{"Dc", "Dc()", DC_IDS, Manual::none, nullptr};
constexpr Family SC{"Sc", "Sc()", SC_IDS, Manual::none, nullptr};
constexpr Family SG{"Sg", "Sg()", SG_IDS, Manual::sg_manual, &InstState::sg_source};
constexpr Family FG{"Fg", "Fg()", FG_IDS, Manual::none, nullptr};
constexpr Family PS{"Ps", "Ps()", PS_IDS, Manual::ps_man, &InstState::ps_source};
constexpr Family ATTEN{"Atten", "Atten()", ATTEN_IDS, Manual::none, nullptr};
constexpr Family RT{"Rt", "Rt()", RT_IDS, Manual::same_table, &InstState::rt_source};
constexpr Family CG{"Cg", "Cg()", CG_IDS, Manual::none, nullptr};

constexpr bool serves_prefix(const DriverModule& d, std::string_view prefix)
{
    for (std::string_view own : d.ids) {
        if (own.starts_with(prefix))
            return true;
    }
    return false;
}

// What can be checked of the tables before they run: a stubbed id is one of
// the stubbed functions, a driver serves the ids its rows give it.
constexpr bool rows_sound(std::span<const FamilyRow> rows)
{
    for (const FamilyRow& r : rows) {
        if (r.id.empty() || r.prefix > r.id.size())
            return false;
        switch (r.serves) {
        case Serves::stub:
            if (std::find(stubbed_functions.begin(), stubbed_functions.end(), r.id) == stubbed_functions.end())
                return false;
            break;
        case Serves::driver:
            // served() takes the driver by reference: it is never null.
            if (r.prefix ? !serves_prefix(*r.driver, r.id) : !serves_id(*r.driver, r.id))
                return false;
            break;
        case Serves::later:
            // short enough that the not-built message keeps its end
            if (r.later.empty() || r.later.size() > 11)
                return false;
            break;
        }
    }
    return true;
}
static_assert(rows_sound(DM_IDS) && rows_sound(DC_IDS) && rows_sound(SC_IDS) && rows_sound(ATTEN_IDS) &&
              rows_sound(FG_IDS) && rows_sound(PS_IDS) && rows_sound(SG_IDS) && rows_sound(RT_IDS) &&
              rows_sound(CG_IDS));
static_assert(std::find(stubbed_functions.begin(), stubbed_functions.end(), "ps_man") != stubbed_functions.end());

const FamilyRow* find_row(std::span<const FamilyRow> rows, std::string_view id)
{
    for (const FamilyRow& r : rows) {
        if (r.prefix ? id.substr(0, r.prefix) == r.id.substr(0, r.prefix) : id == r.id)
            return &r;
    }
    return nullptr;
}

int not_supported(const std::string& id) { return record_error("DRIVER ERROR-> <%s> NOT SUPPORTED", id.c_str()); }

int dispatch(const Family& f, const char* command, double* result, int unit)
{
    trace_driver(f.trace);
    const char* opened = open_instrument(f.name, unit);
    if (!opened)
        return -1;
    const std::string id = opened;
    if (f.copy)
        inst_state().*f.copy = SourceCopy{id, static_cast<std::int16_t>(unit)};
    if (!inst_state().programmable_flag) {
        switch (f.manual) {
        case Manual::none:
            return record_error("DRIVER ERROR-> NO MANUAL DRIVER FOR %s", id.c_str());
        case Manual::ps_man:
            return stub_call("ps_man");
        case Manual::sg_manual:
            if (std::find(std::begin(SG_MANUAL_IDS), std::end(SG_MANUAL_IDS), id) != std::end(SG_MANUAL_IDS))
                return stub_call(id);
            return not_supported(id);
        case Manual::same_table:
            break;
        }
    }
    const FamilyRow* row = find_row(f.ids, id);
    if (!row)
        return not_supported(id);
    switch (row->serves) {
    case Serves::stub:
        return stub_call(id);
    case Serves::later:
        return driver_not_built(row->later, id);
    case Serves::driver:
        break;
    }
    // A hand-operated record opens no bus address: a bus driver would speak
    // to whichever instrument was opened before it.
    if (!inst_state().programmable_flag)
        return record_error("DRIVER ERROR-> NO MANUAL DRIVER FOR %s", id.c_str());
    return row->driver->entry(DriverCall{id, unit, result}, command ? command : "");
}

int measure(const Family& f, const char* command, double* result, int unit)
{
    // A caller that only sets the meter up may pass no result.
    double scratch = 0.0;
    if (!result)
        result = &scratch;
    *result = 0.0;
    return dispatch(f, command, result, unit);
}

int source(const Family& f, const char* command, int unit)
{
    // ACCURACY and the like store here; a source's caller never sees them.
    double scratch = 0.0;
    return dispatch(f, command, &scratch, unit);
}

// ---- resetting every instrument ------------------------------------------------

// Gp_reset's order of families, with the characters of the record's name
// compared; the families without an entry point answer with the stub error.
struct ResetRow {
    std::string_view family;
    std::size_t compare;
    int (*reset)(int unit);
};
constexpr ResetRow GP_RESET_ORDER[] = {
    {"Dc", 2, [](int u) { double r; return Dc("RESET", &r, u); }},
    {"Dm", 2, [](int u) { double r; return Dm("RESET", &r, u); }},
    {"Osc", 2, [](int) { return stub_call("Osc"); }},
    {"Sc", 2, [](int u) { double r; return Sc("RESET", &r, u); }},
    {"Cg", 2, [](int u) { return Cg("RESET", u); }},
    {"Sa", 2, [](int) { return stub_call("Sa"); }},
    {"Sm", 2, [](int) { return stub_call("Sm"); }},
    {"Atten", 5, [](int u) { return Atten("RESET", u); }},
    {"Pm", 2, [](int) { return stub_call("Pm"); }},
    {"Cal", 3, [](int) { return stub_call("Cal"); }},
    {"Fg", 2, [](int u) { return Fg("RESET", u); }},
    {"Ps", 2, [](int u) { return Ps("RESET", u); }},
    {"Sg", 2, [](int u) { return Sg("RESET", u); }},
    {"Rt", 2, [](int u) { return Rt("RESET", u); }},
    {"Driver", 6, [](int u) { char data[INST_READ_MAX + 1] = ""; return Driver("RESET", data, u); }},
};

// A write to an instrument that is declared but not on the bus fails only
// when the bus time limit runs out; a reset sends a few short messages to
// instruments that accept them at once, so it need not wait 30 s for each.
constexpr std::int32_t RESET_TIMEOUT_MS = 3000;

bool begins(std::string_view name, std::string_view family, std::size_t n)
{
    return name.substr(0, n) == family.substr(0, n);
}

class Resetting {
public:
    Resetting() { inst_state().resetting_flag = 1; }
    ~Resetting() { inst_state().resetting_flag = 0; }
    Resetting(const Resetting&) = delete;
    Resetting& operator=(const Resetting&) = delete;
};

}  // namespace

int Dm(const char* command, double* result, int unit) { return measure(DM, command, result, unit); }
int Dc(const char* command, double* result, int unit) { return measure(DC, command, result, unit); }
int Sc(const char* command, double* result, int unit) { return measure(SC, command, result, unit); }
int Sg(const char* command, int unit) { return source(SG, command, unit); }
int Fg(const char* command, int unit) { return source(FG, command, unit); }
int Ps(const char* command, int unit) { return source(PS, command, unit); }
int Atten(const char* command, int unit) { return source(ATTEN, command, unit); }
int Rt(const char* command, int unit) { return source(RT, command, unit); }
int Cg(const char* command, int unit) { return source(CG, command, unit); }

int Driver(const char* command, char* data, int unit)
{
    trace_driver("Driver()");
    const char* opened = open_instrument("Driver", unit);
    if (!opened)
        return -1;
    const std::string id = opened;
    // A hand-operated record has no bus address: the current instrument
    // would still be the one opened before it.
    if (!inst_state().programmable_flag)
        return record_error("DRIVER ERROR-> NO MANUAL DRIVER FOR %s", id.c_str());
    std::string word = command ? command : "";
    to_upper(word);
    return generic::generic_driver(id, word, data);
}

int init_instr()
{
    trace_driver("init_instr()");
    InstState& s = inst_state();
    if (!s.init_checked) {
        if (ensure_g_config(0) == -1) {
            (void)show_system_error();
            throw TerminateRequest{END_ERROR};
        }
        s.init_checked = 1;
    }
    if (!s.instruments_initialised)
        return 0;
    const bool has_dut = std::any_of(inst_list().begin(), inst_list().end(), [](const InstRecord& r) {
        return r.name && r.name->compare(0, 3, "Dut") == 0;
    });
    if (has_dut)
        (void)gpib_reset(-1);
    return Gp_reset();
}

int Gp_reset()
{
    trace_driver("Gp_reset()");
    // The list as it stands: a reset must not walk records a reload replaces.
    struct Target {
        std::string name;
        int unit;
        std::string id;
    };
    std::vector<Target> targets;
    for (const InstRecord& r : inst_list())
        targets.push_back({r.name.value_or(""), r.unit, r.driver_id.value_or("")});

    Resetting resetting;
    BusTimeLimit limit(RESET_TIMEOUT_MS);
    bool failed = false;
    int last = 0;
    for (const Target& t : targets) {
        char title[64];
        std::snprintf(title, sizeof title, "Resetting Device <%.40s>", t.name.c_str());
        trace_driver(title);
        int (*reset)(int) = nullptr;
        if (!t.name.empty() && t.name.front() == '*') {
            // A hand-set RV81 is the manual sources' reference: the
            // procedures have the operator set it (and set it to 0 V at
            // their end), so it has no reset of its own. Through the
            // hand-operated supply's driver every reset would fail.
            if (begins(std::string_view(t.name).substr(1), "Ps", 2) && t.id != "rv81")
                reset = [](int u) { return Ps("RESET", u); };
        } else {
            for (const ResetRow& row : GP_RESET_ORDER) {
                if (begins(t.name, row.family, row.compare)) {
                    reset = row.reset;
                    break;
                }
            }
        }
        if (!reset)
            continue;  // "Dut", and names of no family
        last = reset(t.unit);
        if (last == -1) {
            (void)record_error("DRIVER ERROR-> CANNOT RESET %s", t.name.c_str());
            (void)show_system_error();
            failed = true;
        }
    }
    return failed ? -1 : last;
}

int instrument_declared(std::string_view family, int unit)
{
    if (ensure_g_config(0) == -1)
        return -1;
    return declared_instrument(std::string(family).c_str(), unit) ? 1 : 0;
}

}  // namespace vrx
