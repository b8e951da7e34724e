// The GPIB board driver: a NEC uPD7210 on a National Instruments PCII or
// PCIIA board, programmed at register level through the port-I/O seam, with
// the 8237 for DMA and no interrupts. Every wait polls a register against
// gpib_timeout_ms on the station clock and is a break poll point.
//
// Handles are 16-bit. Device handle (>= 0): low byte = board * 100 + primary
// address, high byte = 0 or 0x60 + secondary address. Board handle: -1, -2,
// -3 for boards 0, 1, 2.
#pragma once

#include <cstdint>
#include <string>

#include "dut/gpib/gpib_board.h"

namespace vrx {

// Status word bits.
constexpr std::uint16_t GPIB_ERR = 0x8000;   // the last operation failed
constexpr std::uint16_t GPIB_TIMO = 0x4000;  // a phase ran out of time (with ERR)
constexpr std::uint16_t GPIB_ENOL = 0x2000;  // no listener / bus error (with ERR)
constexpr std::uint16_t GPIB_EPAD = 0x1000;  // invalid primary address (with ERR)
constexpr std::uint16_t GPIB_ESAD = 0x0800;  // invalid secondary address (with ERR)
constexpr std::uint16_t GPIB_ENEB = 0x0400;  // board not responding (with ERR)
constexpr std::uint16_t GPIB_NEND = 0x0002;  // a read began and has not ended with END
constexpr std::uint16_t GPIB_SRQ = 0x0001;   // SRQ asserted on the bus

constexpr std::uint16_t GPIB_TIMEOUT_STATUS = GPIB_ERR | GPIB_TIMO;          // 0xC000
constexpr std::uint16_t GPIB_NO_LISTENER_STATUS = GPIB_ERR | GPIB_ENOL;      // 0xA000
constexpr std::uint16_t GPIB_BAD_ADDRESS_STATUS = GPIB_ERR | GPIB_EPAD;      // 0x9000
constexpr std::uint16_t GPIB_BAD_SECONDARY_STATUS = GPIB_ERR | GPIB_ESAD;    // 0x8800
constexpr std::uint16_t GPIB_NOT_RESPONDING_STATUS = GPIB_ERR | GPIB_ENEB;  // 0x8400

constexpr std::uint8_t GPIB_OWN_ADDRESS = 30;

// Shared by all boards.
extern std::int32_t gpib_timeout_ms;  // time limit of each phase; initially 30000
extern std::uint16_t gpib_count;      // bytes moved by the last command or data phase

// Counts run 0-65535; a larger one, or a handle that is no device, is
// refused with -1 and nothing on the bus.
[[nodiscard]] int gpib_write(std::int16_t device, const void* data, int count);
// A count below 1 reads nothing and returns 0.
[[nodiscard]] int gpib_read(std::int16_t device, void* buffer, int count);
// The last character written (non-zero), or 0 on failure or an empty text.
[[nodiscard]] int gpib_write_string(const char* text, std::int16_t device);
// `buffer` holds count + 1 bytes. The buffer, NUL-terminated, or null after
// a failure (the buffer then holds the empty string).
[[nodiscard]] char* gpib_read_string(char* buffer, int count, std::int16_t device);
[[nodiscard]] int gpib_command(std::int16_t board, const void* bytes, int count);

// These return the status word (negative when GPIB_ERR is set).
std::int16_t gpib_clear(std::int16_t handle);
// *out gets the poll byte 0-255, or -1 when the poll read failed.
std::int16_t gpib_serial_poll(std::int16_t device, int* out);
std::int16_t gpib_reset(std::int16_t handle);
std::int16_t gpib_offline(std::int16_t board);
std::int16_t gpib_local(std::int16_t handle);
std::int16_t gpib_remote_lockout(std::int16_t handle);
std::int16_t gpib_trigger(std::int16_t handle);
// Bit 0 = SRQ asserted; the stored status word is zeroed afterwards.
std::int16_t gpib_srq(std::int16_t board);
void gpib_set_timeout(std::int32_t ms);

// A time limit in force for a scope: the limit set before comes back when it
// ends, however it ends (a break included), so nobody's limit is lost.
class BusTimeLimit {
public:
    explicit BusTimeLimit(std::int32_t ms) : previous_(gpib_timeout_ms) { gpib_set_timeout(ms); }
    ~BusTimeLimit() { gpib_set_timeout(previous_); }
    BusTimeLimit(const BusTimeLimit&) = delete;
    BusTimeLimit& operator=(const BusTimeLimit&) = delete;

private:
    std::int32_t previous_;
};

// ---- for tools and tests --------------------------------------------------

// The stored status word of board 0-2.
std::uint16_t gpib_status(int board);
// The board's DMA setting as the driver holds it (-1 not initialised).
std::int16_t gpib_dma_setting(int board);
// The register ports the driver computed for the board at its last
// initialisation.
RegisterPorts gpib_ports(int board);
// Why the board's last initialisation refused it (bad setting, no port
// access), or "" when it did not.
std::string gpib_board_problem(int board);
// Two boards whose settings put registers on the same port are one chip:
// the higher-numbered one is never driven. The first such pair among the
// station's boards (0, 1, and 2 when GPIB2 is set) in words ("GPIB1 AND
// GPIB0 SHARE PORT 0x2E1: BOARD 1 IS NOT USED"), or "".
std::string gpib_board_clash();
// A one-time remark for the operator (DMA not available on this host), or ""
// once taken.
std::string gpib_take_notice();
// The status word in words: "ERR TIMO ENOL ..." ("" for none).
std::string gpib_status_words(std::uint16_t status);
// Forgets every board's state, as at program start.
void gpib_forget_boards();

}  // namespace vrx
