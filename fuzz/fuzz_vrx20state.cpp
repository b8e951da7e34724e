// The simulated DUTs' state file: any text is read or refused as damaged,
// and what is read writes back to the same units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/devices/vrx20_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vrx::sim::vrx20;
    Units units;
    std::string why;
    if (!parse_state(std::string_view(reinterpret_cast<const char*>(data), size), &units, &why))
        return 0;
    Units again;
    if (!parse_state(format_state(units), &again, &why) || again != units)
        std::abort();
    return 0;
}
