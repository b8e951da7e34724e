/*
 * Keeps the one shared DutState, built on first use; a reset assigns defaults in place, so
 * references to it stay valid.
 */
#include "dut/dut_state.h"

#include "platform/brk.h"

namespace vrx {

DutState& dut_state()
{
    static DutState state;
    return state;
}

void reset_dut_state()
{
    CriticalSection cs;
    dut_state() = DutState{};
}

}  // namespace vrx
