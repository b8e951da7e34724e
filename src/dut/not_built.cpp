// The DUT measurement library is not in this build yet: what needs it says
// so, and nothing pretends to have reached the DUT. Building it moves each
// function from here into its module.
#include "dut/rdutlib.h"
#include "platform/error.h"

namespace vrx {
namespace {

int not_available(const char* what)
{
    return record_error("VEXA ERROR-> %s IS NOT AVAILABLE IN THIS BUILD", what);
}

}  // namespace

int setDutDateTime() { return not_available("DUT DATE AND TIME"); }

}  // namespace vrx
