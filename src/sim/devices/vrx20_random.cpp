/*
 * Builds every draw on one 64-bit state that next() advances by a fixed step and scrambles. The
 * other draws consume next() in call order, so adding or reordering calls on a stream changes its
 * later values.
 */
#include "sim/devices/vrx20_random.h"

#include <cmath>

namespace vrx::sim::vrx20 {
namespace {

constexpr double TWO_PI = 6.283185307179586476925;

std::uint64_t splitmix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t Stream::mix(std::uint64_t a, std::uint64_t b)
{
    // The odd multiplier keeps the offset added to a from being zero, and swapping a and b gives
    // another result.
    return splitmix(a + 0x9E3779B97F4A7C15ull * (splitmix(b) | 1u));
}

std::uint64_t Stream::hash(std::string_view text)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::uint64_t Stream::next()
{
    state_ += 0x9E3779B97F4A7C15ull;
    return splitmix(state_);
}

// The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53.
double Stream::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

double Stream::either_sign(double low, double high)
{
    const double m = uniform(low, high);
    return (next() & 1u) ? m : -m;
}

double Stream::gaussian()
{
    // Every second call returns the stored sine half and leaves state_ untouched.
    if (spare_ready_) {
        spare_ready_ = false;
        return spare_;
    }
    // Box-Muller; 1 - u keeps the logarithm finite.
    const double r = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    const double theta = TWO_PI * uniform();
    spare_ = r * std::sin(theta);
    spare_ready_ = true;
    return r * std::cos(theta);
}

}  // namespace vrx::sim::vrx20
