/*
 * Applies the reference faults to a by-value copy of the unit, drift first and then the gain
 * error.
 */
#include "sim/devices/vrx20_reference.h"

namespace vrx::sim::vrx20 {

UnitParams with_reference_faults(UnitParams unit, const ReferenceFaults& faults)
{
    constexpr double sign[3] = {1.0, -1.0, 1.0};
    for (std::size_t i = 0; i < 3; ++i) {
        double& g = unit.cvr_gain[i];
        // Drift replaces the drawn gain: 2 percent with gain_off gives 1.02 * 1.25 = 1.275 times
        // factory in X100.
        if (faults.drift_percent != 0.0)
            g = unit.cvr_factory_gain[i] * (1.0 + sign[i] * faults.drift_percent / 100.0);
        if (faults.gain_off)
            g *= REFERENCE_GAIN_OFF;
    }
    return unit;
}

}  // namespace vrx::sim::vrx20
