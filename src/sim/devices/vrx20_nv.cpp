/*
 * Keeps the NV RAM as a sparse map of its non-zero bytes and converts constants between raw bytes
 * and text. Reads and writes test for the DIP register first, then go through physical(), which
 * checks the window and folds the address into the fitted part. The text functions touch no
 * memory; they only agree with it on the raw value, right-aligned in 64 bits.
 */
#include "sim/devices/vrx20_nv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/devices/vrx20_parser.h"

namespace vrx::sim::vrx20 {

bool NvRam::physical(std::uint32_t addr, int size, std::uint32_t* phys) const
{
    // Added in 64 bits, so an address near the top of the 32-bit range cannot wrap round and pass
    // the window test.
    const std::uint64_t end = static_cast<std::uint64_t>(addr) + static_cast<std::uint64_t>(size);
    if (end > map_.nv_window || map_.nv_size == 0)
        return false;
    *phys = addr % map_.nv_size;
    return true;
}

NvRam::Access NvRam::read(std::uint32_t addr, int size, std::uint64_t* out) const
{
    // Only a two-byte access reaches the register; another size at this address is judged by the
    // NV window.
    if (addr == map_.dip_address && size == 2) {
        *out = map_.dip_value;
        return Access::ok;
    }
    std::uint32_t phys = 0;
    if (!physical(addr, size, &phys))
        return Access::no_memory;
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        // The wrap is applied to each byte, so a value that straddles the end of the part
        // continues at address 0.
        const auto it = bytes_.find((phys + static_cast<std::uint32_t>(i)) % map_.nv_size);
        v = (v << 8) | (it == bytes_.end() ? 0u : it->second);
    }
    *out = v;
    return Access::ok;
}

NvRam::Access NvRam::write(std::uint32_t addr, int size, std::uint64_t value)
{
    if (addr == map_.dip_address && size == 2)
        return Access::read_only;
    std::uint32_t phys = 0;
    if (!physical(addr, size, &phys))
        return Access::no_memory;
    // Runs from the last byte back, because the low byte of a big-endian value has the highest
    // address. Zeros are erased, which keeps bytes_ free of them.
    for (int i = size - 1; i >= 0; --i) {
        const auto b = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
        const std::uint32_t a = (phys + static_cast<std::uint32_t>(i)) % map_.nv_size;
        if (b)
            bytes_[a] = b;
        else
            bytes_.erase(a);
    }
    return Access::ok;
}

void NvRam::set_bytes(std::map<std::uint32_t, std::uint8_t> b)
{
    bytes_.clear();
    for (const auto& [a, v] : b) {
        if (a < map_.nv_size && v)
            bytes_[a] = v;
    }
}

std::string constant_text(int size, std::uint64_t raw)
{
    if (size == 8) {
        double d = 0;
        std::memcpy(&d, &raw, sizeof d);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.10G", d);
        return buf;
    }
    if (size == 4)
        return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)));
    if (size == 2)
        return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(raw)));
    return std::to_string(static_cast<std::int8_t>(static_cast<std::uint8_t>(raw)));
}

int constant_value(int size, std::string_view text, std::uint64_t* raw)
{
    double d = 0;
    if (!parse_number(text, &d))
        return 224;
    if (size == 8) {
        std::memcpy(raw, &d, sizeof d);
        return 0;
    }
    // The low limit is the signed one and the high limit the unsigned one, so a word takes both
    // 65535 and -1. Both are stored as 0xFFFF, and constant_text reads both back as -1.
    const double low = size == 4 ? -2147483648.0 : size == 2 ? -32768.0 : -128.0;
    const double high = size == 4 ? 4294967295.0 : size == 2 ? 65535.0 : 255.0;
    if (d < low || d > high)
        return 222;
    const std::uint64_t mask = size == 4 ? 0xFFFFFFFFull : size == 2 ? 0xFFFFull : 0xFFull;
    *raw = static_cast<std::uint64_t>(std::llround(d)) & mask;
    return 0;
}

}  // namespace vrx::sim::vrx20
