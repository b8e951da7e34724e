/*
 * Keeps the list of instruments declared for this station and answers from it which driver id,
 * port and calibration data belong to a family and unit. ensure_g_config loads the list and checks
 * the due dates; open_instrument relies on it, selects the port, finds the record and makes a
 * programmable one current for the serial number, calibration date and validation queries. That
 * current pointer refers into the list, so it is dropped before the records are replaced or freed.
 * Used flags are carried across a reload, and records tagged as dangerous can be reset together.
 */
#include "instruments/inst_config.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <vector>

#include "control/cntl_lex.h"
#include "core/run.h"
#include "core/sysfile.h"
#include "core/trace.h"
#include "instruments/families.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/menu_box.h"
#include "ui/os_stubs.h"

namespace vrx {

// Created at the first call and shared by all callers. A full reset assigns into the same object,
// so references to it stay valid.
InstState& inst_state()
{
    static InstState state;
    return state;
}

namespace {

constexpr std::time_t DUE_SOON_SECONDS = 1209600;  // 14 days
constexpr std::size_t DUE_LIST_MAX = 11;           // the lines of one warning box
constexpr int DUE_HOUR = 8;                        // usable until 08:00 of the due day

// The loaded flag means that the file was read and its due dates were accepted; the list can hold
// records while it is still false.
struct ConfigState {
    std::forward_list<InstRecord> list;
    std::string version;
    std::string path;
    bool loaded = false;
    std::vector<std::string> due_soon;
    std::vector<std::string> past_due;
};
ConfigState cfg;

// Drops the mark of a hand-operated instrument, so "*Dm" gives "Dm". The view points into the
// record's own name and must not outlive it.
std::string_view bare_name(const InstRecord& r)
{
    std::string_view n = r.name ? std::string_view(*r.name) : std::string_view();
    if (!n.empty() && n.front() == '*')
        n.remove_prefix(1);
    return n;
}

bool begins_with(std::string_view text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && text.compare(0, n, prefix) == 0;
}

// The pointer goes first, because clearing the list frees the record it may refer to.
void free_list()
{
    CriticalSection cs;
    inst_state().current_instrument = nullptr;
    cfg.list.clear();
}

// Compares from the year down and falls through only on equality. With a due date of 6/15/125,
// 07:59 on that day gives false and 08:00 gives true. tm_mon counts from 0, hence the + 1.
bool date_passed(const std::tm& ref, int month, int day, int year)
{
    if (ref.tm_year != year)
        return ref.tm_year > year;
    if (ref.tm_mon + 1 != month)
        return ref.tm_mon + 1 > month;
    if (ref.tm_mday != day)
        return ref.tm_mday > day;
    return ref.tm_hour >= DUE_HOUR;
}

// Once the list is full, a new line replaces the last one. Of 13 lines the box shows the first ten
// and the thirteenth.
void add_due_line(std::vector<std::string>& list, std::string line)
{
    if (list.size() < DUE_LIST_MAX)
        list.push_back(std::move(line));
    else
        list.back() = std::move(line);
}

void show_due_box(const char* title1, const char* title2, const std::vector<std::string>& lines)
{
    show_title(title1, title2);
    show_warning(lines);
    clear_title();
}

// RESET to one unit of a family, through the family's entry point.
template <int (*Family)(const char*, double*, int)>
int reset_measuring(int unit)
{
    // A measuring family needs somewhere to put its result; a reset has no use for the value.
    double scratch = 0.0;
    return Family("RESET", &scratch, unit);
}
template <int (*Family)(const char*, int)>
int reset_source(int unit)
{
    return Family("RESET", unit);
}
int reset_generic(int unit)
{
    char data[256] = "";
    return Driver("RESET", data, unit);
}
template <const std::string_view* Name>
int reset_stubbed(int)
{
    return stub_call(*Name);
}
// Named constants, because a string literal cannot be a template argument while the address of a
// namespace-scope object can.
constexpr std::string_view OSC = "Osc", PM = "Pm", SA = "Sa", SM = "Sm", CAL = "Cal";

// The families reset_danger_instruments sends "RESET" to, in the documented
// test order, with the number of characters of the name compared.
struct FamilyReset {
    const char* family;
    // With 2, "Osc" matches on "Os" alone, so a longer or differently ended name still finds its
    // family.
    int compare;
    int (*reset)(int unit);
};
// No two rows share their compared characters, so a name matches one row at most. A new row must
// keep that true or be placed with care, since the first match is taken.
constexpr FamilyReset family_resets[] = {
    {"Dc", 2, reset_measuring<Dc>},    {"Dm", 2, reset_measuring<Dm>},
    {"Osc", 2, reset_stubbed<&OSC>},   {"Sc", 2, reset_measuring<Sc>},
    {"Cg", 2, reset_source<Cg>},       {"Pm", 2, reset_stubbed<&PM>},
    {"Sa", 2, reset_stubbed<&SA>},     {"Sm", 2, reset_stubbed<&SM>},
    {"Atten", 5, reset_source<Atten>}, {"Cal", 3, reset_stubbed<&CAL>},
    {"Fg", 2, reset_source<Fg>},       {"Ps", 2, reset_source<Ps>},
    {"Sg", 2, reset_source<Sg>},       {"Rt", 2, reset_source<Rt>},
    {"Driver", 6, reset_generic},
};

}  // namespace

std::forward_list<InstRecord>& inst_list() { return cfg.list; }

const std::string& g_config_version() { return cfg.version; }
const std::string& g_config_path() { return cfg.path; }

// A force of 1 discards the earlier success and loads again. After a failure the flag stays false,
// so the next call repeats both the load and the due-date check, warning boxes included.
int ensure_g_config(int force)
{
    if (force == 1)
        cfg.loaded = false;
    if (cfg.loaded)
        return 0;
    if (load_g_config() == -1 || check_cal_due() == -1)
        return -1;
    cfg.loaded = true;
    return 0;
}

// The version is cleared before the open, so a file that cannot be opened leaves an empty version
// beside the old list and path.
int load_g_config()
{
    trace_driver("load_g_config()");
    cfg.version.clear();
    std::string path;
    std::FILE* f = open_system_file("g_config", nullptr, "", &path, "r");
    if (!f)
        return record_error("VEXA ERROR-> UNABLE TO OPEN G_CONFIG FILE");
    const int rc = load_g_config_stream(f, path);
    std::fclose(f);
    return rc;
}

namespace {

// The pool number is part of the key, so a different piece of equipment declared under the same
// name and unit does not inherit the used flag. The newlines keep the three parts apart.
std::string used_key(const InstRecord& r)
{
    return r.name.value_or("") + '\n' + std::to_string(r.unit) + '\n' + r.pool_number.value_or("");
}

}  // namespace

int load_g_config_stream(std::FILE* file, const std::string& path)
{
    cfg.version.clear();
    cfg.path = path;
    std::forward_list<InstRecord> records;
    // Parsed into a local list, so the old records are still there to take the used flags from. If
    // the parse fails after the version, the records read up to then are still installed and rc
    // reports the failure.
    const int rc = parse_g_config(file, run().station_number, &records, &cfg.version);
    // A file without its version leaves the registry as it was.
    if (cfg.version.empty())
        return rc;
    // A reload after an interrupt must not forget which instruments the
    // running sequence has used: its equipment record is written from them.
    std::vector<std::string> used;
    for (const InstRecord& r : cfg.list) {
        if (r.used)
            used.push_back(used_key(r));
    }
    for (InstRecord& r : records) {
        if (std::find(used.begin(), used.end(), used_key(r)) != used.end())
            r.used = 1;
    }
    // Only the exchange itself is inside the critical section. The pointer is dropped first
    // because the assignment frees the old records.
    CriticalSection cs;
    inst_state().current_instrument = nullptr;
    cfg.list = std::move(records);
    return rc;
}

// Sorts the records into past due and due soon. A date that is merely near shows a warning and
// still gives 0; a past or unreadable date gives -1, and the past-due message wins when both
// occur.
int check_cal_due()
{
    trace_driver("check_cal_due()");
    const std::time_t now = station_clock().time_of_day();
    // Due soon is the past-due test made with a clock 14 days ahead. At 10:00 on 1 June that clock
    // reads 10:00 on 15 June, so a due date of 6/15 is listed; at 07:00 it is not yet.
    const std::time_t later = now + DUE_SOON_SECONDS;
    std::tm now_tm {}, later_tm {};
    ::localtime_r(&now, &now_tm);
    ::localtime_r(&later, &later_tm);

    cfg.due_soon.clear();
    cfg.past_due.clear();
    std::string invalid;
    for (const InstRecord& r : cfg.list) {
        const std::string& due = r.due_date ? *r.due_date : std::string();
        // Only these two spellings exempt an instrument; another, such as "N/a", is reported as an
        // invalid date.
        if (due == "n/a" || due == "N/A")
            continue;
        const char* id = r.driver_id ? r.driver_id->c_str() : "";
        const char* pool = r.pool_number ? r.pool_number->c_str() : "";
        int month = 0, day = 0, year = 0;
        if (!read_due_date(due, &month, &day, &year)) {
            char text[200];
            std::snprintf(text, sizeof text, "%s %s HAS INVALID DUE DATE IN GPIB CONFIG FILE", id, pool);
            // The loop goes on so that the remaining dates are still judged; with several bad
            // dates the last one is reported.
            invalid = text;
            continue;
        }
        char line[200];
        std::snprintf(line, sizeof line, "%s unit #: %d pool #: %s due: %s", id, r.unit, pool, due.c_str());
        // This test must come before the later one, because a date already past also passes the
        // test 14 days ahead.
        if (date_passed(now_tm, month, day, year))
            add_due_line(cfg.past_due, line);
        else if (date_passed(later_tm, month, day, year))
            add_due_line(cfg.due_soon, line);
    }
    if (!cfg.due_soon.empty())
        show_due_box("WARNING! The following instruments are within two",
                     "weeks of their calibration due date.", cfg.due_soon);
    if (!cfg.past_due.empty()) {
        show_due_box("WARNING! The following instruments are past their", "calibration due date.",
                     cfg.past_due);
        return record_error("DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION");
    }
    if (!invalid.empty())
        return record_error("%s", invalid.c_str());
    return 0;
}

const std::vector<std::string>& due_soon_lines() { return cfg.due_soon; }
const std::vector<std::string>& past_due_lines() { return cfg.past_due; }

// Returns the driver id of the matching record, or null. The text belongs to the record, so the
// pointer is good only until the list is replaced or cleared. The current instrument and address
// are set for programmable records alone.
const char* open_instrument(const char* family, int unit)
{
    trace_driver("open_instrument()");
    if (!inst_state().instruments_initialised) {
        // Raised before init_instr runs, so that an open made during it does not start the
        // initialisation again. A failure lowers it, and the next open tries once more.
        inst_state().instruments_initialised = 1;
        if (init_instr() == -1) {
            inst_state().instruments_initialised = 0;
            return nullptr;
        }
    }
    // A file that does not load or holds past-due equipment opens nothing;
    // only the port lookup's own failure is passed over.
    if (ensure_g_config(0) == -1)
        return nullptr;
    // When the lookup finds no port (always so for unit -1), the port of an
    // earlier open must not decide this one: the default port is taken.
    if (select_port(family, unit) == -1)
        inst_state().port_kind = PORT_GPIB;
    inst_state().programmable_flag = 1;
    if (inst_state().port_kind == PORT_VXI || inst_state().port_kind == PORT_RS232) {
        const char* open = inst_state().port_kind == PORT_VXI ? "open_instVXI" : "open_instRS232";
        (void)stub_call(open);
        return nullptr;
    }
    // The family is compared as a prefix: "Dm" also finds a record named "Dm2", but a name shorter
    // than the family does not match.
    const std::size_t n = std::strlen(family);
    for (InstRecord& r : cfg.list) {
        const std::string& name = *r.name;
        if (!name.empty() && name.front() == '*') {
            // A hand-operated record needs its exact unit; a negative unit does not act as a
            // wildcard here as it does below.
            if (name.compare(1, n, family) == 0 && r.unit == unit) {
                inst_state().programmable_flag = 0;
                // Opening an instrument just to reset it does not count as use, which keeps it out
                // of the equipment record.
                if (!inst_state().resetting_flag)
                    r.used = 1;
                return r.driver_id->c_str();
            }
            continue;
        }
        // A negative unit takes the first programmable record of the family in the list, which is
        // the last one declared in the file.
        if (name.compare(0, n, family) == 0 && (r.unit == unit || unit < 0)) {
            // Keeps the pointer and the address in step, so that both describe the same record.
            CriticalSection cs;
            inst_state().current_instrument = &r;
            inst_state().current_address = r.address;
            if (!inst_state().resetting_flag)
                r.used = 1;
            return r.driver_id->c_str();
        }
    }
    (void)record_error("DRIVER ERROR-> DEVICE: %s NOT FOUND IN g_config", family);
    return nullptr;
}

// Finds hand-operated and programmable records alike by name prefix and exact unit. It searches
// the list as it stands and does not load the file.
const InstRecord* declared_instrument(const char* name, int unit)
{
    for (const InstRecord& r : cfg.list) {
        if (begins_with(bare_name(r), name) && r.unit == unit)
            return &r;
    }
    return nullptr;
}

int find_instrument(const char* name, int unit, FoundInstrument* out)
{
    trace_driver("find_instrument()");
    // A procedure may ask before any instrument was opened in this run.
    if (ensure_g_config(0) == -1)
        return -1;
    const InstRecord* r = declared_instrument(name, unit);
    if (!r)
        return record_error("DRIVER ERROR-> CAN'T FIND INST %s UNIT %d", name, unit);
    out->programmable = r->name->front() == '*' ? 0 : 1;
    // A copy, so the caller's result outlives a reload of the list. *out is written only when a
    // record was found.
    out->driver_id = *r->driver_id;
    return 0;
}

// Compares a value with the current instrument's record, choosing the field by the start of the
// key. "Inst_name" is checked against the driver id, not the declared name. A mismatch, an absent
// field or no current instrument gives -1 without a message; only an unknown key records one.
int validate_inst(const char* key, const char* value)
{
    const std::optional<std::string>* field = nullptr;
    const InstRecord* r = inst_state().current_instrument;
    if (std::strncmp(key, "Serial_No", 9) == 0)
        field = r ? &r->serial_number : nullptr;
    else if (std::strncmp(key, "Inst_cal_date", 13) == 0)
        field = r ? &r->cal_date : nullptr;
    else if (std::strncmp(key, "Inst_name", 9) == 0)
        field = r ? &r->driver_id : nullptr;
    else
        return record_error("DRIVER ERROR -> CAN'T VALIDATE %s", key);
    return field && *field && **field == value ? 0 : -1;
}

// Gives an empty string, not null, when there is no current instrument or no serial number, so the
// result can be used directly as text.
const char* current_serial_number()
{
    const InstRecord* r = inst_state().current_instrument;
    return r && r->serial_number ? r->serial_number->c_str() : "";
}

const char* current_cal_date()
{
    const InstRecord* r = inst_state().current_instrument;
    return r && r->cal_date ? r->cal_date->c_str() : "";
}

// Looks at the first two characters of the family only, and at the exact unit. On failure
// port_kind keeps its earlier value, which is why open_instrument then sets the default itself.
int select_port(const char* family, int unit)
{
    if (ensure_g_config(0) == -1)
        return -1;
    const InstRecord* found = nullptr;
    for (const InstRecord& r : cfg.list) {
        // A hand-operated record has no port and counts as the default one.
        if (bare_name(r).substr(0, 2) == std::string_view(family).substr(0, 2) && r.unit == unit) {
            found = &r;
            break;
        }
    }
    if (!found)
        return record_error("VEXA I/O ERROR-> NO %s IN G_CONFIG FILE \t\t\tFOR SYSTEM %d", family,
                            run().station_number);
    // A record without IPNAME is treated as "DEFAULT" and so uses GPIB. The names must match
    // exactly except for VXI, where the prefix is enough: "VXI0" is accepted.
    const std::string port = found->port_name ? *found->port_name : "DEFAULT";
    if (port == "GPIB" || port == "DEFAULT")
        inst_state().port_kind = PORT_GPIB;
    else if (port == "RS232")
        inst_state().port_kind = PORT_RS232;
    else if (port.compare(0, 3, "VXI") == 0)
        inst_state().port_kind = PORT_VXI;
    else
        return record_error("VEXA I/O ERROR-> NO PORT BY THE NAME %s", port.c_str());
    return 0;
}


void reset_danger_instruments()
{
    trace_driver("reset_danger_instruments()");
    for (const InstRecord& r : cfg.list) {
        // The presence of the tag decides; its text is not looked at.
        if (!r.danger)
            continue;
        const std::string& name = *r.name;
        // The order of resets follows the list, and the table only picks the function. A
        // hand-operated name starts with '*', matches no row and is passed over.
        for (const FamilyReset& f : family_resets) {
            if (name.compare(0, static_cast<std::size_t>(f.compare), f.family, 0,
                             static_cast<std::size_t>(f.compare)) == 0) {
                // A reset that fails is no reason to stop resetting the rest.
                (void)f.reset(r.unit);
                break;
            }
        }
    }
}

// A reload carries the used flags over, so loading the file again does not clear them; this does.
void clear_used_flags()
{
    for (InstRecord& r : cfg.list)
        r.used = 0;
}

// The name may be given with or without the leading '*'. Only the first matching record is marked,
// and false means none matched.
bool mark_instrument_used(const char* name, int unit)
{
    for (InstRecord& r : cfg.list) {
        const std::string& full = *r.name;
        if ((begins_with(full, name) || begins_with(bare_name(r), name)) && r.unit == unit) {
            r.used = 1;
            return true;
        }
    }
    return false;
}

void reset_instrument_state()
{
    free_list();
    // Also puts the loaded flag back to false, so the next ensure_g_config reads the file again.
    cfg = ConfigState{};
    inst_state() = InstState{};
}

}  // namespace vrx
