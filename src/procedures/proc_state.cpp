/*
 * Holds the one ProcState; a reset assigns defaults in place, so references to it stay valid.
 */
#include "procedures/proc_state.h"

namespace vrx {

ProcState& proc_state()
{
    static ProcState state;
    return state;
}

void reset_proc_state() { proc_state() = ProcState{}; }

}  // namespace vrx
