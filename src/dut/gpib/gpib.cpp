/*
 * Drives the talker, listener and controller sides of up to GPIB_BOARDS IEEE 488 boards by polling
 * their chips. A device call decodes its handle, sends addressing bytes in a command phase with
 * ATN true, then moves data in a write or read phase after ATN is released. Each board's status
 * word gathers the outcome, and a set bit 15 makes a phase return -1. A board whose dma is -1 is
 * not ready, and the next phase resets it first. The phases share gpib_count and the loaded
 * options, so addressing must come before data.
 */
#include "dut/gpib/gpib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/trace.h"
#include "dut/gpib/gpib_chip.h"
#include "dut/gpib/gpib_dma.h"
#include "dut/gpib/upd7210.h"
#include "platform/brk.h"
#include "platform/clock.h"

namespace vrx {

// Phases start the timer once, before their first byte, so the limit covers a whole phase and not
// each byte. A broken serial poll lowers this value for a moment and puts it back.
std::int32_t gpib_timeout_ms = 30000;
std::uint16_t gpib_count = 0;

namespace {

using namespace upd7210;
using namespace gpib;
namespace bus = ieee488;

// IEEE 488.1 asks for IFC true at least 100 us; the same settling time is
// given before REN goes true.
constexpr Micros IFC_PULSE_US = 150;
constexpr Micros SETTLE_US = 150;
// The largest count that still fits the 16-bit gpib_count.
constexpr int MAX_TRANSFER = 65535;
constexpr std::int32_t BROKEN_POLL_LIMIT_MS = 100;
constexpr std::uint16_t ERROR_BYTE = 0xFF00;     // status bits 8-15

// Per-device options (every entry holds the same values).
constexpr std::uint8_t OPT_NO_EOI = 0x01;
constexpr std::uint8_t OPT_NO_TERMINATOR = 0x02;
// With this flag the chip also ends a read on the read_eos byte; without it only END stops a read
// before its count is reached.
constexpr std::uint8_t OPT_READ_EOS = 0x04;
// A marker in the terminator field, not a byte to send: write_phase turns it into a carriage
// return followed by a line feed.
constexpr std::uint8_t TERMINATOR_CRLF = 'N';

// With these defaults a write appends a line feed sent with EOI, and a read does not look for an
// end byte.
struct DeviceOptions {
    std::uint8_t flags = 0;
    std::uint8_t read_eos = 0;
    std::uint8_t terminator = '\n';
};
constexpr int OPTION_ADDRESSES = 31;
const std::array<DeviceOptions, GPIB_BOARDS * OPTION_ADDRESSES> option_table{};

// The options of the device addressed last. The data phases read them from here and take no device
// argument, so load_options must run before a phase starts.
DeviceOptions loaded;
std::string notice;
// Keeps the notice to one for all boards, since init_board runs again at every recovery reset.
bool dma_notice_given = false;

// ---- handles ----------------------------------------------------------------

struct Target {
    int board = 0;
    int address = 0;
    std::uint8_t sad = 0;
};

// Board handles -1..-3; anything else negative is no board at all.
bool board_of_handle(std::int16_t handle, int* board)
{
    // Handle -1 is board 0 and -2 is board 1, hence the negation and the minus one.
    if (handle >= -GPIB_BOARDS && handle <= -1) {
        *board = -handle - 1;
        return true;
    }
    return false;
}

// A device handle: non-negative, so the high byte is 0x00-0x7F.
bool device_of_handle(std::int16_t handle, Target* t)
{
    if (handle < 0)
        return false;
    // The low byte is board * 100 + primary address and the high byte is the secondary address
    // code, 0 for none. Handle 0x6069 has the low byte 105, so it means board 1, address 5,
    // secondary code 0x60. The address can come out as high as 99 here; check_address rejects what
    // the bus can't carry.
    const unsigned low = static_cast<unsigned>(handle) & 0xFF;
    t->board = static_cast<int>(low / 100);
    t->address = static_cast<int>(low % 100);
    t->sad = static_cast<std::uint8_t>((static_cast<unsigned>(handle) >> 8) & 0xFF);
    return t->board < GPIB_BOARDS;
}

// ---- board initialisation and status -----------------------------------------

void load_options(int board, int address)
{
    // An address outside 0-30 takes the entry of the board's own address, so the index stays
    // inside this board's 31 entries. Board 1, address 5 gives 1 * 31 + 5 = 36.
    if (address < 0 || address >= OPTION_ADDRESSES)
        address = GPIB_OWN_ADDRESS;
    loaded = option_table[static_cast<std::size_t>(board * OPTION_ADDRESSES + address)];
}

// The first board below `bd` whose setting puts a register on one of
// `ports`, or -1; *port is the port they share.
int lower_board_sharing(int bd, const RegisterPorts& ports, std::uint16_t* port)
{
    // Only lower boards are searched, so of two boards that clash the lower one keeps the ports
    // and the higher one gives way. A lower board whose setting can't be read claims nothing.
    for (int m = 0; m < bd; ++m) {
        GpibBoardConfig other;
        std::string why;
        if (!gpib_board_config(m, &other, &why))
            continue;
        for (std::uint16_t a : board_register_ports(other)) {
            if (std::find(ports.begin(), ports.end(), a) != ports.end()) {
                *port = a;
                return m;
            }
        }
    }
    return -1;
}

std::string clash_text(int bd, int other, std::uint16_t port)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s AND %s SHARE PORT 0x%X: BOARD %d IS NOT USED",
                  gpib_setting_name(bd).c_str(), gpib_setting_name(other).c_str(), port, bd);
    return text;
}

// Asks the host for access to each register port. Any other kind of port I/O has nothing to claim
// and passes at once. On failure the reason is left in b.problem for the caller to keep.
bool claim_ports(Board& b)
{
    HostPortIo* h = dynamic_cast<HostPortIo*>(&io());
    if (!h)
        return true;
    for (std::uint16_t port : b.ports) {
        if (h->open(port, 1) < 0) {
            char text[80];
            std::snprintf(text, sizeof text, "NO ACCESS TO PORT 0x%X (RUN AS ROOT ON AN X86 HOST)", port);
            b.problem = text;
            return false;
        }
    }
    return true;
}

// Brings the records and the chip of one board to a known state. The setting, the port clash and
// the port access are checked in that order before the first register access, and a failure at any
// of them leaves dma at -1 with a reason in problem. With `online` false the chip is set up but
// never released from its reset state, and dma stays -1, so the next phase does a full reset.
void init_board(int bd, bool online)
{
    Board& b = boards()[bd];
    b.problem.clear();
    std::string why;
    if (!gpib_board_config(bd, &b.cfg, &why)) {
        b.configured = false;
        b.problem = gpib_setting_name(bd) + ": " + why;
        b.status = GPIB_NOT_RESPONDING_STATUS;
        b.dma = -1;
        return;
    }
    b.ports = board_register_ports(b.cfg);
    // Two settings that name one chip (an empty GPIB1 takes the defaults,
    // which may be board 0's): driving it as a second board would reset and
    // address the first board's bus.
    std::uint16_t shared = 0;
    const int other = lower_board_sharing(bd, b.ports, &shared);
    if (other >= 0) {
        b.configured = false;
        b.problem = clash_text(bd, other, shared);
        b.status = GPIB_NOT_RESPONDING_STATUS;
        b.dma = -1;
        return;
    }
    b.configured = true;
    if (!claim_ports(b)) {
        b.configured = false;
        b.status = GPIB_NOT_RESPONDING_STATUS;
        b.dma = -1;
        return;
    }
    // From here dma tells how bytes move: above 0 is a DMA channel, 0 is programmed I/O and -1 is
    // not ready. A host without DMA falls back to 0, which still counts as ready.
    b.dma = b.cfg.dma;
    if (b.dma > 0 && (!io().dma_capable() || !dma_memory())) {
        b.dma = 0;
        if (!dma_notice_given) {
            dma_notice_given = true;
            notice = "GPIB: NO DMA ON THIS HOST, TRANSFERS USE PROGRAMMED I/O";
            trace_gpib(notice.c_str());
        }
    }

    // The chip stays idle on the bus from this reset until AUX_PON below, so the registers can be
    // set without disturbing it. The reads that follow clear interrupt bits left from earlier, as
    // these registers clear when read.
    aux(b, AUX_CRST);
    (void)rd(b, CPTR);
    (void)rd(b, ISR1);
    (void)rd(b, ISR2);
    b.status = 0;
    b.holdoff_pending = false;
    b.input_unsettled = false;
    b.isr1_latch = 0;

    // No interrupt is enabled; the wait loops poll the status registers instead.
    wr(b, IMR1, 0);
    wr(b, IMR2, 0);
    wr(b, SPMR, 0);
    // Both writes go to the same register. The first sets the chip's own address, and the second,
    // with ADR_ARS, selects the other address and turns off its talker and listener.
    wr(b, ADR, static_cast<std::uint8_t>(b.own_address & ADR_ADDRESS_MASK));
    wr(b, ADR, ADR_ARS | ADR_DT | ADR_DL);
    wr(b, ADMR, ADMR_MODE1_TRM);
    wr(b, EOSR, '\n');
    aux(b, AUX_CIFC);
    aux(b, AUX_ICR_8MHZ);
    aux(b, AUX_PPR_UNCONFIGURED);
    aux(b, AUX_AUXRA);
    aux(b, AUX_AUXRB);
    aux(b, AUX_AUXRE);

    // Reading back the expected address status is the test that a chip is there at all. A mismatch
    // keeps configured true but sets dma to -1, so later operations try again.
    if (rd(b, ADSR) != ADSR_AFTER_RESET) {
        b.status |= GPIB_NOT_RESPONDING_STATUS;
        b.dma = -1;
        if (b.problem.empty())
            b.problem = "BOARD " + std::to_string(bd) + " DOES NOT RESPOND";
    }
    // PON ends the reset state and lets the chip take part in the bus, so it must follow all the
    // register setup.
    if (online)
        aux(b, AUX_PON);
    else
        b.dma = -1;
    gpib_count = 0;
    load_options(bd, b.own_address);
}

// Samples SRQ as the chip does (see the emulated board for why each branch
// reads the way it does) and puts it in status bit 0.
std::uint16_t refresh(Board& b)
{
    if (!b.configured)
        return b.status;
    (void)rd(b, ISR2);
    const std::uint8_t adsr = rd(b, ADSR);
    bool srq;
    // The two branches read SRQI in opposite senses: here a set bit means that SRQ is true, while
    // after the SPMR pulse a clear bit does. Each ends by restoring the register it changed.
    if ((adsr & (ADSR_NATN | ADSR_TA)) == ADSR_NATN) {
        wr(b, ADMR, ADMR_ADM0);
        wr(b, ADMR, ADMR_MODE1_TRM);
        srq = (rd(b, ISR2) & ISR2_SRQI) != 0;
    } else {
        wr(b, SPMR, SPMR_RSV);
        wr(b, SPMR, 0);
        srq = (rd(b, ISR2) & ISR2_SRQI) == 0;
    }
    // Only the SRQ bit is replaced. Error bits from the last phase stay, so callers can refresh
    // before they return the status.
    b.status = static_cast<std::uint16_t>((b.status & ~GPIB_SRQ) | (srq ? GPIB_SRQ : 0));
    return b.status;
}

// Status words are returned signed, so bit 15 shows as a negative number; the phases and
// ensure_ready test for failure that way.
std::int16_t as_word(std::uint16_t status) { return static_cast<std::int16_t>(status); }

// Initialises the board, sets REN and pulses IFC, which makes this board controller in charge and
// clears the interfaces of the devices. A board that could not be configured returns before any of
// this, with its ports untouched.
std::int16_t reset_board(int bd)
{
    Board& b = boards()[bd];
    init_board(bd, true);
    if (!b.configured)
        return as_word(b.status);
    {
        // A break must neither leave IFC asserted nor leave an online board
        // that never became controller in charge: no later operation would
        // reset it, and every command phase would time out.
        CriticalSection hold;
        settle(SETTLE_US);
        aux(b, AUX_SREN);
        aux(b, AUX_SIFC);
        settle(IFC_PULSE_US);
        aux(b, AUX_CIFC);
    }
    return as_word(refresh(b));
}

// Runs the recovery reset on a board not initialised; false when it failed.
bool ensure_ready(int bd)
{
    // Readiness is judged by dma alone, so a board taken offline also comes back through here,
    // with an IFC pulse on its bus.
    if (boards()[bd].dma != -1)
        return true;
    return reset_board(bd) >= 0;
}

// ---- command phase -----------------------------------------------------------

int command_phase(int bd, const std::uint8_t* bytes, int n)
{
    Board& b = boards()[bd];
    b.status &= static_cast<std::uint16_t>(~ERROR_BYTE);
    if (!ensure_ready(bd))
        return -1;
    aux(b, AUX_TCA);
    gpib_count = 0;
    start_timer();
    bool err = false, timo = false, srqi = false;
    for (int i = 0; i < n; ++i) {
        wr(b, CDOR, bytes[i]);
        ++gpib_count;
        // After an error or a timeout the remaining bytes are still written and counted, but no
        // longer waited for. The count alone therefore does not prove that they were accepted; the
        // status does.
        if (err || timo)
            continue;
        bool done = false;
        const bool in_time = wait_phase([&] {
            // Reading ISR2 clears it, so SRQI and CO must both be taken from this one value. A
            // second read could lose either of them.
            const std::uint8_t isr2 = rd(b, ISR2);
            if (isr2 & ISR2_SRQI)
                srqi = true;
            // ISR1 clears on reading too, so its bits are collected in the board's latch and taken
            // from there one kind at a time.
            read_isr1(b);
            if (take_latched(b, ISR1_ERR)) {
                err = true;
                return true;
            }
            done = (isr2 & ISR2_CO) != 0;
            return done;
        });
        if (!in_time)
            timo = true;
    }
    if (srqi)
        b.status |= GPIB_SRQ;
    if (timo)
        b.status |= GPIB_TIMEOUT_STATUS;
    if (err)
        b.status |= GPIB_NO_LISTENER_STATUS;
    return as_word(b.status) < 0 ? -1 : gpib_count;
}

int command_bytes(int bd, std::initializer_list<std::uint8_t> bytes)
{
    return command_phase(bd, bytes.begin(), static_cast<int>(bytes.size()));
}

// ---- addressing --------------------------------------------------------------

bool check_address(const Target& t, std::uint8_t group_base)
{
    Board& b = boards()[t.board];
    const int code = group_base + t.address;
    if (code < group_base || code > group_base + 29) {
        b.status |= GPIB_BAD_ADDRESS_STATUS;
        return false;
    }
    // 0x7F is no secondary address either: it is the code of address 31.
    if (t.sad != 0 && (t.sad < bus::SAD_BASE || t.sad > bus::SAD_LAST)) {
        b.status |= GPIB_BAD_SECONDARY_STATUS;
        return false;
    }
    return true;
}

// Makes this board the talker and the device the only listener. UNL comes before the new listen
// address because it would cancel it, and the secondary byte must directly follow the primary it
// belongs to. Device 5 is sent as 0x25.
int address_for_write(const Target& t)
{
    if (!check_address(t, bus::LAD_BASE))
        return -1;
    load_options(t.board, t.address);
    Board& b = boards()[t.board];
    const std::uint8_t mta = static_cast<std::uint8_t>(bus::TAD_BASE + b.own_address);
    const std::uint8_t lad = static_cast<std::uint8_t>(bus::LAD_BASE + t.address);
    if (t.sad)
        return command_bytes(t.board, {mta, bus::UNL, lad, t.sad});
    return command_bytes(t.board, {mta, bus::UNL, lad});
}

// The mirror of address_for_write: old listeners are dropped, this board listens and the device
// talks. Device 5 is sent as 0x45. A new talk address silences the previous talker, so no UNT is
// needed.
int address_for_read(const Target& t)
{
    if (!check_address(t, bus::TAD_BASE))
        return -1;
    load_options(t.board, t.address);
    Board& b = boards()[t.board];
    const std::uint8_t mla = static_cast<std::uint8_t>(bus::LAD_BASE + b.own_address);
    const std::uint8_t tad = static_cast<std::uint8_t>(bus::TAD_BASE + t.address);
    if (t.sad)
        return command_bytes(t.board, {bus::UNL, mla, tad, t.sad});
    return command_bytes(t.board, {bus::UNL, mla, tad});
}

// ---- data phases -------------------------------------------------------------

// Sends one byte by programmed I/O and waits; returns the ISR1 bits seen
// (DO or ERR), 0 when the time ran out.
std::uint8_t send_pio(Board& b, std::uint8_t byte)
{
    wr(b, CDOR, byte);
    return wait_isr1(b, ISR1_DO | ISR1_ERR);
}

// Sends n data bytes and, unless the options forbid it, a terminator. The board must already be
// addressed as talker. The count covers data only: with the default options "ABC" puts four bytes
// on the bus and returns 3.
int write_phase(int bd, const std::uint8_t* data, int n)
{
    Board& b = boards()[bd];
    if (!ensure_ready(bd))
        return -1;
    gpib_count = 0;
    // Releases ATN, so that what follows is taken as data and not as commands.
    aux(b, AUX_GTS);
    // An empty message sends nothing, not even the terminator, though the device has been
    // addressed and ATN is released.
    if (n == 0) {
        refresh(b);
        return 0;
    }
    start_timer();
    bool err = false, timo = false;
    const bool append = !(loaded.flags & OPT_NO_TERMINATOR);
    // All but the last data byte go out here, by DMA or one at a time. The last is kept back
    // because EOI has to be requested just before the final byte.
    if (n > 1) {
        if (use_dma(b)) {
            bool unused = false;
            const int moved = dma_move(b, const_cast<std::uint8_t*>(data), n - 1, false, &unused);
            if (moved < 0) {
                b.status |= GPIB_ERR;
                return -1;
            }
            gpib_count = static_cast<std::uint16_t>(moved);
            // The end of the DMA transfer means only that the chip was given the last byte; this
            // waits until the bus has taken it or no listener was there.
            const std::uint8_t got = wait_isr1(b, ISR1_DO | ISR1_ERR);
            if (got & ISR1_ERR)
                err = true;
            else if (!got)
                timo = true;
            if (timed_out())
                timo = true;
        } else {
            for (int i = 0; i < n - 1; ++i) {
                const std::uint8_t got = send_pio(b, data[i]);
                if (got & ISR1_ERR) {
                    b.status |= GPIB_NO_LISTENER_STATUS;
                    refresh(b);
                    return -1;
                }
                if (!got) {
                    timo = true;
                    break;
                }
                ++gpib_count;
            }
        }
    }
    // After a timeout alone the rest is held back, so a message cut short is not closed with EOI
    // as if it were whole.
    if (!timo || err) {
        std::uint8_t final_byte = data[n - 1];
        if (append) {
            // The last data byte, then the terminator as the final byte.
            std::uint8_t got = send_pio(b, data[n - 1]);
            if (got & ISR1_ERR)
                err = true;
            else if (!got)
                timo = true;
            else
                ++gpib_count;
            final_byte = loaded.terminator;
            if (loaded.terminator == TERMINATOR_CRLF) {
                got = send_pio(b, '\r');
                if (got & ISR1_ERR)
                    err = true;
                else if (!got)
                    timo = true;
                final_byte = '\n';
            }
        }
        // SEOI applies to the next byte written, so nothing may be sent between this and
        // final_byte.
        if (!(loaded.flags & OPT_NO_EOI))
            aux(b, AUX_SEOI);
        // When a terminator was added, the last data byte is already counted, so this byte adds to
        // the count only without one.
        const std::uint8_t got = send_pio(b, final_byte);
        if (got & ISR1_ERR)
            err = true;
        else if (!got)
            timo = true;
        else if (!append)
            ++gpib_count;
    }
    refresh(b);
    if (timo)
        b.status |= GPIB_TIMEOUT_STATUS;
    if (err)
        b.status |= GPIB_NO_LISTENER_STATUS;
    return as_word(b.status) < 0 ? -1 : gpib_count;
}

// The read steps on an addressed board (also the serial poll's byte).
int read_phase(int bd, std::uint8_t* buf, int n)
{
    Board& b = boards()[bd];
    if (!ensure_ready(bd))
        return -1;
    if (b.input_unsettled) {
        // The last read ended by a break or the time limit, and its talker
        // may have sent one more byte since. ATN still holds the bus, so
        // nothing else can arrive: drop it, or it would lead this reply.
        read_isr1(b);
        if (take_latched(b, ISR1_DI | ISR1_END) & ISR1_DI)
            (void)rd(b, DIR);
    }
    // Set before the first wait and cleared only at a normal end, so a break thrown out of a wait
    // leaves it set for the next read.
    b.input_unsettled = true;
    gpib_count = 0;
    aux(b, AUX_GTS);
    start_timer();
    // "No end seen" is assumed first and cleared only when END arrives. A reply that fills the
    // whole count without END therefore keeps the bit.
    b.status |= GPIB_NEND;
    wr(b, EOSR, loaded.read_eos);

    // The last read left the handshake held. Without this release the talker could not send its
    // next byte.
    if (b.holdoff_pending)
        aux(b, AUX_RHDF);
    // Whatever happens from here, the chip may be holding off the handshake.
    b.holdoff_pending = true;
    aux(b, (loaded.flags & OPT_READ_EOS) ? AUX_HOLDOFF_END_EOS : AUX_HOLDOFF_END);
    bool end_seen = false, timo = false;

    // DMA takes n - 1 bytes and leaves the last to the code below, which must change the holdoff
    // mode before it. With n at 1 the DMA count would be 0, so a single byte is read by programmed
    // I/O.
    if (use_dma(b) && n > 1) {
        const int moved = dma_move(b, buf, n - 1, true, &end_seen);
        if (moved < 0) {
            b.status |= GPIB_ERR;
            buf[0] = 0;
            return -1;
        }
        gpib_count = static_cast<std::uint16_t>(moved);
        // The end is already known from dma_move; a latched END left behind would end the next
        // read too early.
        if (end_seen)
            (void)take_latched(b, ISR1_END);
        if (!end_seen) {
            if (timed_out()) {
                timo = true;
            } else {
                const std::uint8_t got = wait_isr1(b, ISR1_DI);
                if (!got) {
                    timo = true;
                } else {
                    // The mode must change before DIR is read: reading it completes the byte, and
                    // the talker could otherwise send one more that nobody asked for.
                    aux(b, AUX_HOLDOFF_ALL);
                    buf[gpib_count] = rd(b, DIR);
                    ++gpib_count;
                    if (take_latched(b, ISR1_END))
                        end_seen = true;
                }
            }
        }
    } else {
        // Reads until END or until n bytes have come. The reply "12" and a line feed with EOI,
        // read with n = 10, stops at the third byte with gpib_count 3 and a zero in buf[3].
        for (int i = 0; i < n; ++i) {
            const std::uint8_t got = wait_isr1(b, ISR1_DI | ISR1_END);
            if (!(got & ISR1_DI)) {
                if (!got)
                    timo = true;
                break;
            }
            if (i == n - 1)
                aux(b, AUX_HOLDOFF_ALL);
            buf[i] = rd(b, DIR);
            ++gpib_count;
            if (got & ISR1_END) {
                end_seen = true;
                break;
            }
        }
    }
    if (end_seen)
        b.status &= static_cast<std::uint16_t>(~GPIB_NEND);
    refresh(b);
    // The closing zero is written only where there is room; a reply of exactly n bytes has none.
    if (gpib_count < n)
        buf[gpib_count] = 0;
    // A timeout returns -1, but the bytes read so far stay in buf and gpib_count tells how many.
    // input_unsettled stays set, so the next read discards a late byte.
    if (timo) {
        b.status |= GPIB_TIMEOUT_STATUS;
        return -1;
    }
    b.input_unsettled = false;
    return as_word(b.status) < 0 ? -1 : gpib_count;
}

}  // namespace

// ---- interface -----------------------------------------------------------------

int gpib_write(std::int16_t device, const void* data, int count)
{
    trace_gpib("gpib_write()");
    Target t;
    if (!device_of_handle(device, &t) || count < 0 || count > MAX_TRANSFER || (count > 0 && !data))
        return -1;
    if (address_for_write(t) < 0)
        return -1;
    return write_phase(t.board, static_cast<const std::uint8_t*>(data), count);
}

// Returns the number of bytes read, or -1 for a bad handle or argument, failed addressing or a
// failed read. The data is followed by a zero only when it is shorter than count.
int gpib_read(std::int16_t device, void* buffer, int count)
{
    trace_gpib("gpib_read()");
    Target t;
    if (!device_of_handle(device, &t) || count > MAX_TRANSFER || (count > 0 && !buffer))
        return -1;
    // Nothing to read: a DMA count of 0 - 1 would program a 64 KB transfer.
    if (count < 1)
        return 0;
    if (address_for_read(t) < 0)
        return -1;
    return read_phase(t.board, static_cast<std::uint8_t*>(buffer), count);
}

// Returns the last character of the text, not a length: "*IDN?" gives 63, the code of '?'. 0 means
// that the text was null, empty or too long, or was not sent in full.
int gpib_write_string(const char* text, std::int16_t device)
{
    trace_gpib("gpib_write_string()");
    if (!text)
        return 0;
    const std::size_t n = std::strlen(text);
    if (n == 0 || n > static_cast<std::size_t>(MAX_TRANSFER))
        return 0;
    if (gpib_write(device, text, static_cast<int>(n)) != static_cast<int>(n))
        return 0;
    return static_cast<unsigned char>(text[n - 1]);
}

// The closing zero goes after the data, so the buffer must hold count + 1 bytes: 256 for a count
// of 255. A failed read returns null and empties the buffer, which drops a partial reply.
char* gpib_read_string(char* buffer, int count, std::int16_t device)
{
    trace_gpib("gpib_read_string()");
    if (!buffer)
        return nullptr;
    const int n = gpib_read(device, buffer, count);
    if (n < 0) {
        buffer[0] = 0;
        return nullptr;
    }
    buffer[n] = 0;
    return buffer;
}

// Sends the caller's bytes as they are with ATN true. No device is addressed and no options are
// loaded, so the bytes must do any addressing themselves.
int gpib_command(std::int16_t board, const void* bytes, int count)
{
    trace_gpib("gpib_command()");
    int bd = 0;
    if (!board_of_handle(board, &bd) || count < 0 || count > MAX_TRANSFER || (count > 0 && !bytes))
        return -1;
    return command_phase(bd, static_cast<const std::uint8_t*>(bytes), count);
}

namespace {

// The shape of clear, local, trigger: a board-wide action, or the device
// addressed as a listener followed by one command byte.
std::int16_t addressed_command(std::int16_t handle, std::uint8_t device_byte)
{
    Target t;
    if (!device_of_handle(handle, &t))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    // The command byte is skipped when addressing fails: sending it would clear the error bits
    // that are to be returned, and it could reach no intended device.
    if (address_for_write(t) >= 0)
        (void)command_bytes(t.board, {device_byte});
    return as_word(refresh(boards()[t.board]));
}

// A serial poll cut by a break still ends with SPD and UNT: a device left
// in serial-poll mode would answer the next read with its status byte. The
// bytes go out whole, under a short limit, so a stuck bus does not hold
// the break back for a full phase limit.
void end_broken_poll(int bd)
{
    CriticalSection hold;
    const std::int32_t limit = gpib_timeout_ms;
    // A limit already shorter than this one is kept.
    if (gpib_timeout_ms > BROKEN_POLL_LIMIT_MS)
        gpib_timeout_ms = BROKEN_POLL_LIMIT_MS;
    (void)command_bytes(bd, {bus::SPD, bus::UNT});
    gpib_timeout_ms = limit;
}

}  // namespace

// A board handle clears every device on the bus with DCL; a device handle clears that device alone
// with SDC.
std::int16_t gpib_clear(std::int16_t handle)
{
    trace_gpib("gpib_clear()");
    int bd = 0;
    if (board_of_handle(handle, &bd)) {
        (void)command_bytes(bd, {bus::DCL});
        return as_word(refresh(boards()[bd]));
    }
    return addressed_command(handle, bus::SDC);
}

// Reads one status byte in serial-poll mode. *out is 0-255 on success and stays -1 otherwise, so
// the caller can tell a zero status byte from no answer.
std::int16_t gpib_serial_poll(std::int16_t device, int* out)
{
    trace_gpib("gpib_serial_poll()");
    if (out)
        *out = -1;
    Target t;
    if (!device_of_handle(device, &t))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    Board& b = boards()[t.board];
    // The poll addresses the device as a talker: an address beyond 29 would
    // send our own talk address, UNT or a secondary byte instead.
    if (!check_address(t, bus::TAD_BASE))
        return as_word(b.status);
    load_options(t.board, t.address);
    const std::uint8_t mla = static_cast<std::uint8_t>(bus::LAD_BASE + b.own_address);
    const std::uint8_t tad = static_cast<std::uint8_t>(bus::TAD_BASE + t.address);
    std::uint16_t after_command = 0, after_read = 0;
    try {
        const int sent = t.sad ? command_bytes(t.board, {bus::UNL, mla, bus::SPE, tad, t.sad})
                               : command_bytes(t.board, {bus::UNL, mla, bus::SPE, tad});
        // The closing SPD and UNT run through command_phase, which clears the error bits, so the
        // status is saved after each step and combined at the end.
        after_command = b.status;
        if (sent >= 0) {
            std::uint8_t byte = 0;
            const int n = read_phase(t.board, &byte, 1);
            after_read = b.status;
            if (n == 1 && out)
                *out = byte;
        }
    } catch (const BreakSignal&) {
        end_broken_poll(t.board);
        throw;
    }
    (void)command_bytes(t.board, {bus::SPD, bus::UNT});
    return as_word(static_cast<std::uint16_t>(after_command | after_read));
}

// A board handle resets the interface and the bus; a device handle sends the message *RST, which
// resets the device itself and needs a device that knows that command.
std::int16_t gpib_reset(std::int16_t handle)
{
    trace_gpib("gpib_reset()");
    int bd = 0;
    if (board_of_handle(handle, &bd))
        return reset_board(bd);
    Target t;
    if (!device_of_handle(handle, &t))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    (void)gpib_write(handle, "*RST", 4);
    return as_word(boards()[t.board].status);
}

std::int16_t gpib_offline(std::int16_t board)
{
    trace_gpib("gpib_offline()");
    int bd = 0;
    if (!board_of_handle(board, &bd))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    init_board(bd, false);
    return as_word(refresh(boards()[bd]));
}

// A board handle drops REN, which returns all devices on the bus to local control; a device handle
// sends GTL to that device only.
std::int16_t gpib_local(std::int16_t handle)
{
    trace_gpib("gpib_local()");
    int bd = 0;
    if (board_of_handle(handle, &bd)) {
        if (ensure_ready(bd))
            aux(boards()[bd], AUX_CREN);
        return as_word(refresh(boards()[bd]));
    }
    return addressed_command(handle, bus::GTL);
}

// For a board handle this only reports the status. For a device REN is made true first, because
// devices obey LLO only while REN is true.
std::int16_t gpib_remote_lockout(std::int16_t handle)
{
    trace_gpib("gpib_remote_lockout()");
    int bd = 0;
    if (board_of_handle(handle, &bd))
        return as_word(boards()[bd].status);
    Target t;
    if (!device_of_handle(handle, &t))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    if (ensure_ready(t.board)) {
        settle(SETTLE_US);
        aux(boards()[t.board], AUX_SREN);
    }
    return addressed_command(handle, bus::LLO);
}

// With a board handle GET goes out without addressing, so it triggers the devices that are already
// listeners, several at once if need be.
std::int16_t gpib_trigger(std::int16_t handle)
{
    trace_gpib("gpib_trigger()");
    int bd = 0;
    if (board_of_handle(handle, &bd)) {
        (void)command_bytes(bd, {bus::GET});
        return as_word(refresh(boards()[bd]));
    }
    return addressed_command(handle, bus::GET);
}

// Returns the status with a fresh SRQ bit and then clears it, so a second call does not repeat old
// errors. A board that is not ready is reset first; if that fails, the failure is returned and
// cleared the same way.
std::int16_t gpib_srq(std::int16_t board)
{
    trace_gpib("gpib_srq()");
    int bd = 0;
    if (!board_of_handle(board, &bd))
        return as_word(GPIB_BAD_ADDRESS_STATUS);
    Board& b = boards()[bd];
    if (b.dma == -1 && reset_board(bd) < 0) {
        const std::uint16_t st = b.status;
        b.status = 0;
        return as_word(st);
    }
    const std::uint16_t st = refresh(b);
    b.status = 0;
    return as_word(st);
}

void gpib_set_timeout(std::int32_t ms)
{
    trace_gpib("gpib_set_timeout()");
    gpib_timeout_ms = ms;
}

// The stored word, with no access to the chip; its SRQ bit is as old as the last operation.
std::uint16_t gpib_status(int board)
{
    return board >= 0 && board < GPIB_BOARDS ? boards()[board].status : 0;
}

// -1 stands both for a board that is not ready and for a board number out of range.
std::int16_t gpib_dma_setting(int board)
{
    return board >= 0 && board < GPIB_BOARDS ? boards()[board].dma : -1;
}

RegisterPorts gpib_ports(int board)
{
    return board >= 0 && board < GPIB_BOARDS ? boards()[board].ports : RegisterPorts{};
}

std::string gpib_board_problem(int board)
{
    return board >= 0 && board < GPIB_BOARDS ? boards()[board].problem : std::string("NO SUCH BOARD");
}

// Compares settings only and touches no port, so it can run before any board is initialised.
// Returns the first clash, or an empty text.
std::string gpib_board_clash()
{
    for (int bd = 1; bd < GPIB_BOARDS; ++bd) {
        // Board 2 serves nothing of the station's unless it is set up.
        const char* setting = std::getenv(gpib_setting_name(bd).c_str());
        if (bd >= 2 && (!setting || !*setting))
            continue;
        GpibBoardConfig cfg;
        std::string why;
        if (!gpib_board_config(bd, &cfg, &why))
            continue;
        std::uint16_t shared = 0;
        const int other = lower_board_sharing(bd, board_register_ports(cfg), &shared);
        if (other >= 0)
            return clash_text(bd, other, shared);
    }
    return "";
}

// The swap hands the notice over and empties it, so each notice is returned once.
std::string gpib_take_notice()
{
    std::string n;
    n.swap(notice);
    return n;
}

// Names the set bits in table order, separated by spaces: GPIB_TIMO with GPIB_SRQ gives "TIMO
// SRQ". Bits not in the table are left out, and 0 gives an empty text.
std::string gpib_status_words(std::uint16_t status)
{
    struct Word {
        std::uint16_t bit;
        const char* name;
    };
    static constexpr Word words[] = {
        {GPIB_ERR, "ERR"},   {GPIB_TIMO, "TIMO"}, {GPIB_ENOL, "ENOL"}, {GPIB_EPAD, "EPAD"},
        {GPIB_ESAD, "ESAD"}, {GPIB_ENEB, "ENEB"}, {GPIB_NEND, "NEND"}, {GPIB_SRQ, "SRQ"},
    };
    std::string text;
    for (const Word& w : words) {
        if (status & w.bit) {
            if (!text.empty())
                text += ' ';
            text += w.name;
        }
    }
    return text;
}

// Puts the records kept here back to their starting values, including the 30-second limit, without
// sending any command to the chips.
void gpib_forget_boards()
{
    boards() = {};
    loaded = {};
    gpib_count = 0;
    gpib_timeout_ms = 30000;
    notice.clear();
    dma_notice_given = false;
}

}  // namespace vrx
