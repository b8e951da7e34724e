// trig_jitter: the trigger jitter: the spread of a sine's crossings at the
// trigger point over many acquisitions (an envelope record), in time.
#include <cstdint>
#include <vector>

#include "control/cntl_interface.h"
#include "dut/rdutlib.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

// Measures how wide in time the band of a sine's rising crossings is. at_entry puts the test's
// frequency into the run state; run_step then routes the generator to the channel, acquires a
// record, searches it for both edges of the band and stores their distance.
constexpr int ACQ_TIMEOUT_S = 120;
constexpr double JITTER_VPP = 0.225;

int at_entry()
{
    VarRecord v{};
    if (CntlVar("SG_FREQ", &v, SCOPE_TEST) == -1)
        return -1;
    proc_state().verify.jitter_freq = v.value;
    return 0;
}

int run_step()
{
    const int ch = step_state().current_channel;
    if (route_send("CLOSE SG_OUT:CH%d", ch) == -1 || send_set_loc() == -1 ||
        sg_send("FREQ %e; ATTEN %d; VPP %e; OUT ON", proc_state().verify.jitter_freq, proc_state().gen_atten, JITTER_VPP) == -1)
        return -1;
    delay(step_state().first_delay);
    std::vector<std::int16_t> p;
    double tdiv = 0.0;
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(&p, 1) == -1 || dut_number(&tdiv, "HORIZONTAL:MAIN:SCALE?") == -1)
        return -1;
    const std::size_t n = p.size();
    std::size_t s = 100;
    // Starting from a clearly negative point keeps noise near zero from passing for the crossing.
    // A record of 100 points or fewer ends in the error below.
    for (std::size_t i = 100; i < n && i < 1000; ++i) {
        if (p[i] < -75) {
            s = i;
            break;
        }
    }
    std::size_t i1 = s;
    while (i1 < n && p[i1] < 0)
        ++i1;
    if (i1 >= n) {
        (void)testError("runStep", "NO CROSSING IN THE RECORD");
        return -1;
    }
    // Walks back from 100 points past i1 to the last point not above zero. With i1 = 480 and a
    // stop at 484, i2 becomes 486: 6 points at 200 ps a division give 6 * 200 / 50 = 24 ps.
    std::size_t i2 = std::min(i1 + 100, n - 1);
    while (i2 > i1 && p[i2] > 0)
        --i2;
    i2 += 2;
    return store_measured((static_cast<double>(i2) - static_cast<double>(i1)) * tdiv / 50.0);
}

constexpr ProcedureShape T_JITTER{
    .revision = "$Revision: 1.2 $",
    .precision = 2,
    .limit_precision = 1,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .enter = at_entry,
};

}  // namespace

int trig_jitter() { return run_procedure(T_JITTER); }

}  // namespace vrx
