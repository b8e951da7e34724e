// The memory of the simulated VRX20 as the station reaches it through
// ADDRESS/WORD and the constant commands: battery-backed NV RAM, bytes with
// words and longs big-endian, in a window where addresses beyond the part
// fitted wrap round (a smaller part mirrors its lower half), and the
// read-only DIP-switch register. Nothing else answers.
#pragma once

#include <cstdint>
#include <map>

namespace vrx::sim::vrx20 {

struct MemoryMap {
    std::uint32_t nv_window = 0x80000;    // addresses 0 .. window-1 reach NV RAM
    std::uint32_t nv_size = 0x40000;      // the part fitted; the window wraps at this size
    std::uint32_t dip_address = 0x80000;  // the DIP-switch word
    std::uint16_t dip_value = 0x00F0;
};

class NvRam {
public:
    enum class Access { ok, no_memory, read_only };

    explicit NvRam(MemoryMap map = {}) : map_(map) {}

    // Reads or writes `size` bytes (1, 2, 4 or 8) at addr as one big-endian
    // value. Bytes never written read 0. A write to the DIP register is
    // read_only; an address outside the map is no_memory (nothing moves).
    Access read(std::uint32_t addr, int size, std::uint64_t* out) const;
    Access write(std::uint32_t addr, int size, std::uint64_t value);

    const MemoryMap& map() const { return map_; }
    // The bytes that are not 0, by physical address (what a state file keeps).
    const std::map<std::uint32_t, std::uint8_t>& bytes() const { return bytes_; }
    void set_bytes(std::map<std::uint32_t, std::uint8_t> b);

private:
    bool physical(std::uint32_t addr, int size, std::uint32_t* phys) const;

    MemoryMap map_;
    std::map<std::uint32_t, std::uint8_t> bytes_;
};

}  // namespace vrx::sim::vrx20
