// channel_isolation: how much of a signal driven into one channel (the
// section's CHANNEL_SOURCE) reaches each other channel: the ratio of the
// drive to the crosstalk, whose amplitude a sine fit at the known frequency
// finds in the undriven channel's record.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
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

constexpr int ACQ_TIMEOUT_S = 40;
constexpr std::size_t FIT_POINTS = 256;
constexpr double DRIVE_MAX_VPP = 1.4;

// Takes the first entry of the CHANNEL_SOURCE list and ignores later ones. A read failure passes
// through as -1, while a missing list or an empty first entry records a control error of its own,
// so callers need only test for -1.
int source_channel(std::string* out)
{
    std::vector<std::string> v;
    const int found = read_text_list("CHANNEL_SOURCE", SCOPE_SECTION, &v);
    if (found == -1)
        return -1;
    if (found == 0 || v.empty() || v[0].empty())
        return record_error("CONTROL ERROR-> TEXT CHANNEL_SOURCE NOT FOUND");
    *out = v[0];
    return 0;
}

// Switches on the driven channel as well as the measured one, since run_step sets the scale of
// both.
int at_channel(const std::string&)
{
    std::string source;
    if (source_channel(&source) == -1)
        return -1;
    return dut_send(":SELECT:%s ON", source.c_str()) == -1 ? -1 : dut_send(":SELECT:%s ON", channel_source().c_str());
}

// An unreadable source shows as "?" here instead of stopping the step; run_step looks it up again
// and fails there.
void label_step()
{
    std::string source;
    const bool known = source_channel(&source) == 0;
    set_step_text("%-4s->%-4s %s", known ? source.c_str() : "?", step_state().channel_label.c_str(),
                  step_name(current_step().spec));
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, freq = 0.0, tdiv = 0.0;
    std::string source;
    if (t.read(3) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &freq) == -1 || t.number(2, &tdiv) == -1 ||
        source_channel(&source) == -1)
        return -1;
    const std::string measured = channel_source();
    const int ch = step_state().current_channel;
    if (route_send("CLOSE SG_OUT:%s", source.c_str()) == -1 || dut_send(":%s:VOLTS %e", source.c_str(), vdiv) == -1 ||
        dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":HORIZONTAL:MAIN:SCALE %e", tdiv) == -1 ||
        send_set_loc() == -1)
        return -1;
    // Ten divisions of drive up to the cap: 0.1 V/div gives 1.0 Vpp, while 0.2 V/div would give
    // 2.0 and is held to 1.4. The ratio at the end divides this same value, so it must stay the
    // one sent to the generator.
    const double drive = std::min(10.0 * vdiv, DRIVE_MAX_VPP);
    if (sg_send("FREQ %e; ATTEN %d; VPP %e; OUT ON", freq, proc_state().gen_atten, drive) == -1)
        return -1;
    delay(step_state().first_delay);
    std::vector<std::int16_t> record;
    double dt = 0.0;
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || dut_send("DATA:SOURCE %s", measured.c_str()) == -1 ||
        readDutWfm(&record, 2) == -1 || dut_number(&dt, "WFMPRE:%s:XINCR?", measured.c_str()) == -1)
        return -1;
    // The span below covers exactly the first 256 points, so a shorter record would be read past
    // its end.
    if (record.size() < FIT_POINTS) {
        (void)testError("runStep", "RECORD SHORTER THAN 256 POINTS");
        return -1;
    }
    EnobResult fit;
    // The last argument is the number of sine cycles in the fitted points: 1 ns per point at 10
    // MHz gives 2.56.
    if (bitslo(std::span<const std::int16_t>(record.data(), FIT_POINTS), 16, &fit, dt * freq * 256.0) == -1)
        return -1;
    // The fit gives half the swing in record units; doubling it matches the peak-to-peak drive,
    // and curveToVolts then scales it.
    double crosstalk = 2.0 * fit.amplitude;
    double offset = 0.0;
    if (dut_number(&offset, ":%s:OFFSET?", measured.c_str()) == -1 || curveToVolts(measured.c_str(), 2, &crosstalk) == -1)
        return -1;
    crosstalk -= offset;  // a peak-to-peak amplitude, not a level
    // Keeps zero, negative and NaN values out of the division below.
    if (!(crosstalk > 0.0)) {
        (void)testError("runStep", "NO CROSSTALK TO MEASURE");
        return -1;
    }
    // A larger result means better isolation: 1.0 V of drive over 0.004 V of crosstalk stores 250.
    if (store_plain(drive / crosstalk) == -1)
        return -1;
    return Sg("OUT OFF", 1) == -1 ? -1 : 0;
}

constexpr ProcedureShape CHANISO{
    .revision = "$Revision: 1.2 $",
    .result_kind = 3,
    .precision = 2,
    .limit_precision = 1,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .before_pass = at_channel,
    .label_step = label_step,
};

}  // namespace

int channel_isolation() { return run_procedure(CHANISO); }

}  // namespace vrx
