/*
 * Turns a board's setting text into a checked configuration and into the eight port numbers of its
 * registers. The text comes from the environment, is split at blanks, and each field present
 * replaces a default. All eight ports are tested before the configuration is handed out, so
 * computing them again for an accepted one needs no check. Separately, one process-wide pointer
 * holds the DMA memory in use, null until it is set.
 */
#include "dut/gpib/gpib_board.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrx {
namespace {

DmaMemory* current_dma_memory = nullptr;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits at blanks and newlines; at most `max` fields are kept.
int split_fields(const std::string& text, std::string* fields, int max)
{
    int n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end]))
            ++end;
        if (n < max)
            fields[n] = text.substr(i, end - i);
        ++n;
        i = end;
    }
    return n < max ? n : max;
}

// Ports 0x00-0x1F and 0x80-0x9F belong to the DMA controller and its page
// registers: a board there would answer the driver's DMA programming.
bool collides_with_dma(std::uint32_t port) { return port < 0x20 || (port >= 0x80 && port <= 0x9F); }

}  // namespace

std::string gpib_setting_name(int board) { return "GPIB" + std::to_string(board); }

// The match is exact and case-sensitive, so "pc2a" selects the PCII layout.
bool is_pciia(const GpibBoardConfig& cfg) { return cfg.type == "PC2A"; }

bool parse_gpib_setting(const char* value, GpibBoardConfig* out, std::string* why)
{
    // Filled locally and copied out only on success, so a refused setting leaves *out as it was.
    GpibBoardConfig cfg;
    why->clear();
    if (value) {
        // Text past 255 characters is cut off, not refused.
        const std::string text(value, strnlen(value, GPIB_SETTING_MAX));
        std::string f[4];
        const int n = split_fields(text, f, 4);
        long v = 0;
        if (n >= 1) {
            if (f[0].size() > GPIB_TYPE_MAX) {
                *why = "BOARD TYPE LONGER THAN 4 CHARACTERS";
                return false;
            }
            cfg.type = f[0];
        }
        if (n >= 2) {
            if (!parse_long(f[1], 10, 0, 3, &v)) {
                *why = "DMA CHANNEL NOT 0-3";
                return false;
            }
            cfg.dma = static_cast<std::int16_t>(v);
        }
        if (n >= 3) {
            if (!parse_long(f[2], 10, 0, 15, &v)) {
                *why = "IRQ NOT 0-15";
                return false;
            }
            cfg.irq = static_cast<std::int16_t>(v);
        }
        if (n >= 4) {
            if (!parse_long(f[3], 10, 0, 65535, &v)) {
                *why = "SWITCH SETTING NOT A NUMBER";
                return false;
            }
            cfg.switch_setting = static_cast<std::uint16_t>(v);
        }
    }
    const bool pciia = is_pciia(cfg);
    // Ports are computed in 32 bits so that one past the port space shows before it is narrowed.
    // PCIIA with switch 7 ends at 0xFEE1 and passes; switch 8 starts at 0x102E1 and is refused.
    // PCII with switch 0 gives ports 0-7, the DMA controller's, so a PCII setting that leaves the
    // switch out is refused too.
    for (int n = 0; n < 8; ++n) {
        const std::uint32_t port = register_port(pciia, cfg.switch_setting, n);
        if (port > 0xFFFF || collides_with_dma(port)) {
            *why = "SWITCH SETTING GIVES NO VALID PORTS";
            return false;
        }
    }
    *out = cfg;
    return true;
}

bool gpib_board_config(int board, GpibBoardConfig* out, std::string* why)
{
    if (board < 0 || board >= GPIB_BOARDS) {
        *why = "NO SUCH BOARD";
        return false;
    }
    // The name is exact and case-sensitive, as it was in the DOS environment.
    return parse_gpib_setting(std::getenv(gpib_setting_name(board).c_str()), out, why);
}

RegisterPorts board_register_ports(const GpibBoardConfig& cfg)
{
    RegisterPorts ports{};
    const bool pciia = is_pciia(cfg);
    for (int n = 0; n < 8; ++n)
        ports[n] = static_cast<std::uint16_t>(register_port(pciia, cfg.switch_setting, n));
    return ports;
}

DmaMemory* dma_memory() { return current_dma_memory; }

// The pointer is borrowed: nothing here frees it, so the object must outlive its use. Null turns
// DMA off, since use_dma tests for it.
void set_dma_memory(DmaMemory* memory) { current_dma_memory = memory; }

}  // namespace vrx
