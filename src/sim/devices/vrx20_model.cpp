#include "sim/devices/vrx20_model.h"

#include <strings.h>

namespace vrx::sim::vrx20 {
namespace {

constexpr ModelInfo models[] = {
    {"VRX21", "VRX 21", 2, 100e6},
    {"VRX24", "VRX 24", 4, 200e6},
    {"VRX28", "VRX 28", 4, 500e6},
    {"VRX29", "VRX 29", 4, 1e9},
    {nullptr, nullptr, 0, 0},
};

}  // namespace

std::optional<ModelInfo> find_model(std::string_view name)
{
    for (const ModelInfo* m = models; m->name; ++m) {
        if (name.size() == std::char_traits<char>::length(m->name) &&
            ::strncasecmp(name.data(), m->name, name.size()) == 0)
            return *m;
    }
    return std::nullopt;
}

}  // namespace vrx::sim::vrx20
