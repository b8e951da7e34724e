// A GPIB board's configuration (the GPIB0/GPIB1/GPIB2 settings) and where
// its registers sit. Pure functions: the driver and the emulated board both
// place a board with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrx {

constexpr int GPIB_BOARDS = 3;
constexpr std::size_t GPIB_TYPE_MAX = 4;
constexpr std::size_t GPIB_SETTING_MAX = 255;

struct GpibBoardConfig {
    std::string type = "PC2A";  // "PC2A": PCIIA layout; anything else PCII
    std::int16_t dma = 1;       // 1-3 DMA channel, 0 programmed I/O only
    std::int16_t irq = 7;       // kept, never used: the driver polls
    std::uint16_t switch_setting = 0;
};

using RegisterPorts = std::array<std::uint16_t, 8>;

// The setting's name for a board: "GPIB0".."GPIB2".
std::string gpib_setting_name(int board);

// Parses a setting value "TYPE DMA IRQ SWITCH" (blanks or newlines between
// the fields, numbers in decimal). A null value gives the defaults; missing
// trailing fields keep their defaults. A type longer than four characters,
// a field that is not a number, a DMA setting outside 0-3, or a switch
// setting that would put the registers on the DMA controller's ports or past
// the port space is refused: returns false and says why in *why.
bool parse_gpib_setting(const char* value, GpibBoardConfig* out, std::string* why);

// Reads the board's setting from the environment and parses it.
bool gpib_board_config(int board, GpibBoardConfig* out, std::string* why);

bool is_pciia(const GpibBoardConfig& cfg);

// Register n's port. PCII: switch * 8 + n. PCIIA: 0x2E1 + n * 0x400 +
// switch * 0x2000. Only meaningful for a configuration the parser accepted.
constexpr std::uint32_t register_port(bool pciia, std::uint32_t switch_setting, int n)
{
    return pciia ? 0x2E1u + static_cast<std::uint32_t>(n) * 0x400u + switch_setting * 0x2000u
                 : switch_setting * 8u + static_cast<std::uint32_t>(n);
}
RegisterPorts board_register_ports(const GpibBoardConfig& cfg);

static_assert(register_port(false, 87, 0) == 0x2B8 && register_port(false, 87, 7) == 0x2BF);
static_assert(register_port(true, 0, 0) == 0x2E1 && register_port(true, 0, 1) == 0x6E1 &&
              register_port(true, 0, 7) == 0x1EE1);

// Physical memory for DMA. A real host has none we can reach (user space
// cannot hand the 8237 a physical address); the simulated station provides
// an arena the emulated 8237 reads and writes.
class DmaMemory {
public:
    virtual ~DmaMemory() = default;
    // The physical address of [p, p + n) when all of it lies in DMA memory.
    virtual bool phys_addr(const void* p, std::size_t n, std::uint32_t* out) = 0;
    // A buffer of at least n bytes inside DMA memory, for data that does not
    // lie there already; null when there is none that large.
    virtual std::uint8_t* bounce(std::size_t n) = 0;
};

DmaMemory* dma_memory();
void set_dma_memory(DmaMemory* memory);

}  // namespace vrx
