#include "procedures/hfcal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/mansrc.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/resultsm.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr double VPP_PER_VRMS = 2.8284;
constexpr int DAC_TOP = 4095;
constexpr int SEARCH_PASSES = 5;
constexpr double CLOSE_ENOUGH_DB = 0.03;
constexpr double REFERENCE_HZ = 10000000.0;
constexpr double TRANS_REFERENCE_HZ = 11000000.0;
// The generator's level for the reference, V rms, and the level that fills
// 6 divisions at the finer settings.
constexpr double REFERENCE_VRMS = 0.4985;
constexpr double TRANS_REFERENCE_VRMS = 0.5;
// The reference level of a generator the operator sets, V rms.
constexpr double MANUAL_REFERENCE_VRMS = 0.5;
// How a hand-set signal is checked: it fills 6 divisions within a tenth.
constexpr int MANUAL_DIVS = 6;
constexpr double MANUAL_TOLERANCE = 0.1;
// The time the DUT's trigger and acquisition settle in after the checks.
constexpr std::int16_t MANUAL_SETTLE_MS = 3000;
constexpr double REFERENCE_DIVS = 6.0;
// What is left of the noise measurement when more than this: no
// calibration can resolve 0.03 dB on it.
constexpr double NOISE_MAX_DIV = 1.5;
// A reading at or above this is the DUT's "cannot measure" (9.9E37).
constexpr double INVALID_READING = 1e37;
// The smallest amplitude the response in dB is taken of.
constexpr double AMPLITUDE_FLOOR = 1e-6;
constexpr std::int16_t SCREEN_SETTLE_MS = 250;
constexpr int SCREEN_ACQ_TIMEOUT_S = 20;
constexpr double SCREEN_LEVEL_DIVS = 7.56;

HfCalState& hf() { return proc_state().hf; }
int channel() { return step_state().current_channel; }
const char* channel_label() { return step_state().channel_label.c_str(); }

// A DUT command or a generator command formatted as the station formats
// them (100 characters).
__attribute__((format(printf, 1, 2))) int dut(const char* fmt, ...)
{
    std::array<char, 128> buf{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    return DutWrite(buf.data());
}

__attribute__((format(printf, 1, 2))) int sg(const char* fmt, ...)
{
    std::array<char, 128> buf{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    return Sg(buf.data(), 1) == -1 ? -1 : 0;
}

__attribute__((format(printf, 1, 2))) void show(const char* fmt, ...)
{
    std::array<char, 80> buf{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    show_line(buf.data());
}

int test_number(const char* name, double* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *value = v.value;
    return 0;
}

std::int16_t to_int16(double v)
{
    const double t = std::trunc(v);
    return static_cast<std::int16_t>(t < -32768 ? -32768 : t > 32767 ? 32767 : t);
}

std::int16_t to_delay(double ms) { return std::max<std::int16_t>(0, to_int16(ms)); }

int read_number_int16(const char* name, std::int16_t* out)
{
    double v = 0.0;
    if (test_number(name, &v) == -1)
        return -1;
    *out = to_int16(v);
    return 0;
}

int read_address(const char* name, long* out)
{
    double v = 0.0;
    if (test_number(name, &v) == -1)
        return -1;
    if (!(v >= 0.0 && v <= 2147483647.0))
        return record_error("CONTROL FILE ERROR: %s IS NO NV-RAM ADDRESS", name);
    *out = static_cast<long>(v);
    return 0;
}

// ---- the generator, by the source mode chosen at entry ------------------------------------

bool manual() { return manual_source_mode() != SOURCE_AUTOMATIC; }

// A generator command, with what it changes for an operator who sets the
// generator by hand; after a hand-set signal is checked, the DUT measures
// again as the calibration set it.
__attribute__((format(printf, 2, 3))) int gen(int change, const char* fmt, ...)
{
    std::array<char, 128> buf{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    const GeneratorCheck check{channel_label(), MANUAL_DIVS, MANUAL_TOLERANCE};
    if (sgOperation(buf.data(), change, check) == -1)
        return -1;
    if (!source_set_by_hand() || change < GEN_REFERENCE)
        return 0;
    if (dut(":ACQUIRE:MODE SAMPLE") == -1 || dut(":TRIGGER:MAIN:EDGE:SOURCE LINE") == -1)
        return -1;
    delay(MANUAL_SETTLE_MS);
    return 0;
}

int generator_off() { return gen(GEN_OUTPUT_OFF, "OUT OFF"); }

// The generator on the channel for a signal at `hz`: its route, and its
// path, so that every amplitude asked is the amplitude at this channel's
// input; in a manual mode the connection the operator makes.
int connect_generator(double hz)
{
    std::array<char, 16> label{};
    std::snprintf(label.data(), label.size(), "CH%d", channel());
    if (connectGenerator(label.data(), "", hz) == -1)
        return -1;
    return manual() ? 0 : sg("PATH SG_OUT CH%d", channel());
}

// ---- measurements -------------------------------------------------------------------------

// The immediate measurement in divisions: once between 2 mV and 1 V a
// division, the mean of three at the settings whose readings scatter more.
// A reading the DUT cannot make (9.9E37) ends the test, or with `off_scale`
// is told there.
int hf_measure(double volts, const char* type, double* out, bool* off_scale = nullptr)
{
    const int n = volts > 0.002 && volts < 1.0 ? 1 : 3;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double x = 0.0;
        if (readDutImmed(type, &x, channel_label(), 0) == -1)
            return -1;
        if (!(std::fabs(x) < INVALID_READING)) {
            if (off_scale) {
                *off_scale = true;
                return 0;
            }
            std::array<char, 60> m{};
            std::snprintf(m.data(), m.size(), "DUT CANNOT MEASURE %s ON %s", type, channel_label());
            (void)testError("hfMeasure", m.data());
            return -1;
        }
        sum += x;
    }
    *out = sum / n / volts;
    return 0;
}

int rms_and_mean(double volts, double* rms, double* mean, bool* off_scale = nullptr)
{
    return hf_measure(volts, "RMS", rms, off_scale) == -1 || hf_measure(volts, "MEAN", mean, off_scale) == -1 ? -1 : 0;
}

// The sine's amplitude: what the RMS holds beyond the noise and the mean.
double sine_part(double rms, double noise, double mean)
{
    return std::sqrt(std::max(0.0, rms * rms - noise * noise - mean * mean));
}

int amplitude(double volts, double noise, double* a)
{
    double rms = 0.0, mean = 0.0;
    if (rms_and_mean(volts, &rms, &mean) == -1)
        return -1;
    *a = sine_part(rms, noise, mean);
    return 0;
}

double response_db(double a, double reference) { return 20.0 * std::log10(std::max(a, AMPLITUDE_FLOOR) / reference); }

int set_dac(int dac, int value)
{
    return setDac(static_cast<std::int16_t>(dac), static_cast<std::int16_t>(value)) == -1 ? -1 : 0;
}

int no_sinewave()
{
    (void)testError("runStep", "NO SINEWAVE SIGNAL PRESENT");
    return -1;
}

// The noise of the channel with the generator off, in divisions. Without
// an operator to remove its cause, noise the search cannot work on (or
// that drives the trace off the screen) ends the test before any word is
// written.
int measure_noise(double volts, bool centre, double* noise)
{
    show_line("Getting noise ref...");
    if (centre && dut("CH%d:OFFSET 0", channel()) == -1)
        return -1;
    if (generator_off() == -1)
        return -1;
    delay(step_state().first_delay);
    double rms = 0.0, mean = 0.0;
    bool off_scale = false;
    if (rms_and_mean(volts, &rms, &mean, &off_scale) == -1)
        return -1;
    if (!off_scale && centre && volts < 0.005) {
        // The trace to the centre, where the sensitive settings keep it on screen.
        if (dut("CH%d:OFFSET %e", channel(), mean * volts) == -1)
            return -1;
        delay(step_state().second_delay);
        if (rms_and_mean(volts, &rms, &mean, &off_scale) == -1)
            return -1;
    }
    *noise = std::sqrt(std::fabs(rms * rms - mean * mean));
    // At a manual station the operator may find the cause (a cable left on,
    // a source beside the DUT) while the warning is shown, three times over.
    for (int shown = 0; off_scale || !(*noise <= NOISE_MAX_DIV);) {
        if (manual()) {
            show_lines_wait({hf().noise_warning});
            ++shown;
        }
        if (!manual() || shown == MANUAL_TRIES) {
            (void)testError("runStep", "NO-SIGNAL NOISE TOO HIGH");
            return -1;
        }
        delay(step_state().first_delay);
        off_scale = false;
        if (rms_and_mean(volts, &rms, &mean, &off_scale) == -1)
            return -1;
        *noise = std::sqrt(std::fabs(rms * rms - mean * mean));
    }
    return 0;
}

// The search of the DAC value at which the response at f is the target:
// from the readings at 0 and at the present value, the straight line
// through them gives the next value, at most five times, until the
// response is within 0.03 dB. A higher value lowers the response; a target
// out of reach pins the DAC at its end.
int cal_at_freq(double volts, double target_db, int dac, double noise, double reference, double hz, int* found)
{
    HfCalState& s = hf();
    const double target = std::pow(10.0, target_db / 20.0) * reference;
    show("Calibrating %6.2lfMHz...", hz / 1e6);
    const double p = target * volts * VPP_PER_VRMS;
    if (dut(":CURSOR:HBARS:POSITION1 %e", p / 2.0) == -1 || dut(":CURSOR:HBARS:POSITION2 %e", -p / 2.0) == -1)
        return -1;
    const std::int16_t settle = step_state().second_delay;
    int d = DAC_TOP;
    double slope = 0.0;
    for (int pass = 0; pass < SEARCH_PASSES; ++pass) {
        double a0 = 0.0, a1 = 0.0, a = 0.0;
        if (set_dac(dac, 0) == -1)
            return -1;
        delay(settle);
        if (amplitude(volts, noise, &a0) == -1)
            return -1;
        if (set_dac(dac, d) == -1)
            return -1;
        delay(settle);
        if (amplitude(volts, noise, &a1) == -1)
            return -1;
        if (d == 0 && a0 < target) {
            if (set_dac(dac, 0) == -1)
                return -1;
            s.response_db = response_db(a0, reference);
            s.amplitude = a0;
            *found = 0;
            return 0;
        }
        if (d == DAC_TOP && a1 > target) {
            if (set_dac(dac, DAC_TOP) == -1)
                return -1;
            s.response_db = response_db(a1, reference);
            s.amplitude = a1;
            *found = DAC_TOP;
            return 0;
        }
        if (d != 0)
            slope = (a1 - a0) / d;
        if (slope < -1e-9 || slope > 1e-9) {
            const double next = std::trunc((target - a0) / slope);
            d = next < 0.0 ? 0 : next > DAC_TOP ? DAC_TOP : static_cast<int>(next);
        } else {
            d /= 2;
        }
        if (set_dac(dac, d) == -1)
            return -1;
        delay(settle);
        if (amplitude(volts, noise, &a) == -1)
            return -1;
        s.response_db = response_db(a, reference);
        s.amplitude = a;
        show("Calibrating %6.2lfMHz...(%4.2lfdB)", hz / 1e6, s.response_db);
        if (std::fabs(target_db - s.response_db) < CLOSE_ENOUGH_DB)
            break;
    }
    *found = d;
    return 0;
}

// ---- step tables ----------------------------------------------------------------------------

int numbers(const std::vector<std::string>& entries, std::vector<double>* out)
{
    out->clear();
    for (const std::string& e : entries) {
        char* end = nullptr;
        const std::string t = trim(e);
        const double v = std::strtod(t.c_str(), &end);
        if (t.empty() || !end || *end != '\0' || !std::isfinite(v))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
        out->push_back(v);
    }
    return 0;
}

int ptable(std::size_t n, std::vector<double>* out)
{
    std::vector<std::string> entries;
    if (read_ptable(n, &entries) == -1)
        return -1;
    return numbers(entries, out);
}

void report_kind(std::int16_t kind, std::int16_t precision, std::int16_t limit_precision)
{
    StepRecord& step = current_step();
    step.CMP_DEF = kind;
    step.precision = precision;
    step.limit_precision = limit_precision;
}

// The report steps: the response the last adjustment achieved (a lower
// limit), or the dip ratio.
bool report_step(double mode)
{
    if (mode == 1.0) {
        report_kind(3, 3, 2);
        current_step().value = hf().response_db;
        return true;
    }
    if (mode == 2.0) {
        report_kind(0, 3, 2);
        current_step().value = hf().dip_ratio;
        return true;
    }
    return false;
}

int store_word(long address, int k, int value)
{
    return setWordConst(address, k, static_cast<std::int16_t>(std::clamp(value, 0, DAC_TOP))) == -1 ? -1 : 0;
}

// A word made of stored words: "3" "-" "5" is word 3 minus word 5.
int calc_dac(const std::vector<std::string>& texts, int* value)
{
    const long base = hf().store[static_cast<std::size_t>(channel() - 1)];
    long sum = 0;
    int sign = 1;
    for (const std::string& raw : texts) {
        const std::string t = trim(raw);
        if (t.empty())
            continue;
        if (t[0] >= '0' && t[0] <= '9') {
            std::int16_t w = 0;
            if (getWordConst(base, std::atoi(t.c_str()), &w) == -1)
                return -1;
            sum += sign * static_cast<long>(w);
        } else {
            sign = t[0] == '-' ? -1 : 1;
        }
    }
    // The DAC takes 0..4095: a difference below 0 is its lowest value.
    *value = static_cast<int>(std::clamp<long>(sum, 0, DAC_TOP));
    return 0;
}

// The reference sine at 10 MHz (or 11 MHz for the transition), with the
// level that fills 6 divisions or the generator's reference level; the
// expected RMS in divisions.
int reference_sine(double volts, double hz, double vrms, bool transition, double* expected)
{
    show_line("Getting freq ref...");
    if (connect_generator(hz) == -1)
        return -1;
    const double p0 = vrms * VPP_PER_VRMS;
    int rc = 0;
    if (REFERENCE_DIVS * volts >= p0) {
        rc = gen(GEN_LEVEL_AND_FREQUENCY, "FREQ %e; VPP %e; OUT ON", hz, p0);
        // What the level is on the screen, in divisions.
        *expected = transition ? vrms / volts / VPP_PER_VRMS : vrms / volts;
    } else {
        rc = gen(GEN_LEVEL_AND_FREQUENCY, "FREQ %e; VPP %lf; OUT ON", hz, REFERENCE_DIVS * volts);
        *expected = REFERENCE_DIVS / VPP_PER_VRMS;
    }
    return rc;
}

// ---- the step types ---------------------------------------------------------------------------

int hf_cal_step()
{
    HfCalState& s = hf();
    std::vector<double> t;
    if (ptable(5, &t) == -1)
        return -1;
    const double volts = t[0];
    double f_cal = t[1];
    const int k = to_int16(t[2]);
    const double target_db = t[3];
    if (report_step(t[4]))
        return 0;
    const std::size_t c = static_cast<std::size_t>(channel() - 1);
    // The word's index: its offset from the channel's first word.
    if (k < 1)
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");

    std::vector<std::string> calc;
    const int has_calc = read_text_list("CALC_DAC", SCOPE_STEP, &calc);
    if (has_calc == -1)
        return -1;
    if (has_calc == 1 && !says_none(calc)) {
        int value = 0;
        if (calc_dac(calc, &value) == -1 || store_word(s.store[c], k, value) == -1)
            return -1;
        report_kind(1, 0, 0);
        current_step().value = value;
        return 0;
    }
    if (!(volts > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");

    // The dip table, checked before anything is measured.
    double f_start = 0.0, f_stop = 0.0, f_step = 0.0, dip_db = 0.0;
    bool scan = false;
    std::vector<std::string> dip_entries;
    const int has_dip = read_text_list("DIPFREQTABLE", SCOPE_STEP, &dip_entries);
    if (has_dip == -1)
        return -1;
    if (has_dip == 1) {
        std::vector<double> dip;
        if (dip_entries.size() != 5)
            return record_error("CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
        if (numbers(dip_entries, &dip) == -1)
            return -1;
        f_start = dip[0];
        f_stop = dip[1];
        f_step = dip[2];
        dip_db = dip[3];
        scan = dip[4] != 0.0;
        if ((scan || f_start > 0.0) && dip_point_count(f_start, f_stop, f_step) == -1)
            return record_error("CONTROL FILE ERROR: DIPFREQTABLE HAS MORE THAN %d FREQUENCIES", DIP_POINTS_MAX);
    }

    if (dut(":CH%d:VOLTS %lf", channel(), volts) == -1 || sendCmdList("MF_SET_LOC", SCOPE_STEP, channel()) == -1)
        return -1;
    double noise = 0.0;
    if (measure_noise(volts, true, &noise) == -1)
        return -1;

    double expected = 0.0, rms_ref = 0.0, mean = 0.0;
    if (reference_sine(volts, REFERENCE_HZ, manual() ? MANUAL_REFERENCE_VRMS : REFERENCE_VRMS, false, &expected) == -1)
        return -1;
    delay(step_state().first_delay);
    if (rms_and_mean(volts, &rms_ref, &mean) == -1)
        return -1;
    if (0.2625 * expected > rms_ref)
        return no_sinewave();
    const double reference = sine_part(rms_ref, noise, mean);
    if (!(reference > 0.0))
        return no_sinewave();

    if (gen(GEN_FREQUENCY, "FREQ %e", f_cal) == -1)
        return -1;
    delay(step_state().first_delay);
    int d = 0;
    if (cal_at_freq(volts, target_db, s.dac[c], noise, reference, f_cal, &d) == -1)
        return -1;
    const double a_cal = s.amplitude;

    // The dip: a scan of the band, or a one-point check of the dip an
    // earlier step found.
    bool run_scan = scan;
    if (!scan && f_start > 0.0 && s.dip_hz > 0.0 && s.dip_hz != f_cal) {
        f_start = f_stop = s.dip_hz;
        run_scan = true;
    }
    if (run_scan) {
        std::vector<std::pair<double, double>> points;
        const int n = dip_point_count(f_start, f_stop, f_step);
        for (int i = 0; i < n; ++i) {
            const double f = f_start + i * f_step;
            show("Checking %6.2lfMHz...", f / 1e6);
            if (gen(GEN_FREQUENCY, "FREQ %e", f) == -1)
                return -1;
            delay(step_state().second_delay);
            double a = 0.0;
            if (amplitude(volts, noise, &a) == -1)
                return -1;
            points.emplace_back(f, a);
        }
        double lowest = a_cal;
        bool found = false;
        if (scan)
            s.dip_hz = f_cal;
        for (const auto& [f, a] : points) {
            if (a < lowest) {
                lowest = a;
                s.dip_hz = f;
                found = true;
            }
        }
        s.dip_ratio = s.dip_hz == f_cal ? 1.0 : lowest / a_cal;
        if (found) {
            if (scan && gen(GEN_FREQUENCY, "FREQ %e", s.dip_hz) == -1)
                return -1;
            f_cal = s.dip_hz;
            if (cal_at_freq(volts, dip_db, s.dac[c], noise, reference, f_cal, &d) == -1)
                return -1;
        }
    }

    std::array<char, 100> line{};
    std::snprintf(line.data(), line.size(), "P;;%.0lf;;;;;;%s;", f_cal / 1e6, cal_freq_label(channel(), volts).c_str());
    if (Logi(line.data()) == -1)
        return -1;
    if (store_word(s.store[c], k, d) == -1)
        return -1;
    report_kind(1, 0, 0);
    current_step().value = d;
    return generator_off();
}

int temp_set_step()
{
    show_step_status(current_step().text);
    double address = 0.0;
    std::string text;
    if (step_number("CAL_TEMP", &address) == -1 || readDutStr(":CALIBRATE:TEMPERATURE?", &text) == -1)
        return -1;
    // The reply goes back to the DUT in a command: only a whole number may.
    const std::string t = trim(text);
    double value = 0.0;
    if (!reply_number(t, &value) || value != std::trunc(value) || t.find_first_of(";:") != std::string::npos) {
        (void)testError("runStep", "CALIBRATION TEMPERATURE IS NO NUMBER");
        return -1;
    }
    if (dut(":BYTECONSTANT:AT %ld, %s", static_cast<long>(address), t.c_str()) == -1)
        return -1;
    report_kind(1, 0, 0);
    current_step().value = std::atoi(t.c_str());
    return 0;
}

int trans_cal_step()
{
    HfCalState& s = hf();
    std::vector<double> t;
    if (ptable(4, &t) == -1)
        return -1;
    const double volts = t[0], f_cal = t[1], target_db = t[2];
    if (report_step(t[3] == 1.0 ? 1.0 : 0.0))
        return 0;
    if (!(volts > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    const std::size_t c = static_cast<std::size_t>(channel() - 1);
    if (dut(":CH%d:VOLTS %lf", channel(), volts) == -1 || sendCmdList("MF_SET_LOC", SCOPE_STEP, channel()) == -1)
        return -1;
    double noise = 0.0;
    if (measure_noise(volts, false, &noise) == -1)
        return -1;
    double expected = 0.0, rms_ref = 0.0, mean = 0.0;
    if (reference_sine(volts, TRANS_REFERENCE_HZ, TRANS_REFERENCE_VRMS, true, &expected) == -1)
        return -1;
    delay(step_state().first_delay);
    if (rms_and_mean(volts, &rms_ref, &mean) == -1)
        return -1;
    if (expected - 0.33 * expected > rms_ref)
        return no_sinewave();
    const double reference = sine_part(rms_ref, noise, mean);
    if (!(reference > 0.0))
        return no_sinewave();
    if (gen(GEN_FREQUENCY, "FREQ %e", f_cal) == -1)
        return -1;
    delay(step_state().first_delay);
    int d = 0;
    if (cal_at_freq(volts, target_db, s.trans_dac[c], noise, reference, f_cal, &d) == -1)
        return -1;
    if (store_word(s.trans_sp, channel(), d) == -1)
        return -1;
    report_kind(1, 0, 0);
    current_step().value = d;
    return generator_off();
}

// One screening point at a setting: its amplitude in divisions after a
// single acquisition, noise and all.
int screen_point(double volts, double hz, bool level, double* a)
{
    if (dut(":CH%d:VOLTS %lf", channel(), volts) == -1)
        return -1;
    if (level && gen(GEN_LEVEL_AND_FREQUENCY, "FREQ %e; VPP %lf; OUT ON", hz, volts * SCREEN_LEVEL_DIVS) == -1)
        return -1;
    delay(SCREEN_SETTLE_MS);
    if (readDutAcq(SCREEN_ACQ_TIMEOUT_S) == -1)
        return -1;
    double rms = 0.0, mean = 0.0;
    if (rms_and_mean(volts, &rms, &mean) == -1)
        return -1;
    *a = std::sqrt(std::fabs(rms * rms - mean * mean));
    return 0;
}

struct Spread {
    double sum = 0, squares = 0, low = 0, high = 0;
};

int bw_screen_step()
{
    HfCalState& s = hf();
    std::vector<double> t;
    if (ptable(7, &t) == -1)
        return -1;
    const double va = t[0], vb = t[1], hz = t[2];
    const int points = to_int16(t[3]), first = std::max<int>(0, to_int16(t[4])), statistic = to_int16(t[5]);
    const bool regen = t[6] == 1.0;
    if (points < 0 || points > SCREEN_POINTS_MAX)
        return record_error("CONTROL FILE ERROR: BW_SCREEN HAS MORE THAN %d POINTS", SCREEN_POINTS_MAX);
    if (!(va > 0.0) || !(vb > 0.0) || statistic < 1 || statistic > 4)
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    std::FILE* file = s.data_file.get();
    if (connect_generator(hz) == -1 || gen(GEN_FREQUENCY, "FREQ %e", hz) == -1)
        return -1;
    if (statistic == 1 && file)
        std::fprintf(file, "\nChannel %d Data\n", channel());
    std::vector<double> a(static_cast<std::size_t>(points)), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (screen_point(va, hz, true, &a[i]) == -1 || screen_point(vb, hz, regen, &b[i]) == -1)
            return -1;
    }
    double measured = 0.0;
    if (first < points) {
        const auto from = static_cast<std::size_t>(first);
        const double n = static_cast<double>(a.size() - from);
        double ma = 0.0, mb = 0.0;
        for (std::size_t i = from; i < a.size(); ++i) {
            ma += a[i];
            mb += b[i];
        }
        ma /= n;
        mb /= n;
        if (!(ma > 0.0) || !(mb > 0.0))
            return no_sinewave();
        Spread sa, sb;
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] /= ma;
            b[i] /= mb;
            if (i >= from) {
                const bool first_point = i == from;
                for (auto [x, sp] : {std::pair{a[i], &sa}, std::pair{b[i], &sb}}) {
                    sp->sum += x;
                    sp->squares += x * x;
                    sp->low = first_point ? x : std::min(sp->low, x);
                    sp->high = first_point ? x : std::max(sp->high, x);
                }
            }
            if (file)
                std::fprintf(file, "%d:\t%f, %f\n", static_cast<int>(i + 1), a[i], b[i]);
        }
        switch (statistic) {
        case 1: measured = sa.high - sa.low; break;
        case 2: measured = sa.squares / n - (sa.sum / n) * (sa.sum / n); break;
        case 3: measured = sb.high - sb.low; break;
        default: measured = sb.squares / n - (sb.sum / n) * (sb.sum / n); break;
        }
    }
    current_step().value = 100.0 * measured;
    if (file) {
        std::fprintf(file, "\n%s %lf\n", current_step().text, current_step().value);
        std::fflush(file);
    }
    return generator_off();
}

int hf_step()
{
    if (sendCmdList("MF_SET_LOC", SCOPE_STEP, channel()) == -1)
        return -1;
    const char* type = hf().test_type.c_str();
    if (containsText(type, "HF_CAL"))
        return hf_cal_step();
    if (containsText(type, "TEMP_SET"))
        return temp_set_step();
    if (containsText(type, "TRANS_CAL_SP"))
        return trans_cal_step();
    if (containsText(type, "BW_SCREEN"))
        return bw_screen_step();
    return record_error("CONTROL FILE ERROR: NO STEP TYPE FOR TEST_TYPE %s", type);
}

// ---- the frame around the walk ---------------------------------------------------------------

int warm_up_generator()
{
    HfCalState& s = hf();
    // A hand generator has none of this: it warms up while the station is on.
    if (source_set_by_hand())
        return 0;
    if (!tmode_has('a'))
        return sg("PATH OFF; ATTEN %d", proc_state().gen_atten);
    if (sg("PATH SG_OUT CH1; FREQ 500e6; ATTEN %d; VRMS 0.25;OUT ON", proc_state().gen_atten) == -1)
        return -1;
    for (int left = s.warmup_s; left > 0; left -= 5) {
        show("Signal Generator Warmup(%d sec)", left);
        delay(5000);
    }
    return generator_off();
}

int read_variables()
{
    HfCalState& s = hf();
    s = HfCalState{};
    StepsState& st = step_state();
    double v = 0.0;
    if (test_number("SETUP_DELAY", &v) == -1)
        return -1;
    st.first_delay = to_delay(v);
    if (test_number("ACQ_DELAY", &v) == -1)
        return -1;
    st.second_delay = to_delay(v);
    if (read_number_int16("WARMUP_TIME", &s.warmup_s) == -1)
        return -1;
    if (chooseSourceMode(SOURCE_GENERATOR) == -1)
        return -1;
    if (source_set_by_hand()) {
        char* text = nullptr;
        if (CntlText("MAN_INST", &text, SCOPE_TEST) == -1)
            return -1;
        show_lines_wait({text ? text : ""});
        clear_work();
    }
    if (manual()) {
        char* text = nullptr;
        if (CntlText("NOISEWARN", &text, SCOPE_TEST) == -1)
            return -1;
        s.noise_warning = text ? text : "";
    }
    if (read_number_int16("INIT_DAC", &s.init_dac) == -1 || read_number_int16("TRANS_CAL_FISO_DAC", &s.fiso_dac) == -1 ||
        read_number_int16("CAL_OFFSET", &s.cal_offset) == -1)
        return -1;
    if (warm_up_generator() == -1)
        return -1;
    for (int n = 1; n <= 4; ++n) {
        std::array<char, 20> name{};
        const auto i = static_cast<std::size_t>(n - 1);
        std::snprintf(name.data(), name.size(), "HF_CAL_STORE%d", n);
        if (read_address(name.data(), &s.store[i]) == -1)
            return -1;
        std::snprintf(name.data(), name.size(), "HF_CAL_CONST%d", n);
        if (read_number_int16(name.data(), &s.dac[i]) == -1)
            return -1;
        std::snprintf(name.data(), name.size(), "TRANS_CAL_DAC%d", n);
        if (read_number_int16(name.data(), &s.trans_dac[i]) == -1)
            return -1;
    }
    return read_address("TRANS_CAL_FISO", &s.trans_fiso) == -1 || read_address("TRANS_CAL_SP", &s.trans_sp) == -1 ? -1 : 0;
}

int section_begin(const std::string&)
{
    HfCalState& s = hf();
    char* type = nullptr;
    if (CntlText("TEST_TYPE", &type, SCOPE_SECTION) == -1)
        return -1;
    s.test_type = type ? type : "";
    if (!containsText(s.test_type.c_str(), "SCREEN"))
        return 0;
    VarRecord v{};
    if (CntlVar("WRITE_DATA_FILE", &v, SCOPE_SECTION) == -1)
        return -1;
    if (v.value == 0.0)
        return 0;
    std::FILE* f = dos_fopen("relay.var", "w");
    if (!f)
        return record_error("VEXA ERROR-> CANNOT CREATE THE DATA FILE relay.var");
    s.data_file.reset(f, std::fclose);
    std::fprintf(f, "%s %s\n", run().dut.name.c_str(), run().dut_serial.c_str());
    return 0;
}

// Each channel's pass of a calibration section starts from the initial
// words.
int channel_begin(const std::string&)
{
    const HfCalState& s = hf();
    if (!containsText(s.test_type.c_str(), "HF_CAL"))
        return 0;
    const long base = s.store[static_cast<std::size_t>(channel() - 1)];
    for (int j = 1; j <= s.cal_offset; ++j) {
        if (setWordConst(base, j, s.init_dac) == -1)
            return -1;
    }
    for (int j = 1; j <= 4; ++j) {
        if (setWordConst(s.trans_fiso, j, s.fiso_dac) == -1)
            return -1;
    }
    return 0;
}

int section_end(int result)
{
    HfCalState& s = hf();
    if (current_step().failed_steps > 0 && manual())
        calFailedNotice(running_test().c_str());
    if (s.data_file) {
        std::FILE* f = s.data_file.get();
        const bool written = std::fflush(f) == 0 && !std::ferror(f);
        s.data_file.reset();
        if (!written && result == 0)
            result = record_error("VEXA ERROR-> CANNOT WRITE THE DATA FILE relay.var");
    }
    return result;
}

// A screening sequence measures and stores nothing in the DUT.
bool stores()
{
    const SequenceRecord* seq = sequence_record();
    return !(seq && containsText(seq->label.c_str(), "SCREEN"));
}

constexpr ProcedureShape HF_CAL{
    .revision = "$Revision: 1.23 $",
    .result_kind = 1,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::per_channel,
    .reads = READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = hf_step,
    .read_variables = read_variables,
    .section_begin = section_begin,
    .before_pass = channel_begin,
    .section_end = section_end,
    .calibration = true,
    .stores = stores,
};

}  // namespace

int dip_point_count(double start, double stop, double step)
{
    if (!(start > 0.0) || !(stop >= start) || !std::isfinite(stop))
        return -1;
    if (stop == start)
        return 1;
    if (!(step > 0.0))
        return -1;
    const double n = std::floor((stop - start) / step + 1e-9) + 1.0;
    return n > DIP_POINTS_MAX ? -1 : static_cast<int>(n);
}

std::string cal_freq_label(int channel, double volts_per_div)
{
    std::array<char, 48> buf{};
    if (volts_per_div < 1.0)
        std::snprintf(buf.data(), buf.size(), "CH%d %.0fmV Cal freq (MHz)", channel, volts_per_div * 1000.0);
    else
        std::snprintf(buf.data(), buf.size(), "CH%d %.0fV Cal freq (MHz)", channel, volts_per_div);
    return buf.data();
}

int hf_cal() { return run_procedure(HF_CAL); }

}  // namespace vrx
