// The simulated VRX20's command parser and handlers: any bytes from the bus,
// as messages with time passing between them, are taken or refused with an
// event; the DUT never crashes or hangs and keeps answering. Its inputs see
// a sine, a square and a level through a world, so records, measurements
// and the trigger work on real signals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/vrx20.h"
#include "sim/world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vrx::sim;
    World world;
    if (world.load_text("PORT 1 A A\nPORT 2 B B\nPORT 3 C C\nPORT 21 CH1 CH1\nPORT 22 CH2 CH2\nPORT 23 CH3 CH3\n"
                        "WIRE 1 21\nWIRE 2 22\nWIRE 3 23\nBIND S 1 OUT 1\nBIND S 2 OUT 2\nBIND S 3 OUT 3\n"
                        "BIND DUT CH1 21\nBIND DUT CH2 22\nBIND DUT CH3 23\n") < 0)
        std::abort();
    world.drive(Terminal::of("S", 1, "OUT"), Signal::sine(0.4, 1e6));
    world.drive(Terminal::of("S", 2, "OUT"), Signal::square(1.0, 1e3, 0.5, 50.0));
    world.drive(Terminal::of("S", 3, "OUT"), Signal::dc(0.3));
    Bus bus;  // after the world: its devices go first
    auto d = std::make_unique<Vrx20>(vrx20::Config{}, &world);
    Vrx20* dut = d.get();
    if (bus.attach(std::move(d), 1) < 0)
        std::abort();
    vrx::Micros now = 1;
    bus.advance(now);
    // A 0xFF byte ends a message; the byte after it says how long to wait.
    std::string message;
    auto deliver = [&] {
        bus.command(0x3F);
        bus.command(0x21);
        for (std::size_t i = 0; i < message.size(); ++i)
            (void)bus.offer_data(static_cast<std::uint8_t>(message[i]), i + 1 == message.size());
        bus.command(0x3F);
        bus.command(0x41);  // let it talk, and take what it says
        std::uint8_t b = 0;
        bool eoi = false;
        for (int k = 0; k < 70000 && bus.take_data(&b, &eoi) && !eoi; ++k) {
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
    now += 60000000;
    bus.advance(now);
    if (dut->events().size() > vrx20::EventQueue::CAPACITY)
        std::abort();
    return 0;
}
