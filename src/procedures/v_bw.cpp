// vert_bandwidth: the response of each channel in dB at a test frequency,
// or at the worst point of a scan for dips, against a 10.01 MHz reference of
// six divisions; the channel's own noise is taken out of every reading.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "datalog/datalog.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// A step runs in a fixed order: RMS and mean with the generator off give the noise, a sine at
// REFERENCE_HZ gives the reference amplitude, then the optional scan and the test frequency are
// read through amplitude, which needs that noise. Readings pass through measure, which turns them
// into divisions, so they compare directly with one another. at_entry fills the two delays in the
// shared step state: first_delay follows set-up and generator on/off changes, second_delay follows
// a new offset or frequency. A failed call ends the step with -1, and no_sinewave is the way out
// when the signal is too small.
constexpr double REFERENCE_HZ = 10010000.0;
constexpr double REFERENCE_MAX_VPP = 1.4099574;
constexpr double REFERENCE_EXPECTED = 2.1213406873143827;  // RMS of 6 div p-p, in divisions
constexpr int SCAN_POINTS_MAX = 40;
constexpr std::int16_t WARMUP_STEP_MS = 5000;

// Both delays must be read before any channel or step uses them. Without mode 'a' the generator
// path is switched off and no warm-up takes place.
int at_entry()
{
    StepsState& s = step_state();
    if (test_delay("SETUP_DELAY", &s.first_delay) == -1 || test_delay("ACQ_DELAY", &s.second_delay) == -1)
        return -1;
    VarRecord v{};
    if (CntlVar("WARMUP_TIME", &v, SCOPE_TEST) == -1)
        return -1;
    const int atten = proc_state().gen_atten;
    if (!tmodeSet('a'))
        return sg_send("PATH OFF; ATTEN %d", atten);
    if (sg_send("PATH SG_OUT CH1; FREQ 500e6; ATTEN %d; VRMS 0.25;OUT ON", atten) == -1)
        return -1;
    // The 5 taken off here must match WARMUP_STEP_MS. The wait rounds up to whole steps: 12 s
    // shows 12, 7 and 2 and lasts 15 s, while zero skips it.
    for (long t = static_cast<long>(v.value); t > 0; t -= 5) {
        char line[64];
        std::snprintf(line, sizeof line, "Signal Generator Warmup(%ld sec)", t);
        show_line(line);
        delay(WARMUP_STEP_MS);
    }
    return Sg("OUT OFF", 1) == -1 ? -1 : 0;
}

// MF_SET_SEC, then the set-up's settling time.
int at_channel(const std::string&)
{
    if (sendCmdList("MF_SET_SEC", SCOPE_SECTION, step_state().current_channel) == -1)
        return -1;
    delay(step_state().first_delay);
    return 0;
}

// An immediate measurement in divisions: averaged five times at the
// settings whose readings scatter most.
int measure(const char* type, double vdiv, double* out)
{
    // Both bounds are exclusive, so exactly 2 mV/div and exactly 1 V/div take five readings.
    const int times = vdiv > 0.002 && vdiv < 1.0 ? 1 : 5;
    double sum = 0.0;
    for (int i = 0; i < times; ++i) {
        double v = 0.0;
        if (readDutImmed(type, &v, channel_source().c_str(), 0) == -1)
            return -1;
        sum += v;
    }
    *out = sum / times / vdiv;
    return 0;
}

// The signal's amplitude in divisions without the noise and the DC level.
int amplitude(double vdiv, double noise, double* out)
{
    double rms = 0.0, mean = 0.0;
    if (measure("RMS", vdiv, &rms) == -1 || measure("MEAN", vdiv, &mean) == -1)
        return -1;
    // RMS squared is the sum of the signal, noise and DC powers, so the last two are subtracted as
    // squares. Scatter can push the difference below zero; it then counts as amplitude 0, which
    // keeps the square root valid and lets run_step reject the result.
    const double power = rms * rms - noise * noise - mean * mean;
    *out = power > 0.0 ? std::sqrt(power) : 0.0;
    return 0;
}

// Both send results are dropped because the step has failed already; the return is always -1, so
// callers can return it directly.
int no_sinewave(int ch)
{
    (void)dut_send("CH%d:NOISYGAIN OFF", ch);
    (void)testError("runStep", "NO SINEWAVE SIGNAL PRESENT");
    return -1;
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, test_hz = 0.0;
    if (t.read(2) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &test_hz) == -1)
        return -1;
    char label[96];
    std::snprintf(label, sizeof label, "%s...(getting ref)", current_step().text);
    show_line(label);
    std::vector<std::string> scan;
    if (read_text_list("DIPFREQTABLE", SCOPE_STEP, &scan) == -1)
        return -1;
    double start = 0.0, stop = 0.0, step = 0.0;
    // All three entries, start, stop and step in Hz, must be present and numeric even when a start
    // of zero or less turns the scan off.
    if (scan.size() != 3 || !parse_double(trim(scan[0]), &start) || !parse_double(trim(scan[1]), &stop) ||
        !parse_double(trim(scan[2]), &step))
        return record_error("CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
    // Both ends are scanned, so the quotient must stay below 40: from 100 to 490 MHz by 10 MHz
    // gives 39, which is 40 points, while a stop of 500 MHz is refused. A step of zero or less is
    // refused too, since the loop below would never pass stop.
    if (start > 0.0 && (!(step > 0.0) || (stop - start) / step >= SCAN_POINTS_MAX)) {
        (void)testError("runStep", "DIP SCAN HAS MORE THAN 40 POINTS");
        return -1;
    }
    const StepsState& s = step_state();
    const int ch = s.current_channel;
    if (route_send("CLOSE SG_OUT:CH%d", ch) == -1 || send_set_loc() == -1 || dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 ||
        Sg("OUT OFF", 1) == -1)
        return -1;
    delay(s.first_delay);
    double r0 = 0.0, m0 = 0.0;
    if (measure("RMS", vdiv, &r0) == -1 || measure("MEAN", vdiv, &m0) == -1)
        return -1;
    // m0 is in divisions and is multiplied by vdiv to get volts: 0.5 division at 2 mV/div sets an
    // offset of 1 mV. RMS and mean are then read again, so the noise comes from the moved trace.
    if (vdiv < 0.005) {
        // The trace brought back to the middle, where the small settings' offset left it.
        if (dut_send("CH%d:OFFSET %e", ch, m0 * vdiv) == -1)
            return -1;
        delay(s.second_delay);
        if (measure("RMS", vdiv, &r0) == -1 || measure("MEAN", vdiv, &m0) == -1)
            return -1;
    }
    // RMS and mean are separate readings, so the difference can come out slightly negative; fabs
    // keeps the root real. For example, RMS 0.5 and mean 0.4 give a noise of 0.3 division.
    const double noise = std::sqrt(std::fabs(r0 * r0 - m0 * m0));

    char generator[COMMAND_BUFFER + 1];
    double expected = REFERENCE_EXPECTED;
    // Six divisions are asked for only while they stay under the generator ceiling, which is below
    // about 0.235 V/div. At 0.1 V/div that is 0.6 V p-p; at 0.5 V/div the ceiling leaves about 2.8
    // divisions.
    if (6.0 * vdiv < REFERENCE_MAX_VPP) {
        std::snprintf(generator, sizeof generator, "FREQ %e; VPP %lf; OUT ON", REFERENCE_HZ, 6.0 * vdiv);
    } else {
        std::snprintf(generator, sizeof generator, "FREQ %e; VPP %e; OUT ON", REFERENCE_HZ, REFERENCE_MAX_VPP);
        expected = 0.4985 / vdiv / 2.8284;
    }
    if (Sg(generator, 1) == -1)
        return -1;
    delay(s.first_delay);
    double rms = 0.0, mean = 0.0;
    if (measure("RMS", vdiv, &rms) == -1 || measure("MEAN", vdiv, &mean) == -1)
        return -1;
    const double ref_power = rms * rms - noise * noise - mean * mean;
    // The first test uses the raw RMS, noise and DC included: with six divisions it must reach 67
    // % of 2.12, about 1.42. The second keeps the reference above zero, because the response is
    // divided by it.
    if (rms < expected - 0.33 * expected || !(ref_power > 0.0))
        return no_sinewave(ch);
    const double reference = std::sqrt(ref_power);

    bool scanned = false;
    double lowest = 0.0, lowest_hz = 0.0;
    // Only the frequency is sent for each point; the level set for the reference is not sent
    // again. On equal amplitudes the earlier frequency is kept.
    for (double f = start; start > 0.0 && f <= stop; f += step) {
        char line[64];
        std::snprintf(line, sizeof line, "Checking %6.2lfMHz", f / 1e6);
        show_line(line);
        std::snprintf(generator, sizeof generator, "FREQ %e", f);
        if (Sg(generator, 1) == -1)
            return -1;
        delay(s.second_delay);
        double a = 0.0;
        if (amplitude(vdiv, noise, &a) == -1)
            return -1;
        if (!scanned || a < lowest) {
            lowest = a;
            lowest_hz = f;
        }
        scanned = true;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Checking %6.2lfMHz(MQC)", test_hz / 1e6);
    show_line(line);
    std::snprintf(generator, sizeof generator, "FREQ %e", test_hz);
    if (Sg(generator, 1) == -1)
        return -1;
    delay(s.second_delay);
    double at_test = 0.0;
    if (amplitude(vdiv, noise, &at_test) == -1)
        return -1;
    // A scan point replaces the test frequency only when it is strictly lower. An amplitude of 0
    // cannot go into the logarithm, so it ends in no_sinewave.
    const bool dip = scanned && lowest < at_test;
    const double response = dip ? lowest : at_test;
    if (!(response > 0.0))
        return no_sinewave(ch);
    char record[COMMAND_BUFFER + 40];
    std::snprintf(record, sizeof record, "P;;%.0lf;;;;;;%s;", (dip ? lowest_hz : test_hz) / 1e6, generator);
    // An amplitude ratio takes the factor 20: 1.5 divisions against a reference of 2.1213 stores
    // about -3.01 dB.
    if (store_plain(20.0 * std::log10(response / reference)) == -1 || Logi(record) == -1)
        return -1;
    return dut_send("CH%d:NOISYGAIN OFF", ch) == -1 || Sg("OUT OFF", 1) == -1 ? -1 : 0;
}

// READS_ACQ_DELAY is not listed here because at_entry reads ACQ_DELAY itself, and at_channel
// likewise sends MF_SET_SEC.
constexpr ProcedureShape V_BW{
    .revision = "$Revision: 1.4 $",
    .result_kind = 3,
    .reads = READS_STEP_OFFSET | READS_CHAN_RESET,
    .send_sec = false,
    .run_step = run_step,
    .enter = at_entry,
    .before_pass = at_channel,
};

}  // namespace

int vert_bandwidth() { return run_procedure(V_BW); }

}  // namespace vrx
