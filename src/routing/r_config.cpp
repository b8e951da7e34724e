/*
 * Parses r_config into ports, connections and paths, and turns a path back into text. parse()
 * counts "####" lines to know the section and hands each definition line to that section's reader:
 * 1 ports, 2 connections, 3 paths, 4 switch texts. Section 4 has to follow the paths, because its
 * texts are attached to paths already read. The first bad line stops the parse, and
 * parse_r_config() then empties the lists. Port and connection ids are not checked against each
 * other here, so a wrong one shows up only when a route uses it.
 */
#include "routing/r_config.h"

#include <cctype>
#include <climits>
#include <iterator>
#include <new>
#include <string_view>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

constexpr std::string_view FIELD_BLANKS = " \t\v\f";

// The fields of a line as sscanf reads "%d %s ... %[^\n]".
class Fields {
public:
    // Keeps a pointer into the line, so the string must outlive this object and stay unchanged.
    explicit Fields(const std::string& line) : p_(line.c_str()) {}

    bool number(int* out) { return scan_int(&p_, out); }
    bool word(std::string* out)
    {
        skip();
        const char* start = p_;
        while (*p_ && !std::isspace(static_cast<unsigned char>(*p_)))
            ++p_;
        out->assign(start, p_);
        // An empty word means the line ended early, which the readers report as a missing field.
        return !out->empty();
    }
    // The rest of the line, without its trailing blanks; false when empty.
    bool rest(std::string* out)
    {
        skip();
        std::string_view r(p_);
        const std::size_t end = r.find_last_not_of(FIELD_BLANKS);
        if (end == std::string_view::npos)
            return false;
        out->assign(r.substr(0, end + 1));
        return true;
    }

private:
    void skip()
    {
        while (*p_ && std::isspace(static_cast<unsigned char>(*p_)))
            ++p_;
    }
    const char* p_;
};

// A list of ids: numbers separated by one non-digit each (one more may end
// it). An empty number, two separators in a row, or an id 0 would end the
// list there and drop the ids after it, so they are refused.
bool read_list(std::string_view field, std::vector<int>* out)
{
    // "12,7" and "12,7," both give 12 and 7. "12,,7" is refused, because after one separator is
    // skipped the second stands where a digit must be.
    std::size_t i = 0;
    while (i < field.size()) {
        if (!std::isdigit(static_cast<unsigned char>(field[i])))
            return false;
        long v = 0;
        while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
            v = v * 10 + (field[i] - '0');
            // Tested at each digit rather than after the last one, so a long run of digits is
            // refused before a 64-bit v could overflow.
            if (v > INT_MAX)
                return false;
            ++i;
        }
        if (v == 0)
            return false;
        out->push_back(static_cast<int>(v));
        if (i < field.size())
            ++i;
    }
    return true;
}

// A port id as text-to-integer reads it; a wrong one is reported when used.
int port_id(const std::string& text)
{
    const long v = leading_long(text);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A command number: X (none) or a whole number.
bool command_number(const std::string& text, int* out)
{
    // read_path() passes the text in upper case, so an x in the file works too. The 0 set here is
    // what later reads as no switching.
    if (text == "X") {
        *out = 0;
        return true;
    }
    long v = 0;
    if (!parse_long(text, 10, 0, INT_MAX, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

int read_port(const std::string& line, RouteConfig* cfg)
{
    RoutePort port;
    Fields f(line);
    if (!f.number(&port.id) || !f.word(&port.name) || !f.rest(&port.description))
        return record_error("ROUTER-> MISSING FIELD IN PORT DEFINITION (%s)", line.c_str());
    to_upper(port.name);
    // Adding at the front puts later lines first: if port 3 is defined twice, a search from the
    // front meets the second definition.
    cfg->ports.push_front(std::move(port));
    return 0;
}

int read_conn(const std::string& line, RouteConfig* cfg)
{
    RouteConn conn;
    std::string kind, conflicts, a, b;
    Fields f(line);
    // "12 C 7,9 3 4 BNC CABLE" gives id 12, kind C, conflicts 7 and 9, columns a = 3 and b = 4,
    // and the description "BNC CABLE". The description comes last because it alone may contain
    // blanks.
    if (!f.number(&conn.id) || !f.word(&kind) || !f.word(&conflicts) || !f.word(&a) || !f.word(&b) ||
        !f.rest(&conn.description))
        return record_error("ROUTER-> MISSING FIELD IN CONN. DEFINITION (%s)", line.c_str());
    // Only the first letter counts, and it is not converted to upper case, so a lower-case c is
    // refused.
    if (kind[0] != 'C' && kind[0] != 'M')
        return record_error("ROUTER-> INVALID CONN. TYPE USED IN R_CONFIG FILE");
    conn.kind = kind[0];
    to_upper(conflicts);
    if (conflicts != "X" && !read_list(conflicts, &conn.conflicts))
        return record_error("ROUTER-> INVALID LIST IN CONN. DEFINITION (%s)", line.c_str());
    // The same two columns hold port ids for a C and switch positions for an M, where they are
    // kept as text for the instructions.
    if (conn.kind == 'C') {
        conn.port_a = port_id(a);
        conn.port_b = port_id(b);
    } else {
        conn.position = a;
        conn.second = b;
    }
    cfg->conns.push_front(std::move(conn));
    return 0;
}

int read_path(const std::string& line, RouteConfig* cfg)
{
    RoutePath path;
    std::string close, open, connect, remove, reset;
    Fields f(line);
    if (!f.word(&path.label1) || !f.word(&path.label2) || !f.word(&close) || !f.word(&open) ||
        !f.word(&connect) || !f.word(&remove) || !f.word(&reset))
        return record_error("ROUTER-> MISSING FIELD IN PATH DEFINITION (%s)", line.c_str());
    // reset is left out of this list, so its code must stand in upper case in the file.
    for (std::string* s : {&path.label1, &path.label2, &close, &open, &connect, &remove})
        to_upper(*s);
    if (!command_number(close, &path.close_number) || !command_number(open, &path.open_number))
        return record_error("ROUTER-> INVALID COMMAND NUMBER IN PATH DEFINITION (%s)", line.c_str());
    if ((connect != "X" && !read_list(connect, &path.connect)) ||
        (remove != "X" && !read_list(remove, &path.remove)))
        return record_error("ROUTER-> INVALID LIST IN PATH DEFINITION (%s)", line.c_str());
    // Without a list of its own, opening the path undoes what closing it makes: connect "4,5" with
    // remove "X" removes 4 and 5.
    if (remove == "X")
        path.remove = path.connect;
    path.reset_code = reset[0];
    switch (reset[0]) {
    case 'O':
        path.reset = ResetAction::open;
        break;
    case 'C':
        path.reset = ResetAction::close;
        break;
    // Both letters leave the path alone on a reset; reset_code keeps which one was given.
    case 'D':
    case 'X':
        path.reset = ResetAction::leave;
        break;
    default:
        return record_error("ROUTER-> INVALID RESET CODE IN R_CONFIG FILE");
    }
    cfg->paths.push_front(std::move(path));
    return 0;
}

int read_auto_switch(const std::string& line, RouteConfig* cfg)
{
    int number = 0;
    std::string text;
    Fields f(line);
    if (!f.number(&number) || !f.rest(&text))
        return record_error("ROUTER-> MISSING FIELD IN AUTO SWITCH COMMAND (%s)", line.c_str());
    bool named = false;
    RoutePath* as_close = nullptr;
    RoutePath* as_open = nullptr;
    // One text can serve as the close text of one path and the open text of another. If several
    // paths share a close number, only the first in the list, the latest in the file, gets the
    // text. Number 0 matches nothing, since it marks a path without switching, and so ends in the
    // error below.
    for (RoutePath& p : cfg->paths) {
        if (number != 0 && !as_close && p.close_number == number)
            as_close = &p;
        if (number != 0 && !as_open && p.open_number == number)
            as_open = &p;
    }
    if (as_close) {
        as_close->close_text = text;
        named = true;
    }
    if (as_open) {
        as_open->open_text = text;
        named = true;
    }
    if (!named)
        return record_error("ROUTER-> MISSING AUTO SWITCH COMMAND REF. (%d) IN PATH DEF.", number);
    return 0;
}

RConfigStatus parse(std::FILE* file, RouteConfig* cfg, int* line_no)
{
    std::string line;
    // One character more than the limit is asked for, so that an overlong line can be told from
    // one that just fits.
    while (read_text_line(file, &line, R_CONFIG_LINE_MAX + 1)) {
        ++*line_no;
        // Cut, a definition would lose its end (relays of a switch command).
        if (line.size() > R_CONFIG_LINE_MAX) {
            (void)record_error("ROUTER-> LINE LONGER THAN %zu CHARACTERS IN R_CONFIG FILE", R_CONFIG_LINE_MAX);
            return RConfigStatus::failed;
        }
        if (line.compare(0, 4, "####") == 0)
            ++cfg->sections;
        // A file need not begin with "####". Its first line then already counts as section 1,
        // whatever it holds, and the next "####" starts section 2.
        if (cfg->sections == 0)
            cfg->sections = 1;
        if (!line.empty() && line[0] == '#') {
            // The first comment line that yields a revision sets the version; later ones do not
            // change it.
            if (cfg->version.empty()) {
                if (const auto v = parse_revision(line))
                    cfg->version = *v;
            }
            continue;
        }
        if (line.find_first_not_of(" \t\v\f") == std::string::npos)
            continue;  // a blank line defines nothing
        // Comments and blank lines have been passed over by now, so only a definition standing
        // before the version ends the parse here.
        if (cfg->version.empty()) {
            (void)record_error("CAN'T FIND VERSION NO. IN R_CONFIG FILE");
            return RConfigStatus::no_version;
        }
        int rc = 0;
        switch (cfg->sections) {
        case 1:
            rc = read_port(line, cfg);
            break;
        case 2:
            rc = read_conn(line, cfg);
            break;
        case 3:
            rc = read_path(line, cfg);
            break;
        case 4:
            rc = read_auto_switch(line, cfg);
            break;
        default:
            break;  // later sections are read and ignored
        }
        if (rc == -1)
            return RConfigStatus::failed;
    }
    return RConfigStatus::ok;
}

}  // namespace

RConfigStatus parse_r_config(std::FILE* file, RouteConfig* out, int* line)
{
    *out = RouteConfig{};
    *line = 0;
    RConfigStatus status = RConfigStatus::failed;
    try {
        status = parse(file, out, line);
    } catch (const std::bad_alloc&) {
        (void)record_error("ROUTER-> INSUFFICIENT MEMORY SPACE FOR R_CONFIG FILE");
        status = RConfigStatus::failed;
    }
    if (status != RConfigStatus::ok) {
        // The version survives a failed parse, so it can still be told which r_config was refused.
        // It is copied first because the assignment below clears it.
        const std::string version = out->version;
        *out = RouteConfig{};
        out->version = version;
    }
    return status;
}

int check_r_config_file(const char* path, int* line, std::string* message)
{
    *line = 0;
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        *message = "ROUTER-> CANNOT OPEN R_CONFIG FILE";
        return -1;
    }
    // Parsed into a local configuration, so checking a file does not disturb the routes in use.
    RouteConfig cfg;
    const RConfigStatus status = parse_r_config(f, &cfg, line);
    std::fclose(f);
    if (status != RConfigStatus::ok) {
        *message = current_error_text();
        return -1;
    }
    const auto count = [](const auto& list) { return std::distance(list.begin(), list.end()); };
    int commands = 0;
    // Counts the texts attached to paths, so a text used for both a close and an open counts
    // twice.
    for (const RoutePath& p : cfg.paths)
        commands += (p.close_text ? 1 : 0) + (p.open_text ? 1 : 0);
    *message = "version " + cfg.version + ", " + std::to_string(count(cfg.ports)) + " ports, " +
               std::to_string(count(cfg.conns)) + " connections, " + std::to_string(count(cfg.paths)) +
               " paths, " + std::to_string(commands) + " switch commands";
    return 0;
}

int path_text_of(const RouteConfig& config, std::string_view label1, std::string_view label2, std::string* out)
{
    const std::string l1 = upper_case(std::string(label1)), l2 = upper_case(std::string(label2));
    const RoutePath* path = nullptr;
    for (const RoutePath& p : config.paths) {
        if ((p.label1 == l1 && p.label2 == l2) || (p.label1 == l2 && p.label2 == l1)) {
            path = &p;
            break;
        }
    }
    if (!path)
        return record_error("ROUTER-> INVALID PATH. (%s - %s) SPECIFIED TO ROUTE()", l1.c_str(), l2.c_str());
    const auto port_description = [&](int id, std::string* text) {
        for (const RoutePort& p : config.ports) {
            if (p.id == id) {
                *text = p.description;
                return 0;
            }
        }
        return record_error("ROUTER-> INVALID PORT (%d) SPECIFIED TO ROUTE()", id);
    };
    std::string text;
    // A cable between ports described as PS OUT and T1, itself described as BNC, on a path with
    // close text "1:C12" gives "C;PS OUT;T1;BNC;1:C12". The result is built in a local string, so
    // a failed lookup leaves *out unchanged.
    for (int id : path->connect) {
        const RouteConn* c = nullptr;
        for (const RouteConn& k : config.conns) {
            if (k.id == id) {
                c = &k;
                break;
            }
        }
        if (!c)
            return record_error("ROUTER-> INVALID CONN. (%d) SPECIFIED TO ROUTE()", id);
        std::string a, b;
        // A switch has no ports; its two positions fill the same two places, which keeps the
        // number of fields equal for both kinds.
        if (c->kind == 'M') {
            a = c->position;
            b = c->second;
        } else if (port_description(c->port_a, &a) == -1 || port_description(c->port_b, &b) == -1) {
            return -1;
        }
        text += std::string(1, c->kind) + ';' + a + ';' + b + ';' + c->description + ';';
    }
    if (path->close_text)
        text += *path->close_text;
    *out = std::move(text);
    return 0;
}

}  // namespace vrx
