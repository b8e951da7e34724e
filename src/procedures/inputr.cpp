// input_resistance: each channel's input resistance at its 50 ohm setting
// (the voltage the DMM reads across it at two currents from the supply) or
// at 1 Mohm (the DMM's ohms function through the tee), the meter being one
// the test's DM_TYPES knows.
#include <cstdio>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/tmode.h"

namespace vrx {
namespace {

// Ceiling for both settling times, the largest millisecond count an int16 delay can hold.
constexpr std::int16_t SETTLE_MAX_MS = 32767;

// Reports under the test's name and yields -1, so a caller can report and leave in one return
// statement.
int fail(const char* message)
{
    (void)testError("input_resistance", message);
    return -1;
}

// Looks the variable up at test scope; when that fails, *value keeps what the caller put there.
int test_number(const char* name, double* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *value = v.value;
    return 0;
}

// Fills the settling delay and the meter, cable and current values that fifty() and megohm() read,
// so it has to succeed before a step is run.
int at_entry()
{
    StepsState& s = step_state();
    VerifyState& kept = proc_state().verify;
    double settle = 0.0;
    if (test_number("SETTLE_DELAY", &settle) == -1)
        return -1;
    // The value is clamped before the cast, since converting a double outside the int16 range is
    // undefined: -5 becomes 0 and 40000 becomes 32767.
    s.first_delay = static_cast<std::int16_t>(settle < 0.0 ? 0.0 : settle > SETTLE_MAX_MS ? SETTLE_MAX_MS : settle);
    FoundInstrument dmm;
    if (find_instrument("Dm", 1, &dmm) == -1)
        return -1;
    std::vector<std::string> types;
    const int found = read_text_list("DM_TYPES", SCOPE_TEST, &types);
    if (found == -1)
        return -1;
    bool known = false;
    // The loop does not stop at a match, so with duplicate lines for one meter the last one
    // counts, and a malformed line fails the test even when it follows the match.
    for (const std::string& line : types) {
        char name[30] = {};
        double a = 0.0, range = 0.0, c = 0.0, settle_s = 0.0;
        // The width 29 leaves room for the terminator in name[30]. Only the third and fifth fields
        // are used; the other two numbers must still be present for the count of 5.
        if (std::sscanf(line.c_str(), "%29s %lf %lf %lf %lf", name, &a, &range, &c, &settle_s) != 5)
            return fail("DM_TYPES NEEDS 5 ARGUMENTS");
        if (dmm.driver_id == name) {
            known = true;
            kept.dmm_ohms_range = range;
            kept.dmm_settle_s = settle_s;
        }
    }
    if (!known) {
        char message[60];
        std::snprintf(message, sizeof message, "'%.40s' not supported", dmm.driver_id.c_str());
        return fail(message);
    }
    if ((dmm.driver_id == "fl8842a" || dmm.driver_id == "fl8840a") && dm_set("NATIVE S1") == -1)
        return -1;
    // Only fifty() uses these two; megohm() works from the DM_TYPES values stored above.
    return test_number("CABLE_RES", &kept.cable_res) == -1 ? -1 : test_number("CURRENT", &kept.test_current);
}

// The 50 ohm input: the voltage across it at the test current and twice it.
int fifty(int ch, double* ohms)
{
    const VerifyState& kept = proc_state().verify;
    // The route depends on the station's mode letter, 'a' being tested before 'b'; the last form
    // is the one for neither letter.
    const TmodeLetters t = tmode_letters();
    int routed = 0;
    if (t.has('a'))
        routed = route_send("CLOSE PS_OUT:CH%d_WDM", ch);
    else if (t.has('b'))
        routed = route_send("CLOSE CAL_PS_OUT:COUP_1,COUP_2:DMM_IN,COUP_I:CH%d", ch);
    else
        routed = route_send("RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH%d", ch);
    const double i = kept.test_current;
    double u1 = 0.0, u2 = 0.0;
    if (routed == -1 || dm_set("MODE DCV;RANGE AUTO DCV") == -1 || ps_send("AMP %e;OUT ON", i) == -1)
        return -1;
    // The supply's new current has to settle before the meter reads, here and again after it is
    // doubled.
    delay(step_state().first_delay);
    if (Dm("SEND 10", &u1, 1) == -1 || ps_send("AMP %lf", 2.0 * i) == -1)
        return -1;
    delay(step_state().first_delay);
    if (Dm("SEND 10", &u2, 1) == -1)
        return -1;
    // The current is the divisor below. Taking the difference of two readings cancels a constant
    // offset: at 0.01 A, readings of 0.503 V and 1.003 V give 0.5 / 0.01 = 50 ohms. CABLE_RES
    // comes off only on the 'a' route.
    if (!(i != 0.0))
        return fail("CURRENT MUST NOT BE 0");
    *ohms = (u2 - u1) / i - (t.has('a') ? kept.cable_res : 0.0);
    return 0;
}

// The 1 Mohm input: the meter's ohms function through the tee.
int megohm(int ch, double* ohms)
{
    const VerifyState& kept = proc_state().verify;
    char range[60];
    std::snprintf(range, sizeof range, "MODE OHMS;RANGE %e OHMS", kept.dmm_ohms_range);
    if (route_send("RESET;CLOSE T_2:DMM,T_C:CH%d", ch) == -1 || dm_set(range) == -1)
        return -1;
    const double ms = kept.dmm_settle_s * 1000.0;
    // DM_TYPES gives this time in seconds, so 0.5 becomes a wait of 500 ms, clamped like the entry
    // delay.
    delay(static_cast<std::int16_t>(ms < 0.0 ? 0.0 : ms > SETTLE_MAX_MS ? SETTLE_MAX_MS : ms));
    if (Dm("SEND 10", ohms, 1) == -1)
        return -1;
    // Open (over the range) or shorted: no input resistance was measured.
    if (!(*ohms > 0.0 && *ohms < kept.dmm_ohms_range)) {
        char message[60];
        std::snprintf(message, sizeof message, "DMM beyond expected range: %e", *ohms);
        return fail(message);
    }
    return 0;
}

// Table column 0 is the V/div setting and column 1 names the termination, which selects the method
// of measurement.
int run_step()
{
    Ptable t;
    double vdiv = 0.0;
    if (t.read(2) == -1 || t.number(0, &vdiv) == -1)
        return -1;
    const int ch = step_state().current_channel;
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || send_set_loc() == -1)
        return -1;
    delay(step_state().first_delay);
    double ohms = 0.0;
    // The name is searched for, not compared, so longer entries containing it also match; FIFTY
    // wins if both words occur.
    const std::string& termination = t.text(1);
    if (termination.find("FIFTY") != std::string::npos) {
        if (fifty(ch, &ohms) == -1)
            return -1;
    } else if (termination.find("MEGOHM") != std::string::npos) {
        if (megohm(ch, &ohms) == -1)
            return -1;
    } else {
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    if (store_measured(ohms) == -1)
        return -1;
    // The supply is switched off after a megohm step as well, although only fifty() switches it
    // on.
    return Ps("OUT OFF", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape INPUTR{
    .revision = "$Revision: 1.3 $",
    .reads = READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .enter = at_entry,
};

}  // namespace

int input_resistance() { return run_procedure(INPUTR); }

}  // namespace vrx
