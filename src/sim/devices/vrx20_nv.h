// The memory of the simulated VRX20 as the station reaches it through
// ADDRESS/WORD and the constant commands: battery-backed NV RAM, bytes with
// words and longs big-endian, in a window where addresses beyond the part
// fitted wrap round (a smaller part mirrors its lower half), and the
// read-only DIP-switch register. Nothing else answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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

// How a constant of `size` bytes (1 BYTE, 2 WORD, 4 LONG, 8 FLOAT) reads
// back: a signed integer, or "%.10G" of the double.
std::string constant_text(int size, std::uint64_t raw);
// The bytes of a constant's value text: 0, or the error event when it is no
// number (224) or does not fit (222). Words and longs take their unsigned
// range too.
int constant_value(int size, std::string_view text, std::uint64_t* raw);

}  // namespace vrx::sim::vrx20
