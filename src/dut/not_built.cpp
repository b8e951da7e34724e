// The DUT link is not in this build yet: every operation that needs it says
// so, and nothing pretends to have reached the DUT. Building the link moves
// each function from here into its module.
#include "dut/dutintfc.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "platform/error.h"

namespace vrx {
namespace {

int not_available(const char* what)
{
    return record_error("VEXA ERROR-> %s IS NOT AVAILABLE IN THIS BUILD", what);
}

}  // namespace

int DutWrite(const char*) { return not_available("DUT LINK (DutWrite)"); }
int DutRead(std::string*) { return not_available("DUT LINK (DutRead)"); }
int dut_query(const char*, std::string*) { return not_available("DUT LINK (DutRead)"); }
int dut_init() { return not_available("DUT LINK (dut_init)"); }
// Nothing is open while no link exists: no request is pending, nothing to
// reset, mark or close.
void dutSrqRST() {}
void dut_link_reset() {}
int d_close_comm() { return 0; }

int setDutDateTime() { return not_available("DUT DATE AND TIME"); }

}  // namespace vrx
