// What a simulated multimeter measures at its input terminal: the signal the
// world puts there for the meter's function (DC mean, AC RMS, the resistance
// on the net, the current through the meter), the load the meter puts on
// the net, and the meter's own reading: the true value with this unit's
// small error (drawn from its seed, a fixed share of its data-sheet
// accuracy) rounded to its resolution.
#pragma once

#include <array>
#include <cstdint>

#include "sim/world/world.h"

namespace vrx::sim {

enum class MeterFunction { dcv, acv, ohms, ohms4, dca, aca };
inline constexpr std::size_t METER_FUNCTIONS = 6;

// A meter's accuracy for one function: a fraction of the reading and a
// fraction of the range's full scale.
struct MeterSpec {
    double of_reading;
    double of_range;
};

class MeterInput {
public:
    // What the unit's own error is of its accuracy at most.
    static constexpr double ERROR_SHARE = 0.3;
    // The meter's inputs: 10 Mohm on volts, a 0.1 ohm shunt on amps.
    static constexpr double VOLTS_OHMS = 1e7;
    static constexpr double SHUNT_OHMS = 0.1;

    MeterInput(World& world, const Terminal& terminal, std::uint32_t seed);

    // Puts the function's load on the net (the ohms ranges mark it so that
    // a voltage there is a station event).
    void set_function(MeterFunction f);
    MeterFunction function() const { return function_; }
    const Terminal& terminal() const { return terminal_; }

    // The true value at the input now: volts, ohms (infinity for an open
    // input) or amperes.
    double true_value() const;
    // What the meter reads of `value` on a range of `full_scale`: its error
    // for the function added, rounded to `resolution`.
    double reading(double value, double full_scale, double resolution, const MeterSpec& spec) const;

private:
    World& world_;
    Terminal terminal_;
    MeterFunction function_ = MeterFunction::dcv;
    // Per function: the shares (-1..1) of the reading and range errors.
    std::array<std::array<double, 2>, METER_FUNCTIONS> error_{};
};

}  // namespace vrx::sim
