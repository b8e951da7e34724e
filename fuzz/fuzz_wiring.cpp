// The wiring description parser and the world built from it: any text loads
// or is refused with a recorded error, and a loaded world resolves every
// port with every relay closed and every terminal driven; nothing crashes
// or hangs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vrx::sim::World world;
    if (world.load_text(std::string_view(reinterpret_cast<const char*>(data), size), "FUZZ") < 0)
        return 0;
    const vrx::sim::Wiring& w = world.wiring();
    if (w.ports.size() > 200 || w.relays.size() > 400)
        return 0;  // resolving is per port; keep each run short
    for (const vrx::sim::WiredBind& b : w.binds) {
        world.drive(b.terminal, vrx::sim::Signal::sine(1.0, 1e6, 0.1, 50.0));
        world.set_load(b.terminal, {50.0, 1.0, b.terminal.unit % 2 == 0});
    }
    for (const vrx::sim::WiredRelay& r : w.relays)
        world.set_relay(r.unit, r.relay, true);
    for (const vrx::sim::WiredCable& c : w.cables)
        (void)world.plug(c.conn, c.a, c.b);
    for (const vrx::sim::WiredPort& p : w.ports)
        (void)world.resolve_port(p.id);
    return 0;
}
