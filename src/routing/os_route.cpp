/*
 * Turns a route text into cabling instructions and relay switching in a fixed order. The command
 * handlers collect connection ids and switch texts in route_state().command, except that a reset
 * addresses the scanners at once. plan() then reduces the ids to those whose state must change,
 * build_pages() words them, show_pages() waits for the operator, switch_automatically() moves the
 * relays and update_states() records the result. A failure on the way returns -1 with progress
 * left at in_progress, which makes the next route() distrust every connection state.
 */
#include "routing/os_route.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "instruments/inst_lang.h"
#include "platform/error.h"
#include "platform/text.h"
#include "routing/os_route_init.h"
#include "sim/station/station.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

using Group = std::vector<std::string>;

RouteCommand& command() { return route_state().command; }

// ---- marking paths --------------------------------------------------------------

int add_id(std::vector<int>& set, int id, const char* which)
{
    // Two paths may share a connection, so a repeated id counts as success. This comes before the
    // size test, so a repeat passes even when the set is full.
    if (std::find(set.begin(), set.end(), id) != set.end())
        return 0;
    if (set.size() >= ROUTE_SET_MAX)
        return record_error("ROUTER-> MORE THAN %zu CONNECTIONS TO %s IN ONE COMMAND", ROUTE_SET_MAX, which);
    set.push_back(id);
    return 0;
}

int add_switch_text(const std::string& text)
{
    std::string& all = command().auto_text;
    // The 1 counts the '_' appended below, which read_actions() takes as the end of one path's
    // text. "1:C12" and "2:O3" become "1:C12_2:O3_".
    if (all.size() + text.size() + 1 > ROUTE_AUTO_TEXT_MAX)
        return record_error("ROUTER-> SWITCH COMMANDS OF ONE COMMAND EXCEED %zu CHARACTERS", ROUTE_AUTO_TEXT_MAX);
    all += text;
    all += '_';
    return 0;
}

int mark_close(const RoutePath& path)
{
    // A command number of 0 means the path has no automatic switching. A number for which no text
    // was read adds nothing either.
    if (path.close_number && path.close_text && add_switch_text(*path.close_text) == -1)
        return -1;
    for (int id : path.connect) {
        if (add_id(command().connect, id, "MAKE") == -1)
            return -1;
        const RouteConn* conn = find_conn(id);
        if (!conn)
            return record_error("ROUTER-> INVALID CONN. (%d) SPECIFIED TO ROUTE()", id);
        // Whatever conflicts with the new connection is marked for removal along with it. One that
        // already stands open causes no instruction, as plan() filters it out.
        for (int c : conn->conflicts) {
            if (add_id(command().remove, c, "REMOVE") == -1)
                return -1;
        }
    }
    return 0;
}

int mark_open(const RoutePath& path, bool quiet)
{
    // reset_actions() passes quiet because it has already sent RESET to the scanners. The
    // connections are marked for removal all the same.
    if (path.open_number && path.open_text && !quiet && add_switch_text(*path.open_text) == -1)
        return -1;
    for (int id : path.remove) {
        if (add_id(command().remove, id, "REMOVE") == -1)
            return -1;
    }
    return 0;
}

struct Pair {
    std::string l1, l2;
};

// The label pairs of a command's arguments. Blanks around a label (after
// CLOSE, after a comma) are no part of it; a blank argument is none.
int label_pairs(const Args& args, const char* what, std::vector<Pair>* out)
{
    for (std::size_t i = 1; i < args.count; ++i) {
        const std::string arg = trim(args[i]);
        if (arg.empty())
            continue;
        // Only the first colon splits: "PS_OUT:T_1" gives PS_OUT and T_1, and a further colon
        // would stay in the second label.
        const std::size_t colon = arg.find(':');
        if (colon == std::string::npos)
            return record_error("ROUTER-> MISSING LABEL SEPARATOR IN %s", arg.c_str());
        out->push_back({trim(arg.substr(0, colon)), trim(arg.substr(colon + 1))});
    }
    if (out->empty())
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", what);
    return 0;
}

RoutePath* path_of(const Pair& p)
{
    RoutePath* path = find_path(p.l1, p.l2);
    if (!path)
        (void)record_error("ROUTER-> INVALID PATH. (%s - %s) SPECIFIED TO ROUTE()", p.l1.c_str(), p.l2.c_str());
    return path;
}

int close_pairs(const std::vector<Pair>& pairs)
{
    for (const Pair& p : pairs) {
        const RoutePath* path = path_of(p);
        if (!path || mark_close(*path) == -1)
            return -1;
    }
    return 0;
}

// Every relay scanner of g_config reset, then every path's reset action.
int reset_actions()
{
    if (ensure_g_config(0) == -1)
        return -1;
    std::vector<int> scanners;
    for (const InstRecord& r : inst_list()) {
        if (r.name && r.name->compare(0, 2, "Rt") == 0)
            scanners.push_back(r.unit);
    }
    for (int unit : scanners) {
        // This goes out while the route text is still being worked through, before a box is shown.
        // The close texts that the loop below may add wait in auto_text until the boxes are done.
        if (Rt("RESET", unit) == -1)
            return -1;
    }
    for (const RoutePath& path : route_state().config.paths) {
        const int rc = path.reset == ResetAction::open    ? mark_open(path, true)
                       : path.reset == ResetAction::close ? mark_close(path)
                                                          : 0;
        if (rc == -1)
            return -1;
    }
    return 0;
}

int close_command(const Args& args, const DriverCall&)
{
    std::vector<Pair> pairs;
    if (label_pairs(args, "ROUTER CLOSE", &pairs) == -1)
        return -1;
    return close_pairs(pairs);
}

int open_command(const Args& args, const DriverCall&)
{
    std::vector<Pair> pairs;
    if (label_pairs(args, "ROUTER OPEN", &pairs) == -1)
        return -1;
    for (const Pair& p : pairs) {
        const RoutePath* path = path_of(p);
        if (!path || mark_open(*path, false) == -1)
            return -1;
    }
    return 0;
}

int oclose_command(const Args& args, const DriverCall&)
{
    std::vector<Pair> pairs;
    // The labels are split before the reset, so an argument without a colon stops this command
    // before it resets a scanner.
    if (label_pairs(args, "ROUTER OCLOSE", &pairs) == -1 || reset_actions() == -1)
        return -1;
    return close_pairs(pairs);
}

int reset_command(const Args& args, const DriverCall&)
{
    // The flag holds for the whole route text, not just for this command: in "RESET
    // NO_COMMAND;CLOSE A:B" the pages for A:B are not shown either. update_states() still records
    // the connections as made.
    if (trim(args[1]) == "NO_COMMAND")
        command().show = false;
    return reset_actions();
}

constexpr CommandRow ROUTER_COMMANDS[] = {
    {"CLOSE", close_command},
    {"OPEN", open_command},
    {"OCLOSE", oclose_command},
    {"RESET", reset_command},
    {"", nullptr},
};
// Guards the empty row that ends the table; a new command goes above it.
static_assert(ends_with_empty_row(ROUTER_COMMANDS));

// ---- planning and instructions ---------------------------------------------------

bool holds(const std::vector<int>& set, int id) { return std::find(set.begin(), set.end(), id) != set.end(); }

struct Plan {
    std::vector<RouteConn*> remove, connect;
};

int plan(Plan* out)
{
    const RouteCommand& cmd = command();
    for (int id : cmd.remove) {
        RouteConn* conn = find_conn(id);
        if (!conn)
            return record_error("ROUTER-> REFERENCE (%d) IS NOT LISTED IN R_CONFIG FILE", id);
        // An id in both sets stays where it is. Take connection 5, closed, on a path whose reset
        // action is open: an OCLOSE of that path marks 5 for removal and then for connecting. It
        // is skipped here, and below because it is already closed, so the operator is told nothing
        // about it.
        if (conn->state != CONN_OPEN && !holds(cmd.connect, id))
            out->remove.push_back(conn);
    }
    for (int id : cmd.connect) {
        RouteConn* conn = find_conn(id);
        if (!conn)
            return record_error("ROUTER-> INVALID CONN. (%d) SPECIFIED TO ROUTE()", id);
        // A connection in doubt counts as not closed, so the operator is asked to make it again.
        if (conn->state != CONN_CLOSED)
            out->connect.push_back(conn);
    }
    return 0;
}

std::string cut(std::string line)
{
    if (line.size() > ROUTE_LINE_MAX)
        line.resize(ROUTE_LINE_MAX);
    return line;
}

int port_text(int id, std::string* out)
{
    const RoutePort* port = find_port(id);
    if (!port)
        return record_error("ROUTER-> INVALID PORT (%d) SPECIFIED TO ROUTE()", id);
    *out = port->description;
    return 0;
}

bool is_direct(const RouteConn& c) { return upper_case(trim(c.description)) == "DIRECT"; }

// "to the main position." for a lower-case word, else "to \"MAIN\".".
std::string position_line(const char* lead, const std::string& position)
{
    // Digits and upper-case letters sort at or below 'Z' in ASCII, so position 2 comes out quoted,
    // as in: to "2".
    const bool word = !position.empty() && static_cast<unsigned char>(position[0]) > 'Z';
    return word ? std::string(lead) + " the " + position + " position." : std::string(lead) + " \"" + position + "\".";
}

int instruction(const RouteConn& c, bool removal, Group* g)
{
    if (c.kind == 'M') {
        g->push_back(cut("Set the " + c.description));
        // Putting a switch back is said as such: to its second position when
        // r_config gives one, else away from the position it was set to.
        if (!removal)
            g->push_back(cut(position_line("to", c.position)));
        else if (!c.second.empty() && upper_case(c.second) != "X")
            g->push_back(cut(position_line("to", c.second)));
        else
            g->push_back(cut(position_line("away from", c.position)));
        g->push_back("");
        return 0;
    }
    std::string a, b;
    if (port_text(c.port_a, &a) == -1 || port_text(c.port_b, &b) == -1)
        return -1;
    // DIRECT means there is no part to name between the two ports, so the group is two lines and a
    // blank instead of three and a blank.
    if (is_direct(c)) {
        g->push_back(cut((removal ? "REMOVE " : "CONNECT ") + a));
        g->push_back(cut((removal ? "FROM " : "TO ") + b));
    } else if (removal) {
        g->push_back(cut("REMOVE " + c.description));
        g->push_back(cut("BETWEEN " + a));
        g->push_back(cut("AND " + b));
    } else {
        g->push_back(cut("CONNECT " + a));
        g->push_back(cut("TO " + b));
        g->push_back(cut("USING " + c.description));
    }
    g->push_back("");
    return 0;
}

// Every group is made (and every port found) before the first box shows,
// so a wrong reference never leaves the operator half way.
int build_pages(const Plan& p, std::vector<std::vector<std::string>>* pages)
{
    std::vector<Group> groups;
    // Removals are worded before connections, so a conflicting cable comes off before the new one
    // goes on.
    for (const RouteConn* c : p.remove) {
        // Removed when it is known to be made, or may be after a route that
        // failed: a cable left on could tie two sources together.
        if (c->state != CONN_CLOSED && c->state != CONN_IN_DOUBT)
            continue;
        Group g;
        if (instruction(*c, true, &g) == -1)
            return -1;
        groups.push_back(std::move(g));
    }
    for (const RouteConn* c : p.connect) {
        Group g;
        if (instruction(*c, false, &g) == -1)
            return -1;
        groups.push_back(std::move(g));
    }
    std::vector<std::string> page;
    auto flush = [&]() {
        // The blank line that ends a group separates it from the next one; at the end of a page it
        // has nothing to separate.
        if (!page.empty() && page.back().empty())
            page.pop_back();
        if (!page.empty())
            pages->push_back(std::move(page));
        // The standard leaves the content of a moved-from vector open, so it is emptied before the
        // next group goes in.
        page.clear();
    };
    for (Group& g : groups) {
        // A group is not split over two boxes. With 10 lines to a page, two cable groups of 4
        // lines take 8, and a third, which would make 12, starts a new page.
        if (page.size() + g.size() > ROUTE_PAGE_LINES)
            flush();
        page.insert(page.end(), g.begin(), g.end());
    }
    flush();
    return 0;
}

int show_pages(const std::vector<std::vector<std::string>>& pages)
{
    for (const std::vector<std::string>& page : pages) {
        show_lines_wait(page);
        // Confirmed: on the simulated station its operator now does it.
        if (sim::Station* station = sim::current_station()) {
            if (station->sim_operator().carry_out(page) == -1)
                return -1;
        }
    }
    return 0;
}

// ---- automatic switching -------------------------------------------------------

struct Action {
    int unit;
    bool close;
    std::string relays;
};

// The whole switch text is read before anything is sent, so a malformed
// one moves no relay.
int read_actions(const std::string& text, std::vector<Action>* out)
{
    // "1:C12;O14_2:C3_" is read as unit 1 close 12, unit 1 open 14, unit 2 close 3. A ';' keeps
    // the unit for the next action, while '_' returns to the outer loop, which expects a new unit
    // and colon.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t colon = text.find(':', pos);
        const std::string unit = colon == std::string::npos ? "" : text.substr(pos, colon - pos);
        // A letter shows that the unit was left out. In "C12;O3_2:C4" the text before the first
        // colon is "C12;O3_2", which is refused rather than read as a number.
        const bool letter = std::any_of(unit.begin(), unit.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
        const bool digit = std::any_of(unit.begin(), unit.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
        if (colon == std::string::npos || letter || !digit)
            return record_error("ROUTER-> MISSING UNIT # (%s)IN AUTO SWITCH COMMAND", text.c_str());
        // Clamping comes first so that an oversized unit number stays in range for the cast to
        // int.
        const long u = std::clamp<long>(leading_long(unit), INT_MIN, INT_MAX);
        pos = colon + 1;
        for (;;) {
            std::size_t end = text.find_first_of(";_", pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string action = text.substr(pos, end - pos);
            // At least one character must follow the C or O. A ';' with nothing after it gives an
            // empty action and is refused here.
            if (action.size() < 2 || (action[0] != 'C' && action[0] != 'O'))
                return record_error("ROUTER-> INVALID COMMAND (%s) IN AUTO SWITCH COMMAND", action.c_str());
            out->push_back({static_cast<int>(u), action[0] == 'C', action.substr(1)});
            pos = end + 1;
            if (end >= text.size() || text[end] == '_')
                break;  // the next path's text names its unit first
        }
    }
    return 0;
}

int switch_automatically()
{
    std::vector<Action> actions;
    if (read_actions(command().auto_text, &actions) == -1)
        return -1;
    for (const Action& a : actions) {
        const std::string rt = (a.close ? "CLOSE " : "OPEN ") + a.relays;
        // Relays of earlier actions may already have moved when one fails. The return skips
        // update_states(), and the next route() puts all connections in doubt.
        if (Rt(rt.c_str(), a.unit) == -1)
            return -1;
    }
    return 0;
}

void update_states()
{
    const RouteCommand& cmd = command();
    // Removals are written first, so an id that is in both sets ends up closed.
    for (int id : cmd.remove) {
        if (RouteConn* c = find_conn(id))
            c->state = CONN_OPEN;
    }
    for (int id : cmd.connect) {
        RouteConn* c = find_conn(id);
        if (!c)
            continue;
        c->state = CONN_CLOSED;
        for (int k : c->conflicts) {
            if (RouteConn* other = find_conn(k))
                other->state = CONN_OPEN;
        }
    }
}

}  // namespace

int route(const char* text)
{
    trace_driver("route()");
    RouteState& s = route_state();
    s.command = RouteCommand{};
    s.pages.clear();
    // After a command that did not complete nothing is known for sure: a
    // connection may have been made or not.
    if (s.progress == RouteProgress::in_progress) {
        for (RouteConn& c : s.config.conns)
            c.state = CONN_IN_DOUBT;
    }
    // Set before the handlers run, because a reset moves relays while the text is still being
    // parsed. Each early return below leaves it standing.
    s.progress = RouteProgress::in_progress;
    double scratch = 0.0;
    // The router's handlers ignore the call record; unit 0 and scratch only fill it for the shared
    // command parser.
    const DriverCall call{"ROUTER", 0, &scratch};
    if (drv_command("ROUTER", text, ROUTER_COMMANDS, call) != 0)
        return -1;
    Plan p;
    if (plan(&p) == -1 || build_pages(p, &s.pages) == -1)
        return -1;
    if (s.command.show && show_pages(s.pages) == -1)
        return -1;
    if (switch_automatically() == -1)
        return -1;
    update_states();
    s.progress = RouteProgress::completed;
    return 0;
}

const char* route_path_text(const char* label1, const char* label2)
{
    std::string text;
    if (path_text_of(route_state().config, label1 ? label1 : "", label2 ? label2 : "", &text) == -1)
        return nullptr;
    // Kept in the shared state so that the returned pointer outlives this function. A failed
    // lookup returns earlier and leaves the previous text as it was.
    route_state().path_text = std::move(text);
    return route_state().path_text.c_str();
}

}  // namespace vrx
