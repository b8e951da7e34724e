/*
 * Measures the DUT's gain constant for the X1, X10 and X100 ranges on CH2 and writes the three to
 * its constants. For each range a source level of each sign is measured first, then a bisection
 * finds the DAC code that gives the same mean, and the gain follows from the distance between the
 * two codes. CvrResults in the procedure state carries addresses, codes and gains between the
 * steps, so cvr_begin has to fill it before any step runs, and a DAC report step shows only what
 * an earlier gain step left there.
 */
#include "procedures/cvrcal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/mansrc.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/spc.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"

namespace vrx {
namespace {

constexpr int IGNORED_DURING_SEARCH[] = {542};
constexpr std::size_t RANGES = 3;

CvrResults& cvr() { return proc_state().cvr; }

// Ranges count from 1, the result arrays from 0.
std::size_t index_of(int range) { return static_cast<std::size_t>(range - 1); }

std::string format(const char* fmt, double v)
{
    char text[80];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

int send(const std::string& command) { return DutWrite(command.c_str()) == -1 ? -1 : 0; }

// Event 542 (a measurement the DUT cannot make, while the trace is off
// screen) is taken quietly while the search runs, and never after it.
class IgnoreInvalid {
public:
    // A constructor cannot return a failure, so it is kept in rc() and the user has to test it
    // before measuring.
    IgnoreInvalid() : rc_(DutIgnore(IGNORED_DURING_SEARCH)) {}
    // Runs on every way out of the search, early error returns included, so the ignore list cannot
    // outlive it.
    ~IgnoreInvalid() { (void)DutIgnore({}); }
    // A copy's destructor would clear the ignore list while the first object still needs it.
    IgnoreInvalid(const IgnoreInvalid&) = delete;
    IgnoreInvalid& operator=(const IgnoreInvalid&) = delete;
    int rc() const { return rc_; }

private:
    int rc_;
};

void settle() { delay(step_state().first_delay); }

int read_mean(double* m, int histogram) { return readDutSeq("MEAN", m, "CH2", histogram, 20); }

int test_number(const char* name, double* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *value = v.value;
    return 0;
}

// ---- the source, by the mode chosen at entry

int set_level(const std::string& command)
{
    if (manual_source_mode() == SOURCE_HAND_RV81)
        return psCvrCal(command.c_str(), "CH2");
    // A source with an output switch (the calibrator's scope head) is off
    // until told; the RV81 takes OUT ON as its own last setting again.
    if (command == "RESET")
        return Ps("RESET", 1);
    return Ps((command + "; OUT ON").c_str(), 1);
}

int connect_channel2()
{
    if (manual_source_mode() == SOURCE_AUTOMATIC)
        return route("CLOSE PS_OUT:CH2");
    return manRoute("CH2", "", 0.0);
}

// ---- the gain of one range

int measure_gain(int range, double volts, int start_low, int start_high, double* gain)
{
    CvrResults& r = cvr();
    double m_plus = 0.0, m_minus = 0.0, high = 0.0, low = 0.0;
    if (centerDacVolts(volts, &m_plus) == -1 || dacRefLevelMatch(m_plus, start_high, range, &high) == -1 ||
        centerDacVolts(-volts, &m_minus) == -1 || dacRefLevelMatch(m_minus, start_low, range, &low) == -1)
        return -1;
    // Codes that do not rise with the level give no gain at all.
    if (!(high > low) || !(r.reference_volts > 0.0)) {
        (void)testError("dacRefLevelMatch", "TOO FAR AWAY FROM REFERENCE LEVEL");
        return -1;
    }
    *gain = volts * 4096.0 / ((high - low) * r.reference_volts);
    r.code_high[index_of(range)] = high;
    r.code_low[index_of(range)] = low;
    return 0;
}

int gain_step(const std::string& type)
{
    StepRecord& step = current_step();
    step.CMP_DEF = 1;
    step.precision = 4;
    step.limit_precision = 2;
    int range = 0;
    // The _CAL ending keeps the names apart: X100_CAL does not contain X10_CAL or X1_CAL.
    if (containsText(type.c_str(), "X100_CAL"))
        range = CVR_X100;
    else if (containsText(type.c_str(), "X10_CAL"))
        range = CVR_X10;
    else if (containsText(type.c_str(), "X1_CAL"))
        range = CVR_X1;
    if (range == 0) {
        (void)testError("runStep", "NO X1, X10, X100 IN CONTROL FILE");
        return -1;
    }
    if (manual_source_mode() == SOURCE_AUTOMATIC && Ps("RESET", 1) == -1)
        return -1;
    double start_low = 0.0, start_high = 0.0, volts = 0.0, increment = 0.0, volts_per_div = 0.0;
    if (step_number("DAC_START_LOW", &start_low) == -1 || step_number("DAC_START_HIGH", &start_high) == -1 ||
        step_number("DAC_VOLT_RANGE", &volts) == -1 || step_number("DAC_INCR", &increment) == -1 ||
        step_number("VOLTSPERDIV", &volts_per_div) == -1)
        return -1;
    // Codes are 12 bits wide. The comparisons also turn down NaN, and they must come before the
    // casts to int below.
    const auto in_codes = [](double x) { return x >= 0.0 && x <= 4095.0; };
    if (!in_codes(start_low) || !in_codes(start_high) || !(increment >= 1.0 && increment <= 4095.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    cvr().increment = static_cast<int>(increment);
    if (send(format("CH2:VOLTS %e", volts_per_div)) == -1 || send(":CH2:NOISYGAIN ON") == -1)
        return -1;
    double gain = 0.0;
    // NOISYGAIN is switched off on the failure path too; the step still returns -1 whatever that
    // command gives.
    if (measure_gain(range, volts, static_cast<int>(start_low), static_cast<int>(start_high), &gain) == -1) {
        (void)send(":CH2:NOISYGAIN OFF");
        return -1;
    }
    if (send(":CH2:NOISYGAIN OFF") == -1)
        return -1;
    // The unscaled gain is what cvr_write stores; only the reported value is scaled. With a
    // nominal 0.1, an X100 gain of 0.00101 is reported as 0.101.
    cvr().gain[index_of(range)] = gain;
    // Each range's gain comparable with the nominal X1 gain.
    step.value = gain * (range == CVR_X100 ? 100.0 : range == CVR_X10 ? 10.0 : 1.0);
    return 0;
}

// A report step: the code a gain step found.
int dac_step(const std::string& type)
{
    StepRecord& step = current_step();
    step.CMP_DEF = 0;
    struct Report {
        const char* name;
        int range;
        bool high;
    };
    constexpr Report reports[] = {
        {"X1_DAC_LOW", CVR_X1, false},    {"X1_DAC_HIGH", CVR_X1, true},    {"X10_DAC_LOW", CVR_X10, false},
        {"X10_DAC_HIGH", CVR_X10, true},  {"X100_DAC_LOW", CVR_X100, false}, {"X100_DAC_HIGH", CVR_X100, true},
    };
    // A name that matches no entry leaves the step's value as it was.
    for (const Report& r : reports) {
        if (type == r.name)
            step.value = r.high ? cvr().code_high[index_of(r.range)] : cvr().code_low[index_of(r.range)];
    }
    return 0;
}

// Names with SPC or DAC are taken out first; anything else goes to gain_step, which rejects a name
// without a range.
int cvr_step()
{
    std::string type;
    if (step_text("GAIN_TYPE", &type) == -1)
        return -1;
    if (containsText(type.c_str(), "SPC"))
        return spcCalibration(true);
    if (containsText(type.c_str(), "DAC"))
        return dac_step(type);
    return gain_step(type);
}

// ---- the frame

int cvr_begin()
{
    CvrResults& r = cvr();
    // Starts from a fresh record, so gains of an earlier run cannot make cvr_complete true.
    r = CvrResults{};
    double address = 0.0, dac = 0.0, resolution = 0.0;
    if (test_number("DEFAULT_CVR_GAIN", &r.default_gain) == -1 || test_number("CVR_CAL_ADDR", &address) == -1 ||
        test_number("CVR_VOLTAGE", &r.reference_volts) == -1 || test_number("DAC_NUMBER", &dac) == -1 ||
        test_number("RESOLUTION", &resolution) == -1)
        return -1;
    // Checked before the casts, since converting an out-of-range double to an integer is
    // undefined.
    if (!(address >= 0.0 && address <= 2147483647.0) || !(dac >= 0.0 && dac <= 255.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    r.address = static_cast<long>(address);
    r.dac = static_cast<std::int16_t>(dac);
    // RESOLUTION is a percentage: 2 becomes 0.02 of the target level.
    r.tolerance = resolution / 100.0;
    // The starting constants: the nominal gains, until the measured ones replace them.
    const double g = r.default_gain;
    if (setFloatConst(r.address, CVR_X1, g) == -1 || setFloatConst(r.address, CVR_X10, g / 10.0) == -1 ||
        setFloatConst(r.address, CVR_X100, g / 100.0) == -1)
        return -1;
    return chooseSourceMode(SOURCE_DC);
}

int cvr_before_pass(const std::string& section)
{
    // The SPC section needs no source on CH2; the others measure it.
    return containsText(section.c_str(), "SPC") ? 0 : connect_channel2();
}

int cvr_after_section(const std::string&)
{
    if (current_step().failed_steps > 0 && manual_source_mode() != SOURCE_AUTOMATIC)
        calFailedNotice(running_test().c_str());
    return send(":CH2:NOISYGAIN OFF");
}

// A gain of exactly 0.0 counts as not measured; measure_gain cannot store one for a non-zero
// level.
bool cvr_complete()
{
    for (double g : cvr().gain) {
        if (g == 0.0)
            return false;
    }
    return true;
}

// Replaces the nominal gains that cvr_begin put at the same address and indexes.
int cvr_write()
{
    const CvrResults& r = cvr();
    for (int range : {CVR_X100, CVR_X10, CVR_X1}) {
        if (setFloatConst(r.address, range, r.gain[index_of(range)]) == -1)
            return -1;
    }
    return 0;
}

int cvr_not_passed() { return route("RESET"); }

// Parks the DAC at mid-scale in every mode; with a source run by hand it also zeroes the offset
// and resets the source.
int cvr_finish()
{
    if (send(":CH2:NOISYGAIN OFF") == -1 || setDac(cvr().dac, CVR_DAC_MID) == -1)
        return -1;
    if (manual_source_mode() == SOURCE_AUTOMATIC)
        return 0;
    return send(":CH2:OFFSET 0.0") == -1 || set_level("RESET") == -1 ? -1 : 0;
}

constexpr ProcedureShape CVR_CAL{
    .revision = "$Revision: 1.3 $",
    .result_kind = 1,
    .precision = 4,
    .limit_precision = 2,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .unlock = true,
    .run_step = cvr_step,
    .enter = cvr_begin,
    .before_pass = cvr_before_pass,
    .after_section = cvr_after_section,
    .unasked_sections = "SPC",
    .calibration = true,
    .results_complete = cvr_complete,
    .incomplete_where = "cvr_cal",
    .incomplete_message = "CVR CAL HAS FAILED TO COMPLETE",
    .write_constants = cvr_write,
    .not_passed = cvr_not_passed,
    .finish = cvr_finish,
};
// Ties the range count to the size of the gain array that index_of indexes.
static_assert(RANGES == std::tuple_size_v<decltype(CvrResults::gain)>);

}  // namespace

// Closes in on the level in three readings: one at five times the scale so that an inexact level
// still lands on screen, then two at the original scale, each after moving the offset to the last
// mean. CH2 is left with its offset on the level, and the third mean is returned.
int centerDacVolts(double level, double* mean)
{
    const IgnoreInvalid ignore;
    if (ignore.rc() == -1)
        return -1;
    double s = 0.0, m = 0.0;
    if (send(format(":CH2:OFFSET %e", level)) == -1 || readDutNum("CH2:VOLTS?", &s) == -1 ||
        send(format("CH2:VOLTS %e", s * 5.0)) == -1 || set_level(format("VOLTS %e", level)) == -1)
        return -1;
    settle();
    if (read_mean(&m, 1) == -1 || send(format("CH2:VOLTS %e", s)) == -1 || send(format(":CH2:OFFSET %e", m)) == -1)
        return -1;
    settle();
    if (read_mean(&m, 1) == -1 || send(format(":CH2:OFFSET %e", m)) == -1)
        return -1;
    settle();
    if (read_mean(&m, 1) == -1)
        return -1;
    // Written as a negated range so that a NaN mean fails as well.
    if (!(m >= -CVR_MEAN_LIMIT && m <= CVR_MEAN_LIMIT)) {
        (void)testError("centerDacVolts", "DC VOLTAGE FAILURE IN CVR CAL");
        return -1;
    }
    *mean = m;
    return 0;
}

// Bisects the codes from start - increment (not below 0) up to start for the one whose mean equals
// target. It relies on the mean rising with the code, and returns a fractional code.
int dacRefLevelMatch(double target, int start, int range, double* code)
{
    const CvrResults& r = cvr();
    const IgnoreInvalid ignore;
    if (ignore.rc() == -1)
        return -1;
    int hi = start;
    int lo = std::max(start - cvr().increment, 0);
    if (send(":CALIBRATE CVRSETUP") == -1 || send(":CALIBRATE:REFSELECT " + std::to_string(range)) == -1)
        return -1;
    int g = lo + (hi - lo) / 2;
    double s = 0.0, m = 0.0;
    if (setDac(r.dac, static_cast<std::int16_t>(g)) == -1 || readDutNum("CH2:VOLTS?", &s) == -1 ||
        send(format("CH2:VOLTS %e", s * 5.0)) == -1)
        return -1;
    settle();
    if (read_mean(&m, 0) == -1)
        return -1;
    bool zoomed = false, high_set = false, low_set = false;
    double m_hi = 0.0, m_lo = 0.0;
    for (;;) {
        // s is the original volts per division, so near means within three of those divisions:
        // with s at 0.01 V, within 0.03 V of the target.
        if (!zoomed && high_set && low_set && m > target - 3.0 * s && m < target + 3.0 * s) {
            // Both bounds seen and the reading near: the last bracketing at
            // full sensitivity, in a window a little wider.
            if (send(format("CH2:VOLTS %e", s)) == -1)
                return -1;
            zoomed = true;
            // The coarse readings may have put a bound slightly on the wrong side; three codes
            // each way let the fine readings correct that.
            hi = std::min(hi + 3, 4095);
            lo = std::max(lo - 3, 0);
        }
        settle();
        if (read_mean(&m, 0) == -1)
            return -1;
        // With the bounds two or more codes apart the midpoint lies strictly between them, so
        // every pass narrows the window and the loop ends.
        if (hi - lo <= 1) {
            const double t = std::fabs(r.tolerance * target);
            // A bound never measured gives nothing to interpolate between.
            const bool near = std::fabs(m) >= std::fabs(target) - t && std::fabs(m) <= std::fabs(target) + t;
            if (!high_set || !low_set || !near || m_hi == m_lo) {
                (void)testError("dacRefLevelMatch", "TOO FAR AWAY FROM REFERENCE LEVEL");
                return -1;
            }
            *code = lo + (target - m_lo) / (m_hi - m_lo);
            return send(":CH2:COUPLING DC");
        }
        if (m > target) {
            hi = g;
            m_hi = m;
            high_set = true;
        } else {
            lo = g;
            m_lo = m;
            low_set = true;
        }
        g = lo + (hi - lo) / 2;
        if (setDac(r.dac, static_cast<std::int16_t>(g)) == -1)
            return -1;
    }
}

int cvr_cal() { return run_procedure(CVR_CAL); }

}  // namespace vrx
