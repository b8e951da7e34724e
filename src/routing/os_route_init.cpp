/*
 * Holds the program's one RouteState and fills it from r_config. load_r_config() opens the file,
 * and load_r_config_stream() parses it into a local RouteConfig before moving that into place. The
 * lookups return pointers into the installed lists, so a reload or free_routes() ends their
 * validity.
 */
#include "routing/os_route_init.h"

#include "core/run.h"
#include "core/sysfile.h"
#include "core/trace.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "ui/menu_box.h"

namespace vrx {

RouteState& route_state()
{
    static RouteState state;
    return state;
}

int load_r_config()
{
    trace_driver("load_r_config()");
    RouteState& s = route_state();
    std::FILE* f = open_system_file("r_config", nullptr, "", &s.path, "r");
    if (!f) {
        // This empties the lists but keeps the version, which is therefore cleared separately.
        free_routes();
        s.config.version.clear();
        return record_error("ROUTER-> CANNOT OPEN R_CONFIG FILE");
    }
    const int rc = load_r_config_stream(f, s.path);
    std::fclose(f);
    return rc;
}

int load_r_config_stream(std::FILE* file, const std::string& path)
{
    RouteState& s = route_state();
    s.path = path;
    RouteConfig loaded;
    int line = 0;
    const RConfigStatus status = parse_r_config(file, &loaded, &line);
    {
        CriticalSection cs;
        // Done even when parsing failed: the lists are then empty, so no routes of an earlier load
        // stay behind.
        s.config = std::move(loaded);
        s.progress = RouteProgress::none;
    }
    // The address holds across reloads because config is assigned in place.
    inst_state().routes = &s.config;
    if (status == RConfigStatus::no_version) {
        show_warning({"CAN'T FIND VERSION NO. IN R_CONFIG FILE"});
        throw TerminateRequest{END_ERROR};
    }
    return status == RConfigStatus::ok ? 0 : -1;
}

const std::string& r_config_version() { return route_state().config.version; }
const std::string& r_config_path() { return route_state().path; }

const RoutePort* find_port(int id)
{
    for (const RoutePort& p : route_state().config.ports) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

RouteConn* find_conn(int id)
{
    for (RouteConn& c : route_state().config.conns) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

RoutePath* find_path(std::string_view label1, std::string_view label2)
{
    for (RoutePath& p : route_state().config.paths) {
        // The comparison is exact, and read_path() stores labels in upper case, so a lower-case
        // label finds nothing.
        if ((p.label1 == label1 && p.label2 == label2) || (p.label1 == label2 && p.label2 == label1))
            return &p;
    }
    return nullptr;
}

void free_routes()
{
    CriticalSection cs;
    RouteConfig& c = route_state().config;
    c.ports.clear();
    c.conns.clear();
    c.paths.clear();
}

void reset_route_state() { route_state() = RouteState{}; }

}  // namespace vrx
