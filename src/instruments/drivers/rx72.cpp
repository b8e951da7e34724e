#include "instruments/drivers/rx72.h"

#include "core/trace.h"
#include "ui/os_stubs.h"

namespace vrx::rx72 {

int rt_rx72(const DriverCall&, const char*)
{
    trace_driver("rt_rx72()");
    // "ER?" would go out through the VXI transport first.
    return stub_call("writeVXI");
}

}  // namespace vrx::rx72
