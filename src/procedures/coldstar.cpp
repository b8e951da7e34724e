// The cold_start test: the DUT warms up for WARMUP_TIME minutes, forgets its
// signal-path compensation with "COLDSTART", and passes when its status
// word then reads 547.
#include <cmath>
#include <cstdio>

#include "core/run.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "steps/beginend.h"
#include "steps/delay.h"
#include "steps/resultsm.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr std::int16_t COLD_START_STATUS = 547;
constexpr std::int16_t HALF_MINUTE_MS = 30000;

int cold_start_step()
{
    show_step_status(current_step().text);
    double address = 0.0;
    if (step_number("SPC_CAL_STAT", &address) == -1)
        return -1;
    if (run().test_mode != MODE_SELECT) {
        double minutes = 0.0;
        if (step_number("WARMUP_TIME", &minutes) == -1)
            return -1;
        const long n = minutes > 0.0 ? static_cast<long>(std::fmin(std::trunc(minutes), 1440.0)) : 0;
        for (long i = 0; i < n; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "REMAINING WARMUP TIME IS %ld MINUTES", n - i);
            show_line(line);
            delay(HALF_MINUTE_MS);
            delay(HALF_MINUTE_MS);
        }
    }
    clear_work();
    std::int16_t status = 0;
    if (DutWrite("COLDSTART") == -1 || getLongConst(static_cast<long>(address), -1, &status) == -1)
        return -1;
    current_step().value = status == COLD_START_STATUS ? 1.0 : 0.0;
    return 0;
}

// Every step once, no channel loop and no command lists; every section runs.
constexpr ProcedureShape COLD_START{
    .revision = "$Revision: 1.1 $",
    .result_kind = 6,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::every_step,
    .choose_sections = false,
    .unlock = true,
    .send_glo = false,
    .send_sec = false,
    .run_step = cold_start_step,
};

}  // namespace

int cold_start() { return run_procedure(COLD_START); }

}  // namespace vrx
