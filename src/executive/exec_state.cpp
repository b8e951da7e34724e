/*
 * Keeps the single ExecState, built on first use and reset in place.
 */
#include "executive/exec_state.h"

#include "platform/brk.h"

namespace vrx {

ExecState& exec()
{
    static ExecState state;
    return state;
}

void reset_exec_state()
{
    CriticalSection cs;
    exec() = ExecState{};
}

}  // namespace vrx
