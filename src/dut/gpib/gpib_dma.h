// The driver's DMA: 8237 transfers between the chip and a buffer, split so
// that none crosses a 64 KB page, and the channel masked however they end.
#pragma once

#include <cstdint>

#include "dut/gpib/gpib_chip.h"

namespace vrx::gpib {

// Whether the board's transfers go by DMA (a channel set, and DMA memory).
bool use_dma(const Board& b);
// Moves n bytes by DMA; *end_seen tells a read that stopped at END. The
// bytes moved, or -1 when the buffer cannot be given to the 8237.
int dma_move(Board& b, std::uint8_t* data, int n, bool to_memory, bool* end_seen);

}  // namespace vrx::gpib
