/*
 * Routes each port access to a board's chip or to the DMA controller, and drives the whole
 * simulation from those accesses. An access first advances the clock, then run moves the buses,
 * chips and due DMA bytes, and only then is the register read or written. A write therefore acts
 * on up-to-date state, and a DMA channel it unmasks moves its first byte during the next access.
 * Placing or unplacing a board rebuilds the table that decode looks ports up in.
 */
#include "sim/board/sim_ports.h"

#include <algorithm>

#include "platform/clock.h"

namespace vrx::sim {
namespace {
// More than any one transfer: a chip that keeps requesting cannot hang a
// port access.
constexpr int MAX_CYCLES_PER_ACCESS = 0x20000;
}

SimPortIo::SimPortIo()
{
    for (auto& b : boards_)
        b = std::make_unique<SimBoard>();
}

void SimPortIo::place(int n, const GpibBoardConfig& cfg)
{
    SimBoard& b = board(n);
    b.cfg = cfg;
    b.ports = board_register_ports(cfg);
    b.placed = true;
    map_ports();
}

void SimPortIo::unplace(int n)
{
    board(n).placed = false;
    map_ports();
}

void SimPortIo::map_ports()
{
    // Rebuilt from nothing, so ports of a moved or unplaced board do not linger.
    std::fill(port_map_.begin(), port_map_.end(), 0);
    // The lowest board that has a port answers on it, as the search finds.
    for (int n = GPIB_BOARDS - 1; n >= 0; --n) {
        const SimBoard& b = board(n);
        if (!b.placed)
            continue;
        // Both loops run downwards so that the lowest board and register are written last and win
        // a shared port. Board 2, register 5 is stored as 22; decode subtracts 1 and splits 21
        // into 21 / 8 = 2 and 21 % 8 = 5.
        for (int r = 7; r >= 0; --r)
            port_map_[b.ports[static_cast<std::size_t>(r)]] = static_cast<std::uint8_t>(1 + 8 * n + r);
    }
}

bool SimPortIo::decode(std::uint16_t port, SimBoard** out, int* reg)
{
    const int e = port_map_[port] - 1;
    if (e >= 0) {
        SimBoard* b = boards_[static_cast<std::size_t>(e / 8)].get();
        // Only what the map says still holds (a board's fields are public).
        if (b->placed && b->ports[static_cast<std::size_t>(e % 8)] == port) {
            *out = b;
            *reg = e % 8;
            return true;
        }
    }
    // Reached for ports without an entry and for stale ones, for instance when placed or ports was
    // changed without map_ports.
    return decode_by_search(port, out, reg);
}

bool SimPortIo::decode_by_search(std::uint16_t port, SimBoard** out, int* reg)
{
    for (auto& b : boards_) {
        if (!b->placed)
            continue;
        for (int n = 0; n < 8; ++n) {
            if (b->ports[static_cast<std::size_t>(n)] == port) {
                *out = b.get();
                *reg = n;
                return true;
            }
        }
    }
    return false;
}

void SimPortIo::run()
{
    const Micros now = station_clock().now_us();
    for (auto& b : boards_) {
        if (!b->placed)
            continue;
        b->bus.advance(now);
        b->chip.step();
    }
    for (int c = 1; c < 4; ++c) {
        if (!dma_.active(c))
            continue;
        for (auto& b : boards_) {
            if (!b->placed || b->cfg.dma != c)
                continue;
            int cycles = 0;
            // Both sides can end the burst: the controller by masking the channel at terminal
            // count, the chip by dropping its request.
            while (dma_.active(c) && b->chip.drq() && cycles++ < MAX_CYCLES_PER_ACCESS) {
                std::uint8_t byte = 0;
                if (dma_.to_memory(c)) {
                    byte = b->chip.dma_read();
                    if (!dma_.cycle(c, &byte))
                        break;
                } else {
                    if (!dma_.cycle(c, &byte))
                        break;
                    b->chip.dma_write(byte);
                }
                // One bus byte's time.
                station_clock().tick();
                // The bus and chip must move after each byte, since step is what fetches the next
                // input byte or retries a held output byte and so renews the request.
                b->bus.advance(station_clock().now_us());
                b->chip.step();
            }
        }
    }
}

std::uint8_t SimPortIo::in(std::uint16_t port)
{
    ++accesses_;
    station_clock().tick();
    SimBoard* b = nullptr;
    int reg = 0;
    const bool mapped = decode(port, &b, &reg);
    // The bus is rechecked before run, so the chip steps on its current state.
    if (mapped)
        b->bus.recheck();
    run();
    if (mapped)
        return b->chip.read(reg);
    if (Dma8237::is_port(port))
        return dma_.in(port);
    ++unmapped_;
    return 0xFF;  // nothing answers: the bus floats high
}

void SimPortIo::out(std::uint16_t port, std::uint8_t value)
{
    ++accesses_;
    station_clock().tick();
    SimBoard* b = nullptr;
    int reg = 0;
    const bool mapped = decode(port, &b, &reg);
    if (mapped)
        b->bus.recheck();
    run();
    if (mapped) {
        b->chip.write(reg, value);
        return;
    }
    if (Dma8237::is_port(port)) {
        dma_.out(port, value);
        return;
    }
    ++unmapped_;
}

}  // namespace vrx::sim
