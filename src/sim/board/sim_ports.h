// The simulated station's port space: the three boards' uPD7210s at the
// ports their settings give, the 8237 and its page registers. Every access
// lets a small quantum of virtual time pass, lets the devices and the chips
// move, and runs the DMA cycles that are due.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dut/gpib/gpib_board.h"
#include "platform/portio.h"
#include "sim/board/dma8237_sim.h"
#include "sim/board/upd7210_sim.h"
#include "sim/bus/bus.h"

namespace vrx::sim {

struct SimBoard {
    // The port space rechecks the bus at every access to the chip.
    SimBoard() : chip(&bus, true) {}
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    bool used = false;    // declared by the station or given a device
    bool placed = false;  // sits at ports_ now
    GpibBoardConfig cfg;
    RegisterPorts ports{};
    Bus bus;
    Upd7210 chip;
};

class SimPortIo final : public PortIo {
public:
    SimPortIo();

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    bool dma_capable() const override { return true; }

    SimBoard& board(int n) { return *boards_[static_cast<std::size_t>(n)]; }
    DmaArena& arena() { return arena_; }
    Dma8237& dma() { return dma_; }

    // Places board n at the ports of `cfg` (the driver computes the same).
    void place(int n, const GpibBoardConfig& cfg);
    void unplace(int n);

    long port_accesses() const { return accesses_; }
    long unmapped_accesses() const { return unmapped_; }

private:
    void run();
    bool decode(std::uint16_t port, SimBoard** b, int* reg);
    bool decode_by_search(std::uint16_t port, SimBoard** b, int* reg);
    void map_ports();

    std::array<std::unique_ptr<SimBoard>, GPIB_BOARDS> boards_;
    DmaArena arena_;
    Dma8237 dma_{&arena_};
    // Each port's board and register as 1 + 8 * board + register (0: none
    // of theirs), so an access need not search the boards' ports.
    std::vector<std::uint8_t> port_map_ = std::vector<std::uint8_t>(0x10000, 0);
    long accesses_ = 0;
    long unmapped_ = 0;
};

}  // namespace vrx::sim
