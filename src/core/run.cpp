/*
 * Builds the one Run on first use and resets it in place, so references to it stay valid.
 */
#include "core/run.h"

namespace vrx {

Run& run()
{
    static Run the_run;
    return the_run;
}

void reset_run() { run() = Run{}; }

}  // namespace vrx
