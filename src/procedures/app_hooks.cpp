/*
 * Runs the station's start and end duties in a fixed order, giving up with -1 at the first that
 * fails.
 */
#include "procedures/app_hooks.h"

#include "core/run.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "procedures/calstat.h"
#include "procedures/errlog.h"
#include "steps/presult.h"
#include "steps/shipdoc.h"
#include "steps/tmode.h"

namespace vrx {

int seq_start_hook()
{
    if (setDutDateTime() == -1 || errLogCheck(-1) == -1 || calStart() == -1)
        return -1;
    if (!tmode_has('b') && seq_start_check() == -1)
        return -1;
    return 0;
}

int seq_end_hook(std::int16_t end_code)
{
    if (calEnd(end_code) == -1)
        return -1;
    if (!tmode_has('b') && seqendutil(end_code) == -1)
        return -1;
    if (end_code == END_PASS) {
        if (DutWrite(":PASSWORD HARPOON") == -1 || DutWrite(":ERRLOG CLEAR") == -1)
            return -1;
    }
    // Reached only after the steps above succeeded; the banner's own result is dropped, so it
    // cannot fail the sequence.
    if (tmode_has('b'))
        (void)show_final_result(end_code);
    return 0;
}

}  // namespace vrx
