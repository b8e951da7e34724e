/*
 * Runs the DUT's self test as a procedure step and turns the outcome into a step value of 1 or 0.
 * diags_step arms the power-on event, starts the test, waits for the restart and then asks for the
 * pass flag. Without a pass it fetches the log, which diag_failures reduces to a message; an empty
 * message still passes the step. The status registers must be set before the test starts, because
 * the restart itself is the signal.
 */
#include "procedures/diags.h"

#include <cstdio>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

int diags_step()
{
    StepRecord& step = current_step();
    double timeout_ms = 0.0;
    std::string select;
    if (step_number("TIMEOUT", &timeout_ms) == -1 || step_text("DIAG_SELECT", &select) == -1)
        return -1;
    // The self test ends with a power-on: that event is the one awaited.
    if (DutIgnore({}) == -1 || DutWrite("DESE 128; *ESE 128; *SRE 32; *PSC 0") == -1)
        return -1;
    {
        const InterruptKeyOff key_off;
        show_line("*** WAITING for INTERNAL SELF-TEST to COMPLETE ***");
        if (DutWrite(select.c_str()) == -1 || DutSrqOK() == -1)
            return -1;
        int event = -1;
        int rc = DutWrite(":DIAG:STATE EXECUTE");
        if (rc != -1)
            rc = DutWait(&event, dut_wait_seconds(timeout_ms));
        (void)DutSrqNOK();
        // Judged after DutSrqNOK, so a failed write or wait goes through that call too.
        if (rc == -1)
            return -1;
        // A self test that gives no sign of its end is waited out, not failed.
        if (rc > 0 && event != EVENT_POWER_ON) {
            char message[60];
            std::snprintf(message, sizeof message, "EXPECTED PON EVENT [%d], RECIEVED [%d]", EVENT_POWER_ON, event);
            (void)testError("runStep", message);
            return -1;
        }
    }
    delay(SELF_TEST_SETTLE_MS);
    show_line("*** INTERNAL SELF-TEST COMPLETE ***");

    std::string flag;
    // *PSC 1 ends the *PSC 0 setting that let the enable registers outlive the restart. HEADER OFF
    // precedes the query so that the 'P' test below sees the bare value.
    if (DutWrite("DESE 255;*ESE 255;*SRE 32; *PSC 1") == -1 || DutWrite(":PASSWORD HARPOON") == -1 ||
        DutWrite(":HEADER OFF") == -1 || readDutStr("DIAG:RESULT:FLAG?", &flag) == -1)
        return -1;
    if (flag.find('P') == std::string::npos) {
        std::vector<std::string> ignore;
        std::string log;
        if (read_text_list("IGNORE_LIST", SCOPE_STEP, &ignore) == -1 || readDutStr(":DIAG:RESULT:LOG?", &log) == -1)
            return -1;
        // Cleared because the entries are matched as text against area names further on.
        if (says_none(ignore))
            ignore.clear();
        const std::string failures = diag_failures(log, ignore);
        if (!failures.empty()) {
            // Set only for a judged failure; the other error returns leave the step's value as it
            // was.
            step.value = 0.0;
            (void)testError("diags", failures.c_str());
            return -1;
        }
    }
    if (DutWrite(":CLEARMENU") == -1)
        return -1;
    step.value = 1.0;
    return 0;
}

// A channel loop with the description alone as label; the routes reset
// before the sections are read.
constexpr ProcedureShape DIAGS{
    .revision = "$Revision: 1.4 $",
    .result_kind = 6,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::per_channel_plain,
    .reset_routes_first = true,
    .run_step = diags_step,
};

}  // namespace

std::string diag_failures(std::string_view log, const std::vector<std::string>& ignore)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : log) {
        // Empty tokens are dropped, so a run of separators counts as one and does not shift the
        // pairing.
        if (c == '+' || c == '-' || c == ',' || c == '\n' || c == '"') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    std::string message;
    // Status and area alternate; a last token without a partner is ignored. The log
    // "pass+CPU,fail-Trigger" gives four tokens, and its second pair yields "FAIL: Trigger".
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const std::string& status = tokens[i];
        const std::string& area = tokens[i + 1];
        if (!containsText(status.c_str(), "fail"))
            continue;
        bool tolerated = false;
        for (const std::string& e : ignore)
            tolerated = tolerated || (!e.empty() && containsText(area.c_str(), e.c_str()));
        if (tolerated)
            continue;
        // Only the first area gets the prefix, except that Cal Init carries its own: CPU then Cal
        // Init reads "FAIL: CPU,FAIL: Cal Init".
        const std::string name = containsText(area.c_str(), "Cal Init") ? "FAIL: Cal Init" : area;
        if (message.empty())
            message = containsText(area.c_str(), "Cal Init") ? name : "FAIL: " + area;
        else
            message += "," + name;
    }
    return message;
}

int diags() { return run_procedure(DIAGS); }

}  // namespace vrx
