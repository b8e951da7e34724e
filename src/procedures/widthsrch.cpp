#include "procedures/widthsrch.h"

#include <algorithm>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/procmod.h"
#include "steps/delay.h"
#include "steps/step_state.h"

namespace vrx {

int widthThreshold(double width, double tolerance, double lowest, const char* frequency, double* found)
{
    double lo = std::max(width / 2.0, lowest);
    double hi = width + (width - lo);
    double w = width;
    // The interval halves every pass; a tolerance of no size ends it at the
    // resolution of a double.
    const double tol = std::max(tolerance, width * 1e-12);
    while (hi - lo > tol) {
        if (Sg(command_text(frequency, 1.0 / (w * 2.0)).c_str(), 1) == -1)
            return -1;
        delay(step_state().first_delay);
        double rate = 0.0;
        if (acqRate(200, &rate) == -1)
            return -1;
        if (rate != 0.0)
            lo = w;
        else
            hi = w;
        w = (hi + lo) / 2.0;
    }
    *found = w;
    return 0;
}

}  // namespace vrx
