// effective_bits: the effective number of bits of each channel's digitiser,
// from a sine fit of the first 256 points of one single-sequence record of
// a generator's sine; a report step logs the largest single-point
// deviation from the fitted sine the measurement before it found.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "dut/rdutlib.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/sinefit.h"
#include "procedures/vmeasure.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

constexpr std::size_t FIT_POINTS = 256;
constexpr int ACQ_TIMEOUT_S = 45;
// Codes a division in 1-byte and 2-byte records.
constexpr double CODES_PER_DIV_1 = 25.0, CODES_PER_DIV_2 = 6400.0;
// The fitted sine must have at least this share of the amplitude asked.
constexpr double MIN_AMPLITUDE_SHARE = 0.5;

int at_entry() { return sg_send("PATH SG_OUT CH1; ATTEN %d", proc_state().gen_atten); }

// A point on a converter rail is no sample of the sine: the fit of a
// clipped record would report the clipping as noise.
bool clipped(std::span<const std::int16_t> y, int width)
{
    const int high = width == 1 ? 127 : 32512, low = width == 1 ? -128 : -32512;
    for (std::int16_t v : y) {
        if (v >= high || v <= low)
            return true;
    }
    return false;
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, freq = 0.0, ampl_div = 0.0, tdiv = 0.0;
    long mode = 0, report = 0;
    if (t.read(6) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &freq) == -1 || t.number(2, &ampl_div) == -1 ||
        t.number(3, &tdiv) == -1 || t.integer(4, &mode) == -1 || t.integer(5, &report) == -1)
        return -1;
    const int ch = step_state().current_channel;
    if (route_send("CLOSE SG_OUT:CH%d", ch) == -1)
        return -1;
    std::vector<std::string> path;
    const int has_path = read_text_list("PATH", SCOPE_STEP, &path);
    if (has_path == -1)
        return -1;
    if (has_path == 1 && !path.empty() && sg_send("%s", path[0].c_str()) == -1)
        return -1;

    VerifyState& kept = proc_state().verify;
    if (report != 0) {
        if (kept.effbits_peak == -1.0) {
            // Nothing measured to report: the step is not run.
            StepSpec* spec = current_step().spec;
            if (spec && spec->number >= 0)
                spec->number = static_cast<std::int16_t>(~spec->number);
            return 0;
        }
        current_step().value = kept.effbits_peak;
        kept.effbits_peak = -1.0;
        return 0;
    }

    const int width = mode == 1 ? 1 : 2;
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":HORIZONTAL:MAIN:SCALE %e", tdiv) == -1 ||
        send_set_loc() == -1 || sg_send("FREQ %e; VPP %e; OUT ON", freq, ampl_div * vdiv) == -1)
        return -1;
    delay(step_state().first_delay);
    std::vector<std::int16_t> record;
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(&record, width) == -1)
        return -1;
    if (record.size() < FIT_POINTS) {
        (void)testError("runStep", "RECORD SHORTER THAN 256 POINTS");
        return -1;
    }
    const std::span<const std::int16_t> y(record.data(), FIT_POINTS);
    if (clipped(y, width)) {
        (void)testError("runStep", "DATA OUT OF RANGE");
        return -1;
    }
    EnobResult r;
    if (getbits(y, &r, width, -1.0) == -1)
        return -1;
    // The residual alone does not tell a sine from its absence: a record
    // of noise fits some sine as well. The sine asked for must be there.
    const double asked = ampl_div / 2.0 * (width == 1 ? CODES_PER_DIV_1 : CODES_PER_DIV_2);
    if (!(r.amplitude >= MIN_AMPLITUDE_SHARE * asked)) {
        (void)testError("runStep", "NO SINEWAVE SIGNAL PRESENT");
        return -1;
    }
    if (store_plain(r.enob) == -1)
        return -1;
    kept.effbits_peak = std::fabs(r.peak) / (width == 2 ? 256.0 : 1.0);
    return 0;
}

constexpr ProcedureShape EFFBITS{
    .revision = "$Revision: 1.1 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .enter = at_entry,
};

}  // namespace

int effective_bits() { return run_procedure(EFFBITS); }

}  // namespace vrx
