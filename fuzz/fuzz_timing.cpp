// The simulated counter, calibration generator, function generator and audio
// analyzer: any bytes from the bus, as messages with time passing between
// them, are taken or refused; none of them crashes or hangs, and what they
// drive onto the world stays a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/aps1.h"
#include "sim/devices/rf71.h"
#include "sim/devices/rk61.h"
#include "sim/devices/rn71.h"
#include "sim/world/world.h"

namespace {

// The generators' outputs on the counter's inputs, the analyzer looped back.
const char* const WIRING =
    "PORT 1 A COUNTER A\nPORT 2 B COUNTER B\nPORT 3 AUDIO AUDIO LOOP\n"
    "BIND Dc 1 A 1\nBIND Fg 1 OUT 1\nBIND Dc 1 B 2\nBIND Cg 1 OUT 2\n"
    "BIND Sg 1 OUT_A 3\nBIND Sg 1 IN 3\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vrx::sim;
    World world;
    if (world.load_text(WIRING) != 0)
        std::abort();
    Bus bus;
    if (bus.attach(std::make_unique<Rf71>(world, Rf71::Config{}), 3) < 0 ||
        bus.attach(std::make_unique<Rk61>(world, Rk61::Config{}), 14) < 0 ||
        bus.attach(std::make_unique<Rn71>(world, Rn71::Config{}), 11) < 0 ||
        bus.attach(std::make_unique<Aps1>(world, Aps1::Config{}), 22) < 0)
        std::abort();
    constexpr int ADDRESSES[] = {3, 14, 11, 22};
    vrx::Micros now = 1;
    bus.advance(now);
    // A message's first byte picks the instrument; a 0xFF byte ends it and
    // the byte after it says how long to wait.
    std::string message;
    auto deliver = [&] {
        if (message.empty())
            return;
        const int address = ADDRESSES[static_cast<std::uint8_t>(message[0]) % 4];
        bus.command(0x3F);
        bus.command(static_cast<std::uint8_t>(0x20 + address));
        for (std::size_t i = 1; i < message.size(); ++i)
            (void)bus.offer_data(static_cast<std::uint8_t>(message[i]), i + 1 == message.size());
        bus.command(0x3F);
        bus.command(static_cast<std::uint8_t>(0x40 + address));
        std::uint8_t b = 0;
        bool eoi = false;
        for (int k = 0; k < 4096 && bus.take_data(&b, &eoi) && !eoi; ++k) {
        }
        bus.command(0x5F);
        message.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            deliver();
            if (i + 1 < size)
                now += static_cast<vrx::Micros>(data[++i]) * 100000;
            bus.advance(now);
        } else {
            message += static_cast<char>(data[i]);
        }
    }
    deliver();
    for (const char* t : {"Dc", "Sg"}) {
        const Signal s = world.resolve(Terminal::of(t, 1, t[0] == 'D' ? "A" : "IN"));
        if (!std::isfinite(s.amplitude) || !std::isfinite(s.offset))
            std::abort();
    }
    return 0;
}
