/*
 * Stands in for a DMA controller and the memory it reaches, moving bytes between a device and a
 * fixed arena. Port writes program a channel's address, count, page and mode; once its mask is
 * clear, the caller runs it one byte at a time through cycle, which turns page and address into an
 * arena cell. Terminal count masks the channel again unless autoinit reloads it. One byte-pointer
 * flip-flop serves all four channels, so a 16-bit pair must be written or read without another
 * pair in between.
 */
#include "sim/board/dma8237_sim.h"

#include "dut/gpib/upd7210.h"

namespace vrx::sim {

using namespace vrx::i8237;

bool DmaArena::phys_addr(const void* p, std::size_t n, std::uint32_t* out)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    const std::uint8_t* lo = mem_.data();
    // Comparing n with the room left after b, rather than adding n to the pointer, keeps a huge n
    // from overflowing. A buffer that sticks out by one byte is refused whole.
    if (b < lo || b > lo + mem_.size() || n > static_cast<std::size_t>(lo + mem_.size() - b))
        return false;
    *out = BASE + static_cast<std::uint32_t>(b - lo);
    return true;
}

std::uint8_t* DmaArena::bounce(std::size_t n)
{
    // The last two pages; page-aligned, so up to 64 KB never splits.
    return n <= SIZE / 2 ? mem_.data() + SIZE / 2 : nullptr;
}

std::uint8_t* DmaArena::at(std::uint32_t phys)
{
    if (phys < BASE || phys >= BASE + SIZE)
        return nullptr;
    return mem_.data() + (phys - BASE);
}

bool Dma8237::is_port(std::uint16_t port)
{
    return port <= WRITE_MASKS || port == page_port(0) || port == page_port(1) ||
           port == page_port(2) || port == page_port(3);
}

void Dma8237::write_pointer(std::uint16_t* base, std::uint16_t* current, std::uint8_t value)
{
    // Low byte first, then high: 0x34 followed by 0x12 gives 0x1234. The current register follows
    // the base after each half, so a new pair also restarts the transfer position.
    if (!flip_flop_)
        *base = static_cast<std::uint16_t>((*base & 0xFF00) | value);
    else
        *base = static_cast<std::uint16_t>((*base & 0x00FF) | (value << 8));
    *current = *base;
    flip_flop_ = !flip_flop_;
}

std::uint8_t Dma8237::in(std::uint16_t port)
{
    if (port < STATUS) {
        // Ports come in pairs per channel, address on the even one and count on the odd: port 5 is
        // channel 2's count.
        const Channel& c = ch_[port / 2];
        const std::uint16_t v = (port & 1) ? c.count : c.address;
        const std::uint8_t byte = flip_flop_ ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
        flip_flop_ = !flip_flop_;
        return byte;
    }
    if (port == STATUS) {
        const std::uint8_t v = status_;
        status_ &= 0xF0;
        return v;
    }
    for (int c = 0; c < 4; ++c) {
        if (port == page_port(c))
            return ch_[static_cast<std::size_t>(c)].page;
    }
    return 0xFF;
}

void Dma8237::out(std::uint16_t port, std::uint8_t value)
{
    if (port < STATUS) {
        Channel& c = ch_[port / 2];
        if (port & 1)
            write_pointer(&c.base_count, &c.count, value);
        else
            write_pointer(&c.base_address, &c.address, value);
        return;
    }
    switch (port) {
    case COMMAND:
    case REQUEST:
        return;
    case SINGLE_MASK:
        ch_[value & MODE_CHANNEL_MASK].masked = (value & MASK_SET) != 0;
        return;
    case MODE:
        ch_[value & MODE_CHANNEL_MASK].mode = value;
        return;
    case CLEAR_FLIP_FLOP:
        flip_flop_ = false;
        return;
    case MASTER_CLEAR:
        for (Channel& c : ch_)
            c.masked = true;
        flip_flop_ = false;
        status_ = 0;
        return;
    case CLEAR_MASKS:
        for (Channel& c : ch_)
            c.masked = false;
        return;
    case WRITE_MASKS:
        for (int c = 0; c < 4; ++c)
            ch_[static_cast<std::size_t>(c)].masked = (value >> c) & 1;
        return;
    default:
        break;
    }
    for (int c = 0; c < 4; ++c) {
        if (port == page_port(c))
            ch_[static_cast<std::size_t>(c)].page = value;
    }
}

bool Dma8237::to_memory(int c) const
{
    return (ch_[static_cast<std::size_t>(c & 3)].mode & MODE_TRANSFER_MASK) == MODE_WRITE;
}

bool Dma8237::cycle(int c, std::uint8_t* byte)
{
    Channel& ch = ch_[static_cast<std::size_t>(c & 3)];
    const std::uint32_t phys = (static_cast<std::uint32_t>(ch.page) << 16) | ch.address;
    std::uint8_t* cell = arena_->at(phys);
    // Fails before any register changes, so the channel stays active and the caller has to stop by
    // itself.
    if (!cell)
        return false;
    if (to_memory(c))
        *cell = *byte;
    else
        *byte = *cell;
    ++cycles_;
    // The address wraps inside its page: the page register does not count.
    ch.address = static_cast<std::uint16_t>(ch.address + ((ch.mode & MODE_DECREMENT) ? -1 : 1));
    // The test sees the count before the decrement, so a count of N moves N + 1 bytes: programmed
    // with 2, the third cycle finds 0 and sets the terminal-count bit.
    if (ch.count-- == 0) {
        status_ |= tc_bit(c);
        if (ch.mode & MODE_AUTOINIT) {
            ch.address = ch.base_address;
            ch.count = ch.base_count;
        } else {
            ch.masked = true;
        }
    }
    return true;
}

}  // namespace vrx::sim
