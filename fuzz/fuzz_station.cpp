// The station description parser: any text loads or is refused with a
// recorded error; it never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/station/station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vrx::sim::Station station;
    (void)station.load_text(std::string_view(reinterpret_cast<const char*>(data), size), "FUZZ");
    return 0;
}
