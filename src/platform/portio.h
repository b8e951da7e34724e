// 8-bit processor port I/O: the only way the GPIB board driver reaches its
// hardware. A real station uses the host's ports; the simulated station plugs
// its emulated board in here.
#pragma once

#include <cstdint>
#include <memory>

namespace vrx {

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;
    // Whether ISA DMA can be programmed through this backend. User space on
    // a real host cannot give the 8237 a physical buffer address.
    virtual bool dma_capable() const = 0;
};

// The host's ports through ioperm (x86 Linux, needs root). open() asks for
// access to [first, first + count) and returns -1 after record_error when
// it is refused or the host has no port I/O.
class HostPortIo final : public PortIo {
public:
    [[nodiscard]] int open(std::uint16_t first, unsigned count);
    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    bool dma_capable() const override { return false; }
};

// The backend in use (null until a station sets one).
PortIo* port_io();
void set_port_io(PortIo* io);

}  // namespace vrx
