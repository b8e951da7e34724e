// The register level of the GPIB driver, shared by its phases and its DMA:
// the state of each board, the chip's registers through the port-I/O seam,
// the ISR1 latch, and the phase timer on the DOS time of day.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dut/gpib/gpib.h"
#include "dut/gpib/upd7210.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "platform/wait.h"

namespace vrx::gpib {

constexpr std::int32_t DAY_MS = 86400000;

struct Board {
    GpibBoardConfig cfg;
    std::int16_t dma = -1;
    RegisterPorts ports{};
    std::uint8_t own_address = GPIB_OWN_ADDRESS;
    std::uint16_t status = 0;
    std::uint8_t isr1_latch = 0;
    bool holdoff_pending = false;
    bool input_unsettled = false;  // a read was cut short: its talker's byte may sit in DIR
    bool configured = false;  // ports valid: the setting was accepted
    std::string problem;
};

// Boards 0-2.
std::array<Board, GPIB_BOARDS>& boards();

PortIo& io();
inline std::uint8_t rd(Board& b, upd7210::ReadReg r) { return io().in(b.ports[r]); }
inline void wr(Board& b, upd7210::WriteReg r, std::uint8_t v) { io().out(b.ports[r], v); }
inline void aux(Board& b, std::uint8_t cmd) { wr(b, upd7210::AUXMR, cmd); }

// ISR1 is read-to-clear: every read is kept in the latch.
inline void read_isr1(Board& b) { b.isr1_latch |= rd(b, upd7210::ISR1); }
// Returns those of `bits` that are in the latch and removes them from it.
std::uint8_t take_latched(Board& b, std::uint8_t bits);

// The phase timer: DOS time of day in milliseconds at hundredths.
std::int32_t time_of_day_ms();
void start_timer();
bool timed_out();

// Polls until `got()` or the phase's time runs out; a break poll point on
// every pass. Returns false when the time ran out.
template <class Got>
bool wait_phase(Got&& got)
{
    bool expired = false;
    // On the virtual clock a pass may skip a little time: limits then pass
    // in fewer passes. On real hardware the chip answers within
    // microseconds, so every pass polls at once.
    const Micros step = station_clock().is_virtual() ? 50 : 0;
    // A limit of a day or more is never exceeded by the time of day, which
    // wraps at midnight: giving up after a day is a timeout too.
    const bool ended = poll_until(
        [&] {
            if (got())
                return true;
            expired = timed_out();
            return expired;
        },
        static_cast<Micros>(DAY_MS) * 1000, step);
    return ended && !expired;
}

// Waits for any of `bits` in ISR1 and takes them from the latch; 0 when the
// time ran out first.
std::uint8_t wait_isr1(Board& b, std::uint8_t bits);
// A settling time measured on the clock (a loop count means nothing on a
// modern processor).
void settle(Micros us);

}  // namespace vrx::gpib
