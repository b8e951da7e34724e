// bandwidth_limit: the -3 dB frequency of a bandwidth-limit filter: the
// amplitude at a start frequency against a 1 MHz reference, solved for the
// filter's -3 dB point through its known shape, five times over.
#include <cmath>

#include "procedures/bwlimit.h"

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {

// The filter's response at x times its -3 dB frequency.
double bwl_response(double x)
{
    // At x = 1 the two sums are 1.9943 and 1.003, giving 0.7071. The second sum has no real root,
    // so the square root never meets a negative number.
    const double x2 = x * x, x4 = x2 * x2;
    return 1.0 / (std::sqrt(1.0 + 0.7777 * x2 + 0.2166 * x4) * std::sqrt(1.0 - 0.2136 * x2 + 0.2166 * x4));
}

int solveForFreq(double f, double r, double* out)
{
    // Written as negated comparisons so that a NaN ratio is refused too.
    if (!(r > 0.0) || !(r < 1.0e6)) {
        (void)testError("solveForFreq", "CANNOT RESOLVE EQUATION");
        return -1;
    }
    double x = 1.0;
    const double tol = 0.001 * r;
    for (int passes = 1;; ++passes) {
        const double h = bwl_response(x);
        // Fixed-point step: a response above r means x is too small, and h / r enlarges it. For r
        // = 0.5 the first pass moves x from 1 to about 1.41. The value accepted below already
        // includes this last correction.
        x = h * x / r;
        // A ratio the filter cannot reach, such as 2, keeps shrinking x and ends at the pass
        // limit.
        if (passes > 50 || !std::isfinite(x) || !(x > 0.0)) {
            (void)testError("solveForFreq", "CANNOT RESOLVE EQUATION");
            return -1;
        }
        if (r - tol <= h && h <= r + tol)
            break;
    }
    *out = f / x;
    return 0;
}

namespace {

constexpr int AMPL_TIMEOUT_S = 40;
constexpr double REFERENCE_HZ = 1000000.0;

int run_step()
{
    Ptable t;
    double vdiv = 0.0, f = 0.0, tdiv = 0.0;
    long averages = 0;
    // Entry 1 is the bandwidth setting and is read as text further down, so the numbers skip it.
    if (t.read(5) == -1 || t.number(0, &vdiv) == -1 || t.number(2, &f) == -1 || t.number(3, &tdiv) == -1 ||
        t.integer(4, &averages) == -1)
        return -1;
    const int ch = step_state().current_channel;
    const std::string source = channel_source();
    if (route_send("CLOSE SG_OUT:CH%d", ch) == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
        dut_send(":CH%d:BANDWIDTH %s", ch, t.text(1).c_str()) == -1 ||
        dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1 || send_set_loc() == -1 ||
        dut_send(":HORIZONTAL:MAIN:SCALE %e", 1e-06) == -1)
        return -1;
    double reference = 0.0;
    if (sg_send("FREQ %e; ATTEN %d; VPP %e; OUT ON", REFERENCE_HZ, proc_state().gen_atten, 6.0 * vdiv) == -1)
        return -1;
    delay(step_state().first_delay);
    if (readDutSeq("AMPLITUDE", &reference, source.c_str(), 0, AMPL_TIMEOUT_S) == -1)
        return -1;
    // At least half the requested six divisions must be seen: at 0.1 V per division, 0.6 V is
    // asked for and under 0.3 V fails. This also keeps a tiny reference out of the division below.
    if (6.0 * vdiv / 2.0 > reference) {
        (void)testError("runStep", "SOMETHING WRONG WITH GENERATOR AMPLITUDE SETUP");
        return -1;
    }
    if (dut_send(":HORIZONTAL:MAIN:SCALE %e", tdiv) == -1)
        return -1;
    // f is both the test frequency and the result, so each pass measures at the previous estimate.
    // Near the -3 dB point the ratio is about 0.707 and f hardly moves.
    for (int i = 0; i < 5; ++i) {
        double a = 0.0;
        if (sg_send("FREQ %e; OUT ON", f) == -1)
            return -1;
        delay(step_state().first_delay);
        if (readDutSeq("AMPLITUDE", &a, source.c_str(), 0, AMPL_TIMEOUT_S) == -1 || solveForFreq(f, a / reference, &f) == -1)
            return -1;
    }
    if (store_measured(f) == -1)
        return -1;
    return Sg("OUT OFF", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape BWLIMIT{
    .revision = "$Revision: 1.2 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int bandwidth_limit() { return run_procedure(BWLIMIT); }

}  // namespace vrx
