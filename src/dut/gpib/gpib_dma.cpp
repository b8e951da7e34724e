#include "dut/gpib/gpib_dma.h"

#include <cstring>

#include "dut/gpib/gpib_board.h"

namespace vrx::gpib {

using namespace upd7210;

namespace {

constexpr std::uint32_t DMA_PAGE = 0x10000;  // the 8237 counts inside 64 KB pages

// Masks the channel and drops the chip's DMA request however the transfer
// ends: a break must not leave the 8237 writing into a buffer that is gone.
class DmaGuard {
public:
    DmaGuard(Board& b, int channel) : b_(b), channel_(channel) {}
    ~DmaGuard()
    {
        if (armed_) {
            io().out(i8237::SINGLE_MASK, static_cast<std::uint8_t>(channel_ | i8237::MASK_SET));
            wr(b_, IMR2, 0);
        }
    }
    void disarm() { armed_ = false; }
    DmaGuard(const DmaGuard&) = delete;
    DmaGuard& operator=(const DmaGuard&) = delete;

private:
    Board& b_;
    int channel_;
    bool armed_ = true;
};

// One 8237 transfer of `count` bytes (1..65536, not crossing a 64 KB page).
// Returns the bytes moved; *end_seen tells a read that stopped at END.
int dma_transfer(Board& b, std::uint32_t phys, int count, bool to_memory, bool* end_seen)
{
    const int c = b.dma;
    PortIo& p = io();
    const std::uint16_t last = static_cast<std::uint16_t>(count - 1);
    p.out(i8237::SINGLE_MASK, static_cast<std::uint8_t>(c | i8237::MASK_SET));
    p.out(i8237::CLEAR_FLIP_FLOP, 0);
    p.out(i8237::address_port(c), static_cast<std::uint8_t>(phys & 0xFF));
    p.out(i8237::address_port(c), static_cast<std::uint8_t>((phys >> 8) & 0xFF));
    p.out(i8237::count_port(c), static_cast<std::uint8_t>(last & 0xFF));
    p.out(i8237::count_port(c), static_cast<std::uint8_t>(last >> 8));
    p.out(i8237::page_port(c), static_cast<std::uint8_t>((phys >> 16) & 0xFF));
    p.out(i8237::MODE, static_cast<std::uint8_t>(c | i8237::MODE_SINGLE |
                                                 (to_memory ? i8237::MODE_WRITE : i8237::MODE_READ)));
    wr(b, IMR2, to_memory ? IMR2_DMAI : IMR2_DMAO);
    DmaGuard guard(b, c);
    // While the channel runs, the bytes in DIR are the DMA's: a DI seen
    // from here on means a byte the DMA has not taken.
    if (to_memory)
        b.isr1_latch &= static_cast<std::uint8_t>(~ISR1_DI);
    p.out(i8237::SINGLE_MASK, static_cast<std::uint8_t>(c));
    bool tc = false;
    (void)wait_phase([&] {
        if (p.in(i8237::STATUS) & i8237::tc_bit(c)) {
            tc = true;
            return true;
        }
        if (to_memory) {
            read_isr1(b);
            // END with DI: terminal count came first and the END byte is
            // still in DIR; the next status read shows the count.
            if ((b.isr1_latch & (ISR1_END | ISR1_DI)) == ISR1_END) {
                *end_seen = true;
                return true;
            }
        }
        return false;
    });
    p.out(i8237::SINGLE_MASK, static_cast<std::uint8_t>(c | i8237::MASK_SET));
    if (!to_memory)
        wr(b, IMR2, 0);
    guard.disarm();
    // The END byte may have been the one that reached terminal count. An
    // END together with DI belongs to the next byte, still in DIR.
    if (to_memory && tc && !*end_seen) {
        read_isr1(b);
        if ((b.isr1_latch & (ISR1_END | ISR1_DI)) == ISR1_END)
            *end_seen = true;
    }
    p.out(i8237::CLEAR_FLIP_FLOP, 0);
    const unsigned lo = p.in(i8237::count_port(c));
    const unsigned hi = p.in(i8237::count_port(c));
    const unsigned remaining = lo | (hi << 8);
    if (tc)
        return count;
    return static_cast<int>((last - remaining) & 0xFFFF);
}

}  // namespace

int dma_move(Board& b, std::uint8_t* data, int n, bool to_memory, bool* end_seen)
{
    DmaMemory* mem = dma_memory();
    std::uint32_t phys = 0;
    std::uint8_t* area = data;
    if (!mem->phys_addr(data, static_cast<std::size_t>(n), &phys)) {
        area = mem->bounce(static_cast<std::size_t>(n));
        if (!area || !mem->phys_addr(area, static_cast<std::size_t>(n), &phys))
            return -1;
        if (!to_memory)
            std::memcpy(area, data, static_cast<std::size_t>(n));
    }
    int moved = 0;
    while (moved < n && !*end_seen) {
        const std::uint32_t at = phys + static_cast<std::uint32_t>(moved);
        const int room = static_cast<int>(DMA_PAGE - (at & (DMA_PAGE - 1)));
        const int want = n - moved < room ? n - moved : room;
        const int got = dma_transfer(b, at, want, to_memory, end_seen);
        moved += got;
        if (got < want || timed_out())
            break;
    }
    if (to_memory && area != data)
        std::memcpy(data, area, static_cast<std::size_t>(moved));
    return moved;
}

bool use_dma(const Board& b) { return b.dma > 0 && dma_memory() != nullptr; }

}  // namespace vrx::gpib
