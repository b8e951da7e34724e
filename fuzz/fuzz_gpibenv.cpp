// The GPIBn setting parser: any text gives the defaults, a configuration
// whose ports are valid, or a refusal with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dut/gpib/gpib_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vrx::GpibBoardConfig cfg;
    std::string why;
    if (vrx::parse_gpib_setting(text.c_str(), &cfg, &why)) {
        if (cfg.type.size() > vrx::GPIB_TYPE_MAX || cfg.dma < 0 || cfg.dma > 3)
            std::abort();
        for (std::uint16_t port : vrx::board_register_ports(cfg)) {
            if (port < 0x20)
                std::abort();
        }
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
