#include "dut/rdutlib.h"

#include "dut/dutio.h"
#include "platform/error.h"

namespace vrx {

int flushSrqs()
{
    for (int n = 0; n < FLUSH_SRQS_MAX; ++n) {
        int event = -1;
        const int rc = DutWait(&event, 1);
        if (rc == 0)
            return 0;
        if (rc == -1)
            return -1;
    }
    return record_error("TESTERROR-> (flushSrqs): GPIB COMM FAILURE");
}

}  // namespace vrx
