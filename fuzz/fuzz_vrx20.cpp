// The simulated VRX20's command parser and handlers: any bytes from the bus,
// as messages with time passing between them, are taken or refused with an
// event; the DUT never crashes or hangs and keeps answering.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/vrx20.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vrx::sim;
    Bus bus;
    auto d = std::make_unique<Vrx20>();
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
