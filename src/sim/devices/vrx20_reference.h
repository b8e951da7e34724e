// The internal reference of a unit as it stands today. A unit's reference
// gains are drawn with its other errors, and the factory measured and
// stored them; since then the reference may have drifted away from what NV
// RAM holds (the voltage-reference calibration finds and stores the true
// gains again), or broken so far that its codes no longer fall where a
// control file looks for them.
#pragma once

#include "sim/devices/vrx20_model.h"

namespace vrx::sim::vrx20 {

struct ReferenceFaults {
    // Percent by which the true gains stand from the factory's: + in X100
    // and X1, - in X10, so each range shows on its own.
    double drift_percent = 0.0;
    // The reference gives a quarter more than its gains say in every range.
    bool gain_off = false;
};

constexpr double REFERENCE_GAIN_OFF = 1.25;

// The unit with its reference as the faults leave it.
UnitParams with_reference_faults(UnitParams unit, const ReferenceFaults& faults);

}  // namespace vrx::sim::vrx20
