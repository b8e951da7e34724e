/*
 * Brings the DUT to a known state through a strict sequence: bus clear, event enabling, reset,
 * acquisition setup and a final drain. The SRQ announcement made by DutSrqOK() stays open across
 * all of it, and later failures leave through give_up(), which closes it.
 */
#include "dut/initdut.h"

#include <string>

#include "dut/dut_state.h"
#include "dut/dutgpib.h"
#include "dut/dutio.h"
#include "dut/gpib/gpib.h"
#include "dut/rdutlib.h"
#include "platform/error.h"
#include "platform/wait.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr Micros SETTLE_MS = 2000;

// Ends the announcement made for the reset and fails with what is recorded.
int give_up()
{
    (void)DutSrqNOK();
    return -1;
}

}  // namespace

int init_dut()
{
    show_line("Initializing DUT");
    if (dut_state().interface == DUT_GPIB) {
        (void)gpib_clear(DUT_BOARD);
        (void)gpib_clear(DUT_BOARD);
    }
    // Returns directly, as there is no completed announcement for give_up() to end yet.
    if (DutIgnore(INIT_IGNORE_EVENTS) == -1 || DutSrqOK() == -1)
        return -1;
    std::string reply;
    // Reading the event status register clears it.
    if (DutWrite("DESE 255;*ESE 255;*SRE 32") == -1 || DutWrite("HEADER OFF") == -1 ||
        dut_query("*ESR?", &reply) == -1)
        return give_up();

    if (DutWrite("*RST;*OPC") == -1)
        return give_up();
    int event = -1;
    const int rc = DutWait(&event, INIT_RESET_TIMEOUT_S);
    if (rc == -1)
        return give_up();
    if (rc == 0) {
        (void)record_error("TIMED OUT DURING INIT");
        return give_up();
    }
    if (event != EVENT_OPERATION_COMPLETE) {
        (void)record_error("UNEXPECTED EVENT DURING INIT <%d>", event);
        return give_up();
    }

    if (DutWrite("DATA:START 1;STOP 500;WIDTH 1") == -1 || DutWrite(":ACQUIRE:STOPAFTER RUNSTOP") == -1 ||
        DutWrite(":ACQUIRE:STATE RUN") == -1)
        return give_up();
    // flushSrqs() stops at the first 1 s wait that sees nothing, so late events need this time to
    // arrive before the drain.
    delay_ms(SETTLE_MS);
    if (flushSrqs() == -1)
        return give_up();
    (void)DutSrqNOK();
    clear_work();
    dutSrqRST();
    return 0;
}

}  // namespace vrx
