// What the simulated instruments share in reading a message and in making
// their small errors: statements split at ';' and line ends, each a header
// word (upper case) and the rest; numbers read as the instruments read them;
// a seeded noise that is the same on every host.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vrx::sim {

struct Statement {
    std::string word;  // upper case
    std::string rest;  // trimmed, as sent
};

// The statements of a message; blank ones are dropped.
std::vector<Statement> split_statements(std::string_view message);

// The whole text as one finite number, or nothing.
std::optional<double> number_of(std::string_view text);

// Uniform in [-1, 1], drawn from the raw output of the standard Mersenne
// twister (its distributions differ between libraries; it does not).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : gen_(seed) {}
    double uniform() { return static_cast<double>(gen_()) / 2147483647.5 - 1.0; }

private:
    std::mt19937 gen_;
};

}  // namespace vrx::sim
