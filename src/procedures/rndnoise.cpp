// random_noise: the random noise of each channel with nothing applied, by
// the section's method: the peak-to-peak of a record (PP_N), the RMS of the
// difference of two records (IEEE), or the standard deviation of one
// record about its mean (RMS_N); volts.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"

namespace vrx {
namespace {

constexpr int ACQ_TIMEOUT_S = 40;
constexpr std::size_t NOISE_POINTS = 1000;

// Only the first entry of the list is used. A list that is absent or has no entries is an error
// recorded here, while -1 from the lookup is passed on.
int section_text(const char* name, std::string* out)
{
    std::vector<std::string> v;
    const int found = read_text_list(name, SCOPE_SECTION, &v);
    if (found == -1)
        return -1;
    if (found == 0 || v.empty())
        return record_error("CONTROL ERROR-> TEXT %s NOT FOUND", name);
    *out = v[0];
    return 0;
}

int record_of(int width, std::vector<std::int16_t>* points)
{
    // The first delay comes before each acquisition, so the two records of the IEEE method each
    // wait it anew.
    delay(step_state().first_delay);
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(points, width) == -1)
        return -1;
    // The sums and write_points index NOISE_POINTS entries without a check of their own, so a
    // shorter record has to stop here. Points beyond the first 1000 go unused.
    if (points->size() < NOISE_POINTS) {
        (void)testError("runStep", "RECORD SHORTER THAN 1000 POINTS");
        return -1;
    }
    return 0;
}

int write_points(const char* path, const std::vector<std::int16_t>& points)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return record_error("TEST ERROR-> CAN'T OPEN %s", path);
    for (std::size_t i = 0; i < NOISE_POINTS; ++i)
        std::fprintf(f, "%d\n", points[i]);
    // Output is buffered, so a failed write may show only when the file is closed.
    return std::fclose(f) == 0 ? 0 : record_error("TEST ERROR-> CAN'T WRITE %s", path);
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, tdiv = 0.0, offset_div = 0.0;
    if (t.read(4) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &tdiv) == -1 || t.number(2, &offset_div) == -1)
        return -1;
    std::string mode, method;
    if (section_text("ACQ_MODE", &mode) == -1 || section_text("METHOD", &method) == -1)
        return -1;
    const int ch = step_state().current_channel;
    // The table gives the offset in divisions: 2 divisions at 0.005 V each are sent as 0.01 V.
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":CH%d:OFFSET %e", ch, offset_div * vdiv) == -1 ||
        dut_send(":HORIZONTAL:MAIN:SCALE %e", tdiv) == -1 ||
        dut_send(":CH%d:BANDWIDTH %s", ch, t.text(3).c_str()) == -1 || send_set_loc() == -1 ||
        dut_send(":ACQUIRE:MODE %s", mode.c_str()) == -1)
        return -1;
    // The width chosen here also goes to curveToVolts below, so the transfer and the conversion
    // must change together.
    const int width = containsText(mode.c_str(), "SAMPLE") || containsText(mode.c_str(), "ENVELOPE") ? 1 : 2;
    const std::string source = channel_source();

    // The peak-to-peak is read as a finished value, so it skips the conversion and the offset
    // subtraction at the end. The delay stands here because record_of is not called.
    if (containsText(method.c_str(), "PP_N")) {
        delay(step_state().first_delay);
        double pp = 0.0;
        if (readDutSeq("PK2PK", &pp, source.c_str(), 0, ACQ_TIMEOUT_S) == -1)
            return -1;
        return store_measured(pp);
    }
    double sigma = 0.0;
    if (containsText(method.c_str(), "IEEE")) {
        std::vector<std::int16_t> a, b;
        if (record_of(width, &a) == -1 || record_of(width, &b) == -1)
            return -1;
        std::vector<std::string> write;
        const int wanted = read_text_list("WRITE_WFMS", SCOPE_SECTION, &write);
        if (wanted == -1)
            return -1;
        // Finding the list is enough to have both records written; its text is not looked at.
        if (wanted == 1 && (write_points("./rnoise1", a) == -1 || write_points("./rnoise2", b) == -1))
            return -1;
        double sum = 0.0;
        for (std::size_t i = 0; i < NOISE_POINTS; ++i) {
            const double d = static_cast<double>(a[i]) - b[i];
            sum += d * d;
        }
        // The difference of two records has twice the noise variance of one, hence the divisor 2 *
        // 999. Differences of +2 and -2 in turn sum to 4000, and sqrt(4000 / 1998) gives about
        // 1.415 curve units for a single record.
        sigma = std::sqrt(sum / 1998.0);
    } else if (containsText(method.c_str(), "RMS_N")) {
        std::vector<std::int16_t> a;
        if (record_of(width, &a) == -1)
            return -1;
        double sum = 0.0;
        for (std::size_t i = 0; i < NOISE_POINTS; ++i)
            sum += a[i];
        const double mean = sum / 1000.0;
        double var = 0.0;
        for (std::size_t i = 0; i < NOISE_POINTS; ++i)
            var += (a[i] - mean) * (a[i] - mean);
        // The divisor is one less than the point count because the mean was taken from the same
        // points.
        var /= 999.0;
        sigma = std::sqrt(var < 0.0 ? 0.0 : var);
    } else {
        return store_measured(0.0);
    }
    if (curveToVolts(source.c_str(), width == 1 ? 1 : 2, &sigma) == -1)
        return -1;
    return store_measured(sigma - offset_div * vdiv);
}

// READS_ACQ_DELAY fills the first delay that run_step waits before it measures. The walk keeps its
// default, so run_step finds its channel in current_channel.
constexpr ProcedureShape RNDNOISE{
    .revision = "$Revision: 1.3 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
};

}  // namespace

int random_noise() { return run_procedure(RNDNOISE); }

}  // namespace vrx
