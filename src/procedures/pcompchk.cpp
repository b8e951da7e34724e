// The probe-compensation check (probe_comp_check): the amplitude measured
// again as the calibration measures it, with the bus-driven DC source, and
// the stored constant required within 0.2 % of it.
#include <cmath>
#include <cstdlib>

#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/pcompcal.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "steps/beginend.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

int pcompchk_step()
{
    std::vector<std::string> table;
    if (read_ptable(5, &table) == -1)
        return -1;
    double v[5] = {};
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        v[i] = std::strtod(table[static_cast<std::size_t>(i)].c_str(), &end);
        if (end == table[static_cast<std::size_t>(i)].c_str() || !std::isfinite(v[i]))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    TriggerCalState& s = proc_state().trig;
    const int mode = static_cast<int>(v[4]);
    if (mode == 0)
        return measureProbeComp(v[0], v[1], v[2], v[3], true);
    current_step().value = mode == 1 ? s.pc_base_volts / 0.001 : s.pc_frequency;
    return 0;
}

// After the sections: the stored amplitude against the one just measured.
int pcompchk_compare(const std::string&)
{
    const TriggerCalState& s = proc_state().trig;
    if (!s.pc_amplitude_found)
        return 0;
    double stored = 0.0;
    if (getFloatConst(s.probe_comp_address, 1, &stored) == -1)
        return -1;
    if (!amplitude_matches(stored, s.pc_amplitude_mv * 0.001)) {
        (void)testError("probe_cal_check()", "STORED AMPLITUDE DOES NOT MATCH, RE-CAL");
        return -1;
    }
    return 0;
}

// One section, whose end compares the constant.
constexpr ProcedureShape PCOMPCHK{
    .revision = "$Revision: 1.2 $",
    .result_kind = 1,
    .precision = 3,
    .limit_precision = 2,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .run_step = pcompchk_step,
    .enter = probe_comp_enter,
    .after_section = pcompchk_compare,
};

}  // namespace

int probe_comp_check() { return run_procedure(PCOMPCHK); }

}  // namespace vrx
