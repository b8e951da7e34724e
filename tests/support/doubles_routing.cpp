// In place of src/routing/os_route_init.cpp's loading and of the route engine
// (src/routing/os_route.cpp): the executive's tests read no r_config.
#include "doubles.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace vrx {

int load_r_config()
{
    note("load_r_config");
    return doubles().load_r_config ? doubles().load_r_config() : 0;
}

const std::string& r_config_version()
{
    static const std::string none;
    return none;
}

const std::string& r_config_path() { return r_config_version(); }

// Every path is there: the executive's tests switch nothing.
RoutePath* find_path(std::string_view, std::string_view)
{
    static RoutePath any;
    return &any;
}

int route(const char* command)
{
    note(std::string("route ") + command);
    return doubles().route ? doubles().route(command) : 0;
}

}  // namespace vrx
