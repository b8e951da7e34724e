/*
 * Turns a generator's settings into the signal it drives onto its terminal, with a small
 * repeatable amplitude error over frequency. The option functions fill a SineConfig, and
 * SineOutput takes it at construction. Each setter stores its value and calls drive(), which works
 * out the complete signal afresh, so the world follows the settings without a separate update
 * call.
 */
#include "sim/devices/sine_source.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double FLAT_UP_TO_DECADE = 6.0;  // 1 MHz
constexpr double FULL_FROM_DECADE = 8.0;   // 100 MHz

// A phase in [0, 2 pi) from the seed (splitmix64).
double phase_of(std::uint64_t seed, int which)
{
    // `which` separates the draws: the two ripples below ask for 1 and 2 and get different phases
    // from one seed.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(which) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly, and dividing by 2^53 keeps the fraction below 1.
    return TWO_PI * static_cast<double>(z >> 11) / 9007199254740992.0;
}

}  // namespace

bool parse_terminal(const std::string& text, Terminal* out)
{
    std::vector<std::string> w;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        // The last word has no blank after it; min() turns npos into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        w.push_back(text.substr(at, end - at));
        at = end;
    }
    long unit = 0;
    // *out is written only when all three words are good, so a refused text leaves the caller's
    // terminal as it was.
    if (w.size() != 3 || !parse_long(w[1], 10, 0, 32767, &unit))
        return false;
    *out = Terminal::of(w[0], static_cast<int>(unit), w[2]);
    return true;
}

int apply_sine_option(SineConfig& c, const std::string& key, const std::string& value, std::string* why)
{
    long v = 0;
    double d = 0.0;
    if (key == "unit") {
        if (!parse_long(value, 10, 0, 32767, &v)) {
            *why = "BAD unit";
            return -1;
        }
        c.terminal = Terminal::of("Sg", static_cast<int>(v), "OUT");
    } else if (key == "terminal") {
        if (!parse_terminal(value, &c.terminal)) {
            *why = "BAD terminal " + value;
            return -1;
        }
    } else if (key == "flatness_db") {
        if (!parse_double(value, &d) || d < 0.0 || d > 3.0) {
            *why = "BAD flatness_db";
            return -1;
        }
        c.flatness_db = d;
    } else if (key == "seed") {
        if (!parse_long(value, 10, 0, 0x7FFFFFFF, &v)) {
            *why = "BAD seed";
            return -1;
        }
        c.seed = static_cast<std::uint32_t>(v);
    } else {
        // 0 leaves the key to the caller, which decides whether it is unknown.
        return 0;
    }
    return 1;
}

double flatness_error_db(const SineConfig& c, double hz)
{
    // Written as a negated test so that NaN also gives 0, before log10 sees it.
    if (!(hz > 0.0) || c.flatness_db == 0.0)
        return 0.0;
    const double u = std::log10(hz);
    // The weight rises with the logarithm: at 10 MHz u is 7, w is 0.5, and a flatness_db of 0.02
    // allows at most 0.01 dB.
    const double w = std::clamp((u - FLAT_UP_TO_DECADE) / (FULL_FROM_DECADE - FLAT_UP_TO_DECADE), 0.0, 1.0);
    return c.flatness_db * w *
           (0.6 * std::sin(TWO_PI * 0.9 * u + phase_of(c.seed, 1)) + 0.4 * std::sin(TWO_PI * 2.3 * u + phase_of(c.seed, 2)));
}

SineOutput::SineOutput(World& world, const SineConfig& config) : world_(world), config_(config) { drive(); }

void SineOutput::set(double hz, double vpp)
{
    hz_ = hz;
    vpp_ = vpp;
    drive();
}

void SineOutput::set_on(bool on)
{
    on_ = on;
    drive();
}

void SineOutput::drive()
{
    // A zero or NaN amplitude counts as off, as does set_on(false); the stored settings stay for
    // when it comes on again.
    if (!on_ || !(vpp_ > 0.0)) {
        world_.drive(config_.terminal, Signal{});
        return;
    }
    const double gain = std::pow(10.0, flatness_error_db(hz_) / 20.0);
    world_.drive(config_.terminal, Signal::sine(2.0 * vpp_ * gain, hz_, 0.0, SOURCE_OHMS));
}

}  // namespace vrx::sim
