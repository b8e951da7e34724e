// The router is not in this build yet. Building it moves each function from
// here into its module.
#include "platform/error.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace vrx {

int load_routing()
{
    return record_error("VEXA ERROR-> ROUTING CONFIGURATION (r_config) IS NOT AVAILABLE IN THIS BUILD");
}

const std::string& r_config_version()
{
    static const std::string none;
    return none;
}

const std::string& r_config_path() { return r_config_version(); }

int route(const char*) { return record_error("VEXA ERROR-> ROUTER IS NOT AVAILABLE IN THIS BUILD"); }

}  // namespace vrx
