/*
 * Models a multimeter's input: it loads the net as the selected function would, takes the ideal
 * value from the world and turns it into what this unit would display. true_value() and reading()
 * both follow the function last set, and the constructor starts with DCV so that a load is in
 * place from the beginning. The errors are drawn once, so equal seeds give equal meters.
 */
#include "sim/devices/meter_input.h"

#include <cmath>
#include <limits>

namespace vrx::sim {
namespace {

// splitmix64: a small, well-mixed stream from one seed.
std::uint64_t mix(std::uint64_t* state)
{
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Uniform in -1..1.
double share(std::uint64_t* state) { return static_cast<double>(mix(state) >> 11) / 4503599627370496.0 - 1.0; }

}  // namespace

MeterInput::MeterInput(World& world, const Terminal& terminal, std::uint32_t seed)
    : world_(world), terminal_(terminal)
{
    std::uint64_t state = 0x6D65746572ULL ^ (static_cast<std::uint64_t>(seed) << 16);
    for (auto& e : error_) {
        // e[0] scales the reading error and e[1] the range error; the order of the draws ties each
        // pair to its function.
        e[0] = share(&state);
        e[1] = share(&state);
    }
    set_function(MeterFunction::dcv);
}

void MeterInput::set_function(MeterFunction f)
{
    function_ = f;
    Load load;
    switch (f) {
    case MeterFunction::dcv:
    case MeterFunction::acv:
        load.ohms = VOLTS_OHMS;
        break;
    case MeterFunction::ohms:
    case MeterFunction::ohms4:
        load.ohms_range = true;
        break;
    case MeterFunction::dca:
    case MeterFunction::aca:
        load.ohms = SHUNT_OHMS;
        break;
    }
    world_.set_load(terminal_, load);
}

double MeterInput::true_value() const
{
    switch (function_) {
    case MeterFunction::dcv:
        return world_.resolve(terminal_).mean();
    case MeterFunction::acv:
        return world_.resolve(terminal_).ac_rms();
    case MeterFunction::ohms:
    case MeterFunction::ohms4:
        return world_.resistance_seen(terminal_);
    case MeterFunction::dca:
        return world_.current_into(terminal_).mean();
    case MeterFunction::aca:
        return world_.current_into(terminal_).ac_rms();
    }
    return 0.0;
}

double MeterInput::reading(double value, double full_scale, double resolution, const MeterSpec& spec) const
{
    // Infinity passes through unrounded, so an open input stays recognisable to the caller.
    if (!std::isfinite(value))
        return value;
    const auto& e = error_[static_cast<std::size_t>(function_)];
    // At 1 V on a 3 V range with {0.0003, 1e-4} the error is at most 0.3 * (0.0003 + 0.0003) =
    // 0.18 mV.
    const double v = value + ERROR_SHARE * (e[0] * spec.of_reading * std::fabs(value) + e[1] * spec.of_range * full_scale);
    return resolution > 0.0 ? std::round(v / resolution) * resolution : v;
}

}  // namespace vrx::sim
