/*
 * Reports whether the DUT's adjustments have passed, as a step value of 1 or 0. run_procedure
 * calls adjStatusCheck for the steps; it reads three status words from the DUT at the addresses
 * held in the calibration state, adds the probe status kept in that state, and shows the operator
 * a notice if one of them is not CAL_PASS. The addresses must be in place before the step runs.
 */
#include "procedures/pfcheck.h"

#include <cstdint>

#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/calstat.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "steps/beginend.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"

namespace vrx {

std::vector<std::string> adjustment_status_lines()
{
    return {"ADJUSTMENT STATUS FLAG(S) ARE NOT PASS",
            " ",
            "Instrument adjustment must be successfully completed",
            "              prior to shipment.",
            " ",
            "     You May:",
            " ",
            "         1) Press the RETURN key to continue.",
            "         2) Press the INTERRUPT key to ABORT."};
}

int adjStatusCheck()
{
    const CalState& c = proc_state().cal;
    double measured = 1.0;
    const struct {
        const char* label;
        const NvWord& word;
    } words[] = {
        {ICON_VOLTAGE_REFERENCE, c.voltage_reference},
        {ICON_FREQUENCY_RESPONSE, c.frequency_response},
        {ICON_PULSE_TRIGGER, c.pulse_trigger},
    };
    // A failed word does not end the loop, so a missing address or a read error further on is
    // still reported.
    for (const auto& w : words) {
        if (!w.word.known())
            return record_error("CONTROL FILE ERROR: ICON_PARAM_LIST GIVES NO ADDRESS FOR '%s'", w.label);
        std::int16_t v = 0;
        if (getLongConst(w.word.address, -1, &v) == -1)
            return -1;
        if (v != CAL_PASS)
            measured = 0.0;
    }
    // The probe's status is compared straight from the run state, with no read from the DUT here.
    if (c.probe != CAL_PASS)
        measured = 0.0;
    current_step().value = measured;
    if (measured == 0.0) {
        if (tmode_has('g') || tmode_has('b'))
            scroll_lines_paged(adjustment_status_lines());
        else
            show_lines_wait(adjustment_status_lines());
        clear_work();
    }
    // A failed status still returns 0: the verdict is in the step's value, and -1 means it could
    // not be determined.
    return 0;
}

// A pass/fail test over every step, with no channel loop.
constexpr ProcedureShape PF_CHECK{
    .revision = "$Revision: 1.2 $",
    .result_kind = 6,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::every_step,
    .choose_sections = false,
    .send_sec = false,
    .run_step = adjStatusCheck,
};

int pf_check() { return run_procedure(PF_CHECK); }

}  // namespace vrx
