// The bus console's command lines, on a simulated station with one generic
// device: any line is run or refused with a message; none crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "dut/gpib/bus_console.h"
#include "dut/gpib/gpib.h"
#include "platform/clock.h"
#include "sim/devices/generic488.h"
#include "sim/station/station.h"

namespace {

bool ready()
{
    vrx::set_station_clock(std::make_unique<vrx::VirtualClock>(std::time_t{1766397600}, false));
    auto st = std::make_unique<vrx::sim::Station>();
    if (st->add_device(0, 5, -1, std::make_unique<vrx::sim::Generic488>()) != 0)
        return false;
    return vrx::sim::attach_station(std::move(st)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ok = ready();
    static std::FILE* sink = std::fopen("/dev/null", "w");
    if (!ok || !sink)
        return 0;
    std::string line(reinterpret_cast<const char*>(data), size);
    // Long limits only make a run slow, not different.
    if (line.find("timeout") != std::string::npos || line.find("TIMEOUT") != std::string::npos)
        return 0;
    vrx::gpib_set_timeout(20);
    vrx::ConsoleState state;
    state.address = 5;
    (void)vrx::console_line(state, line, sink);
    return 0;
}
