// Deterministic random numbers for the simulated VRX20: a stream is made
// from a seed and the names of what it is for (the unit, a channel, an
// acquisition's time), so the same station description and seed give the
// same hidden errors and the same noise on every run, and a quantity added
// later draws from its own stream without moving the others.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrx::sim::vrx20 {

class Stream {
public:
    explicit Stream(std::uint64_t seed) : state_(seed) {}
    Stream(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0)
        : state_(mix(mix(mix(seed, a), b), c))
    {
    }

    // Combines two values into one well-spread value.
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b);
    // A text as a number (FNV-1a), for names such as serial numbers.
    static std::uint64_t hash(std::string_view text);

    std::uint64_t next();
    // In [0, 1).
    double uniform();
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // A magnitude in [low, high] with either sign.
    double either_sign(double low, double high);
    // Standard normal.
    double gaussian();

private:
    std::uint64_t state_;
    bool spare_ready_ = false;
    double spare_ = 0.0;
};

}  // namespace vrx::sim::vrx20
