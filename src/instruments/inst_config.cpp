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
#include "executive/globals.h"
#include "executive/os_env.h"
#include "executive/os_run_proc.h"
#include "executive/seams.h"
#include "executive/syserr.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "ui/menu_box.h"

namespace vrx {

InstRecord* current_instrument = nullptr;
std::int16_t current_address = 0;
std::int16_t programmable_flag = 1;
std::int16_t port_kind = PORT_GPIB;
std::int16_t resetting_flag = 0;
std::int16_t instruments_initialised = 0;

namespace {

constexpr std::time_t DUE_SOON_SECONDS = 1209600;  // 14 days
constexpr std::size_t DUE_LIST_MAX = 11;           // the lines of one warning box
constexpr int DUE_HOUR = 8;                        // usable until 08:00 of the due day

struct ConfigState {
    std::forward_list<InstRecord> list;
    std::string version;
    std::string path;
    bool loaded = false;
    std::vector<std::string> due_soon;
    std::vector<std::string> past_due;
};
ConfigState cfg;

// The text tags of a record: where the value goes, its longest value and
// the name its "too long" message gives.
struct TextTag {
    Keyword keyword;
    std::optional<std::string> InstRecord::*field;
    std::size_t max;
    const char* what;
};
const TextTag TEXT_TAGS[] = {
    {KW_INAME, &InstRecord::name, 11, "Name"},
    {KW_IDDRIVER, &InstRecord::driver_id, 15, "ID"},
    {KW_IIDNO, &InstRecord::pool_number, 20, "Pool Num"},
    {KW_IDUEDATE, &InstRecord::due_date, 8, "Cal. Due"},
    {KW_IMODELOPTION, &InstRecord::model, 22, "Model"},
    {KW_ISERIALNO, &InstRecord::serial_number, 20, "Serial Num"},
    {KW_ITYPEID, &InstRecord::type_id, 10, "Type ID"},
    {KW_ICALDATE, &InstRecord::cal_date, 8, "Cal. Date"},
    {KW_IVERSION, &InstRecord::version, 7, "g_config vers."},
    {KW_IPATH, &InstRecord::path, 127, "g_config path"},
    {KW_IPNAME, &InstRecord::port_name, 10, "g_config port name"},
    {KW_IDANGER, &InstRecord::danger, 10, "instrument reset too long"},
};

// The usual decimal rule: leading blanks and a sign, digits up to the first
// other character, no error for junk. Out-of-range values are clamped
// rather than left undefined.
long decimal(const char* text)
{
    const long v = std::strtol(text, nullptr, 10);
    return v;
}

std::int16_t to_int16(const char* text)
{
    const long v = decimal(text);
    if (v > SHRT_MAX)
        return SHRT_MAX;
    if (v < SHRT_MIN)
        return SHRT_MIN;
    return static_cast<std::int16_t>(v);
}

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

int lex_error(const TokenState& ts)
{
    return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, INVALID CHARACTER", ts.line);
}

int next(TokenState& ts, int fresh = 0) { return get_token(ts, fresh) == 0 ? 0 : lex_error(ts); }

void free_list()
{
    CriticalSection cs;
    current_instrument = nullptr;
    cfg.list.clear();
}

// Reads the tag/value pairs of one record of this station up to its ")".
int read_record(TokenState& ts, InstRecord& rec)
{
    for (;;) {
        if (ts.cls == TOK_EOF)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE MISSING ')'", ts.line);
        if (ts.is(TOK_RPAREN))
            return 0;
        if (ts.cls != TOK_KEYWORD)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE - UNDEFINED TAG", ts.line);
        const std::int16_t tag = ts.kind;
        const TextTag* text_tag = nullptr;
        for (const TextTag& t : TEXT_TAGS) {
            if (t.keyword == tag)
                text_tag = &t;
        }
        const bool numeric = tag == KW_IUNIT || tag == KW_IADDRESS || tag == KW_ISADDRESS;
        if (!text_tag && !numeric)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE - TAG NOT DEFINED", ts.line);
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_STRING))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, EXPECTED A STRING", ts.line);
        if (text_tag) {
            if (ts.length > text_tag->max)
                return record_error("VEXA ERROR-> %s STRING TOO LONG IN g_config", text_tag->what);
            std::optional<std::string>& field = rec.*(text_tag->field);
            if (!field)
                field = std::string(ts.view());
        } else if (tag == KW_IUNIT) {
            rec.unit = to_int16(std::string(ts.view()).c_str());
            rec.has_unit = true;
        } else if (tag == KW_IADDRESS) {
            rec.address = to_int16(std::string(ts.view()).c_str());
            rec.has_address = true;
        } else {
            rec.secondary_address = to_int16(std::string(ts.view()).c_str());
        }
        if (next(ts) != 0)
            return -1;
    }
}

// Reads a due date "m/d/y". Two-digit years before 70 are of the 2000s,
// other two-digit years of the 1900s; a year of 1900 or more is taken as
// written. The result counts years from 1900, as the clock does.
bool read_due_date(const std::string& text, int* month, int* day, int* year)
{
    if (std::sscanf(text.c_str(), "%d/%d/%d", month, day, year) != 3)
        return false;
    if (*year < 70)
        *year += 100;
    else if (*year >= 1900)
        *year -= 1900;
    return true;
}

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

int not_available(const char* family)
{
    return record_error("VEXA ERROR-> INSTRUMENT FAMILY %s IS NOT AVAILABLE IN THIS BUILD", family);
}

FamilyReset family_resets[] = {
    {"Dc", 2, nullptr},  {"Dm", 2, nullptr}, {"Osc", 2, nullptr}, {"Sc", 2, nullptr},
    {"Cg", 2, nullptr},  {"Pm", 2, nullptr}, {"Sa", 2, nullptr},  {"Sm", 2, nullptr},
    {"Atten", 5, nullptr}, {"Cal", 3, nullptr}, {"Fg", 2, nullptr}, {"Ps", 2, nullptr},
    {"Sg", 2, nullptr},  {"Rt", 2, nullptr}, {"Driver", 6, nullptr},
};

}  // namespace

std::forward_list<InstRecord>& inst_list() { return cfg.list; }

const std::string& g_config_version() { return cfg.version; }
const std::string& g_config_path() { return cfg.path; }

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

constexpr int ALL_STATIONS = -1;

std::string used_key(const InstRecord& r)
{
    return r.name.value_or("") + '\n' + std::to_string(r.unit) + '\n' + r.pool_number.value_or("");
}

// The records of `station` (every record with ALL_STATIONS) go to the front
// of `list`, which is emptied once the version has been read.
int parse_g_config(std::FILE* file, std::forward_list<InstRecord>& list, int station,
                   std::string* version)
{
    CntlStream in(file);
    TokenState ts(in);
    if (next(ts, 1) != 0)
        return -1;
    if (ts.is_keyword(KW_GVERSION)) {
        if (next(ts) != 0)
            return -1;
        if (ts.is(TOK_STRING)) {
            if (const auto rev = parse_revision(ts.view()))
                *version = rev->substr(0, 39);
        }
    }
    if (version->empty())
        return record_error("VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND");
    if (next(ts) != 0)
        return -1;
    // A reload after an interrupt must not forget which instruments the
    // running sequence has used: its equipment record is written from them.
    std::vector<std::string> used;
    for (const InstRecord& r : list) {
        if (r.used)
            used.push_back(used_key(r));
    }
    {
        CriticalSection cs;
        if (&list == &cfg.list)
            current_instrument = nullptr;
        list.clear();
    }

    while (ts.cls != TOK_EOF) {
        if (!ts.is_keyword(KW_CEDAT))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG - REQUIRED %s ", ts.line, "CEDAT");
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_LPAREN))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE MISSING '('", ts.line);
        if (next(ts) != 0)
            return -1;
        if (!ts.is_keyword(KW_ISYSTEMNO))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG - REQUIRED %s ", ts.line,
                                "ISYSTEMNO");
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_STRING))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, EXPECTED A STRING", ts.line);
        if (station != ALL_STATIONS && decimal(std::string(ts.view()).c_str()) != station) {
            // Another station's record: its tags are not ours to judge.
            do {
                if (next(ts) != 0)
                    return -1;
            } while (ts.cls != TOK_EOF && !ts.is_keyword(KW_CEDAT));
            continue;
        }
        InstRecord rec;
        if (next(ts) != 0 || read_record(ts, rec) != 0)
            return -1;
        if (!rec.name || !rec.driver_id || !rec.pool_number || !rec.due_date || !rec.has_unit ||
            !rec.has_address)
            return record_error("VEXA ERROR-> REQUIRED ITEM UNDEFINED IN G_CONFIG FILE");
        if (std::find(used.begin(), used.end(), used_key(rec)) != used.end())
            rec.used = 1;
        try {
            CriticalSection cs;
            list.push_front(std::move(rec));
        } catch (const std::bad_alloc&) {
            return record_error("VEXA ERROR-> INSUFFICIENT SPACE FOR INST. LIST");
        }
        if (next(ts) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

int load_g_config_stream(std::FILE* file, const std::string& path)
{
    cfg.version.clear();
    cfg.path = path;
    return parse_g_config(file, cfg.list, station_number, &cfg.version);
}

int check_cal_due()
{
    trace_driver("check_cal_due()");
    const std::time_t now = station_clock().time_of_day();
    const std::time_t later = now + DUE_SOON_SECONDS;
    std::tm now_tm {}, later_tm {};
    ::localtime_r(&now, &now_tm);
    ::localtime_r(&later, &later_tm);

    cfg.due_soon.clear();
    cfg.past_due.clear();
    std::string invalid;
    for (const InstRecord& r : cfg.list) {
        const std::string& due = r.due_date ? *r.due_date : std::string();
        if (due == "n/a" || due == "N/A")
            continue;
        const char* id = r.driver_id ? r.driver_id->c_str() : "";
        const char* pool = r.pool_number ? r.pool_number->c_str() : "";
        int month = 0, day = 0, year = 0;
        if (!read_due_date(due, &month, &day, &year)) {
            char text[200];
            std::snprintf(text, sizeof text, "%s %s HAS INVALID DUE DATE IN GPIB CONFIG FILE", id, pool);
            invalid = text;
            continue;
        }
        char line[200];
        std::snprintf(line, sizeof line, "%s unit #: %d pool #: %s due: %s", id, r.unit, pool, due.c_str());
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

const char* open_instrument(const char* family, int unit)
{
    trace_driver("open_instrument()");
    if (!instruments_initialised) {
        instruments_initialised = 1;
        if (seams().init_instr() == -1) {
            instruments_initialised = 0;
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
        port_kind = PORT_GPIB;
    programmable_flag = 1;
    if (port_kind == PORT_VXI || port_kind == PORT_RS232) {
        const char* open = port_kind == PORT_VXI ? "open_instVXI" : "open_instRS232";
        (void)stub_call(open);
        (void)record_error("Unexpected call to stubbed out function %s()", open);
        return nullptr;
    }
    const std::size_t n = std::strlen(family);
    for (InstRecord& r : cfg.list) {
        const std::string& name = *r.name;
        if (!name.empty() && name.front() == '*') {
            if (name.compare(1, n, family) == 0 && r.unit == unit) {
                programmable_flag = 0;
                if (!resetting_flag)
                    r.used = 1;
                return r.driver_id->c_str();
            }
            continue;
        }
        if (name.compare(0, n, family) == 0 && (r.unit == unit || unit < 0)) {
            CriticalSection cs;
            current_instrument = &r;
            current_address = r.address;
            if (!resetting_flag)
                r.used = 1;
            return r.driver_id->c_str();
        }
    }
    (void)record_error("DRIVER ERROR-> DEVICE: %s NOT FOUND IN g_config", family);
    return nullptr;
}

int find_instrument(const char* name, int unit, FoundInstrument* out)
{
    trace_driver("find_instrument()");
    // A procedure may ask before any instrument was opened in this run.
    if (ensure_g_config(0) == -1)
        return -1;
    for (const InstRecord& r : cfg.list) {
        const std::string_view bare = bare_name(r);
        if (begins_with(bare, name) && r.unit == unit) {
            out->programmable = r.name->front() == '*' ? 0 : 1;
            out->driver_id = *r.driver_id;
            return 0;
        }
    }
    return record_error("DRIVER ERROR-> CAN'T FIND INST %s UNIT %d", name, unit);
}

int validate_inst(const char* key, const char* value)
{
    const std::optional<std::string>* field = nullptr;
    const InstRecord* r = current_instrument;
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

const char* current_serial_number()
{
    const InstRecord* r = current_instrument;
    return r && r->serial_number ? r->serial_number->c_str() : "";
}

const char* current_cal_date()
{
    const InstRecord* r = current_instrument;
    return r && r->cal_date ? r->cal_date->c_str() : "";
}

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
                            station_number);
    const std::string port = found->port_name ? *found->port_name : "DEFAULT";
    if (port == "GPIB" || port == "DEFAULT")
        port_kind = PORT_GPIB;
    else if (port == "RS232")
        port_kind = PORT_RS232;
    else if (port.compare(0, 3, "VXI") == 0)
        port_kind = PORT_VXI;
    else
        return record_error("VEXA I/O ERROR-> NO PORT BY THE NAME %s", port.c_str());
    return 0;
}

FamilyReset* family_reset_table() { return family_resets; }
int family_reset_count() { return static_cast<int>(std::size(family_resets)); }

void reset_danger_instruments()
{
    trace_driver("reset_danger_instruments()");
    for (const InstRecord& r : cfg.list) {
        if (!r.danger)
            continue;
        const std::string& name = *r.name;
        for (const FamilyReset& f : family_resets) {
            if (name.compare(0, static_cast<std::size_t>(f.compare), f.family, 0,
                             static_cast<std::size_t>(f.compare)) == 0) {
                // A reset that fails is no reason to stop resetting the rest.
                if (f.entry)
                    (void)f.entry(r.unit, "RESET");
                else
                    (void)not_available(f.family);
                break;
            }
        }
    }
}

void clear_used_flags()
{
    for (InstRecord& r : cfg.list)
        r.used = 0;
}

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

int check_g_config_file(const char* path, int* line, std::string* message)
{
    *line = 0;
    message->clear();
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        *message = "VEXA ERROR-> UNABLE TO OPEN G_CONFIG FILE";
        return -1;
    }
    clear_error();
    std::forward_list<InstRecord> list;
    std::string version;
    const int rc = parse_g_config(f, list, ALL_STATIONS, &version);
    std::fclose(f);
    if (rc == 0) {
        *message = "version " + version + ", " +
                   std::to_string(std::distance(list.begin(), list.end())) + " records";
        return 0;
    }
    *message = current_error_text();
    // The loader's messages carry the line as "LINE %d"; the others have none.
    if (const char* at = std::strstr(message->c_str(), "LINE "))
        *line = std::atoi(at + 5);
    return -1;
}

void reset_instrument_state()
{
    free_list();
    cfg = ConfigState{};
    current_address = 0;
    programmable_flag = 1;
    port_kind = PORT_GPIB;
    resetting_flag = 0;
    instruments_initialised = 0;
}

}  // namespace vrx
