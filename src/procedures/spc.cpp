/*
 * Runs the DUT's internal calibration as a test step and turns the status word it leaves into a
 * measured 1.0 or 0.0. run_procedure reaches spcCalibration through spc_step, which sends the
 * MF_SET_LOC list first; a caller passing true gets the route reset and the DINK switching
 * instead. The order is fixed: the timeout is read before anything is sent, and the status only
 * after the completion event.
 */
#include "procedures/spc.h"

#include <cstdio>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/resultsm.h"
#include "steps/testerr.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

int dink(const char* state)
{
    const std::string timing = std::string("DINK:TIMING ") + state;
    const std::string gain = std::string("DINK:GAINOFFSET ") + state;
    return DutWrite(timing.c_str()) == -1 || DutWrite(gain.c_str()) == -1 ? -1 : 0;
}

// The status word the calibration left, as the step's measured value.
int judge_status()
{
    // Another status than 548 is a result, not an error: it stores 0.0 and returns 0. Only a
    // failed lookup or read gives -1.
    double address = 0.0;
    std::int16_t status = 0;
    if (step_number("SPC_CAL_STAT", &address) == -1 || getLongConst(static_cast<long>(address), -1, &status) == -1)
        return -1;
    current_step().value = status == SPC_PASS_STATUS ? 1.0 : 0.0;
    return 0;
}

int spc_step()
{
    show_step_status(current_step().text);
    if (sendCmdList("MF_SET_LOC", SCOPE_STEP, -1) == -1)
        return -1;
    return spcCalibration(false);
}

// Every step once, no channel loop; every section runs.
constexpr ProcedureShape SPC{
    .revision = "$Revision: 1.3 $",
    .result_kind = 6,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::every_step,
    .choose_sections = false,
    .unlock = true,
    .reset_routes = true,
    .run_step = spc_step,
};

}  // namespace

int spcCalibration(bool dink_switches)
{
    if (dink_switches) {
        current_step().CMP_DEF = 6;
        show_step_status(current_step().text);
        if (route("RESET") == -1)
            return -1;
    }
    double timeout_ms = 0.0;
    if (step_number("SPC_CAL_TIMEOUT", &timeout_ms) == -1)
        return -1;
    show_line("*** WAITING for INTERNAL CALIBRATION to COMPLETE ***");
    if (dink_switches && dink("OFF") == -1)
        return -1;
    if (DutSrqOK() == -1)
        return -1;
    // DutWait's answer is told apart three ways: -1 failed, 0 timed out, above 0 an event that
    // must still be compared.
    int event = -1;
    int rc = DutWrite("CALIBRATE INTERNAL; *OPC");
    if (rc != -1)
        rc = DutWait(&event, dut_wait_seconds(timeout_ms));
    // Events are drained only after the expected one, and a failed drain fails the step. DutSrqNOK
    // follows before any return, so it also runs after a failed write or wait.
    if (rc > 0 && event == EVENT_OPERATION_COMPLETE && drain_events() == -1)
        rc = -1;
    (void)DutSrqNOK();
    if (rc == -1)
        return -1;
    const std::string& test = running_test();
    if (rc == 0 || event != EVENT_OPERATION_COMPLETE) {
        char message[60];
        if (rc == 0)
            std::snprintf(message, sizeof message, "TIMEOUT OCCURRED during SPC CALIBRATION");
        else
            std::snprintf(message, sizeof message, "UNEXPECTED EVENT, %d", event);
        (void)testError(test.c_str(), message);
        // The switches go back on, and the calibration's own message stays.
        if (dink_switches)
            (void)dink("ON");
        return -1;
    }
    show_line("       *** INTERNAL CALIBRATION COMPLETED ***       ");
    if (dink_switches && dink("ON") == -1)
        return -1;
    return judge_status();
}

int spc() { return run_procedure(SPC); }

}  // namespace vrx
