// The PC's 8237 DMA controller (channels 0-3) and the page registers, as far
// as the board driver uses them: single mode, address increment, the
// byte-pointer flip-flop, the terminal-count bits (cleared by reading the
// status), a 24-bit address from the page register with the 16-bit part
// wrapping inside its 64 KB page. Memory is the station's DMA arena.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dut/gpib/gpib_board.h"

namespace vrx::sim {

// "Physical" memory the emulated 8237 reaches. Buffers inside it map to
// their physical address; the driver copies others through its bounce area.
class DmaArena final : public DmaMemory {
public:
    static constexpr std::uint32_t BASE = 0x100000;  // 1 MB
    static constexpr std::uint32_t SIZE = 0x40000;   // 256 KB: four 64 KB pages

    DmaArena() : mem_(SIZE, 0) {}
    bool phys_addr(const void* p, std::size_t n, std::uint32_t* out) override;
    std::uint8_t* bounce(std::size_t n) override;

    // The arena's byte at a physical address (null outside it).
    std::uint8_t* at(std::uint32_t phys);

private:
    std::vector<std::uint8_t> mem_;
};

class Dma8237 {
public:
    explicit Dma8237(DmaArena* arena) : arena_(arena) {}

    static bool is_port(std::uint16_t port);
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);

    // Whether channel c would run a cycle now (unmasked, programmed).
    bool active(int c) const { return c >= 0 && c < 4 && !ch_[static_cast<std::size_t>(c)].masked; }
    bool to_memory(int c) const;
    // One cycle on channel c: the byte goes to or comes from the arena.
    // Returns false when the address lies outside the arena.
    bool cycle(int c, std::uint8_t* byte);

    int cycles() const { return cycles_; }

private:
    struct Channel {
        std::uint16_t base_address = 0, address = 0;
        std::uint16_t base_count = 0, count = 0;
        std::uint8_t page = 0;
        std::uint8_t mode = 0;
        bool masked = true;
    };
    void write_pointer(std::uint16_t* base, std::uint16_t* current, std::uint8_t value);

    DmaArena* arena_;
    std::array<Channel, 4> ch_{};
    bool flip_flop_ = false;
    std::uint8_t status_ = 0;
    int cycles_ = 0;
};

}  // namespace vrx::sim
