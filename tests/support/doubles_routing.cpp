// In place of src/routing/not_built.cpp.
#include "doubles.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace vrx {

int load_routing()
{
    note("load_routing");
    return doubles().load_routing ? doubles().load_routing() : 0;
}

const std::string& r_config_version()
{
    static const std::string none;
    return none;
}

const std::string& r_config_path() { return r_config_version(); }

int route(const char* command)
{
    note(std::string("route ") + command);
    return doubles().route ? doubles().route(command) : 0;
}

}  // namespace vrx
