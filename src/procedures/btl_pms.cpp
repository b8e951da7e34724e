// pmsCheck: the frequency at which a trigger's PMS status bit lets go. The
// trigger board is put in its PMS mode by its mode words; the sine on CH1 is
// walked down until the status word shows the bit, then bisected to the
// resolution; the step's value is the width of the envelope trace at the
// lowest frequency found with the bit clear, and the frequency goes to the
// data log beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/cntl_interface.h"
#include "datalog/datalog.h"
#include "dut/rdutlib.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "procedures/mansrc.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/tmode.h"

namespace vrx {
namespace {

constexpr int ACQ_TIMEOUT_S = 10;
constexpr int READINGS = 10;
constexpr int TOLERATED_UNSET = 3;
constexpr std::int16_t RATE_WINDOW_MS = 5000;
// The envelope record: 500 points of one byte.
constexpr std::size_t ENVELOPE_POINTS = 500;
constexpr double NO_EDGE_WIDTH_S = 5e-09;
// The bisection halves a span of at most a few GHz in MHz: far fewer passes.
constexpr int BISECTION_MAX = 64;
constexpr long COARSE_STEPS_MAX = 1000;

// A 32-bit unsigned control value.
int word_value(const char* name, double v, unsigned long* out)
{
    if (!(v >= 0.0 && v <= 4294967295.0) || v != std::floor(v))
        return record_error("CONTROL FILE ERROR: %s IS NO 32-BIT VALUE", name);
    *out = static_cast<unsigned long>(v);
    return 0;
}

int at_entry()
{
    auto& board = proc_state().verify.pms;
    board = {};
    const struct {
        const char* name;
        unsigned long* out;
    } words[] = {
        {"PMS_ADDRESS", &board.pms_address},         {"DELAY_BTL_ADDRESS", &board.delay_address},
        {"DELAY_BTL_MODE_DATA", &board.delay_mode},  {"MAIN1_BTL_ADDRESS", &board.main1_address},
        {"MAIN2_BTL_ADDRESS", &board.main2_address}, {"MAIN1_BTL_MODE_DATA", &board.main1_mode},
        {"MAIN2_BTL_MODE_DATA", &board.main2_mode},
    };
    for (const auto& w : words) {
        VarRecord v{};
        if (CntlVar(w.name, &v, SCOPE_TEST) == -1 || word_value(w.name, v.value, w.out) == -1)
            return -1;
    }
    if (test_delay("ENV_ACQ_DELAY", &step_state().second_delay) == -1)
        return -1;
    if (tmode_has('a'))
        return sg_send("PATH SG_OUT CH1");
    if (manual_source_mode() == SOURCE_AUTOMATIC)
        return sg_send("PATH OFF; ATTEN %d", proc_state().gen_atten);
    return 0;
}

// The status word read as a whole number; a reply that is none fails.
int status_word(unsigned long* w)
{
    const auto& board = proc_state().verify.pms;
    double v = 0.0;
    if (dut_send("ADDRESS %lu", board.pms_address) == -1 || readDutNum("WORD?", &v) == -1)
        return -1;
    if (!(v >= 0.0 && v <= 4294967295.0) || v != std::floor(v))
        return record_error("TESTERROR-> runStep: STATUS WORD %.6g IS NO WORD", v);
    *w = static_cast<unsigned long>(v);
    return 0;
}

// The acquisitions a second over five seconds of free running.
int acquisition_rate(double* rate)
{
    double c1 = 0.0, c2 = 0.0;
    if (dut_send(":ACQUIRE:STOPAFTER RUNSTOP; STATE RUN") == -1)
        return -1;
    delay(step_state().first_delay);
    if (readDutNum(":ACQUIRE:NUMACQ?", &c1) == -1)
        return -1;
    delay(RATE_WINDOW_MS);
    if (dut_send(":ACQUIRE:STATE STOP") == -1 || readDutNum(":ACQUIRE:NUMACQ?", &c2) == -1)
        return -1;
    *rate = (c2 - c1) / 5.0;
    return 0;
}

// Strict: set only when every reading is. Tolerant: set with at most three
// readings clear, or else when the trigger no longer keeps up with the
// acquisitions the step expects (`threshold` a second).
int pms_set(bool tolerant, double threshold, bool* set)
{
    *set = false;
    const auto& board = proc_state().verify.pms;
    if (dut_send(":ACQUIRE:STOPAFTER SEQUENCE") == -1)
        return -1;
    int unset = 0;
    for (int i = 0; i < READINGS; ++i) {
        unsigned long w = 0;
        if (dut_send(":ACQUIRE:STATE RUN") == -1)
            return -1;
        delay(step_state().first_delay);
        if (status_word(&w) == -1)
            return -1;
        if ((w & board.mask) == 0) {
            ++unset;
            if (!tolerant)
                return 0;
        }
    }
    if (!tolerant || unset <= TOLERATED_UNSET) {
        *set = true;
        return 0;
    }
    double rate = 0.0;
    if (acquisition_rate(&rate) == -1)
        return -1;
    *set = 0.7 * threshold > rate;
    return 0;
}

int sg_mhz(long mhz) { return sg_send("FREQ %lde6", mhz); }

// The width of the envelope's trace at its first rising crossing, in
// seconds (5 ns when the record shows no such crossing).
int trace_width(double* width)
{
    VarRecord count{}, timeout{}, start{};
    if (CntlVar("NUMACQS", &count, SCOPE_TEST) == -1 || CntlVar("ACQ_TIMEOUT", &timeout, SCOPE_TEST) == -1)
        return -1;
    if (dut_send(":ACQUIRE:MODE ENVELOPE; STOPAFTER RUNSTOP") == -1 || dut_send(":ACQUIRE:STATE STOP; STATE RUN") == -1)
        return -1;
    const StepsState& s = step_state();
    delay(s.first_delay);
    const double limit_s = std::isfinite(timeout.value) ? std::clamp(timeout.value, 0.0, 86400.0) : 0.0;
    const double deadline = static_cast<double>(now_ms()) + limit_s * 1000.0 + 1000.0;
    // Each pass waits at least a millisecond, so the deadline ends it.
    const auto pause = static_cast<std::int16_t>(std::max<int>(s.second_delay, 1));
    double have = 0.0;
    for (;;) {
        delay(pause);
        if (readDutNum(":ACQUIRE:NUMACQ?", &have) == -1)
            return -1;
        if (have >= count.value || static_cast<double>(now_ms()) >= deadline)
            break;
    }
    if (!(have >= count.value)) {
        (void)testError("getTraceWidth", "INSUFFICIENT NUMBER OF ACQUISITIONS");
        return -1;
    }
    std::vector<std::int16_t> p;
    if (dut_send(":ACQUIRE:STATE STOP") == -1 || readDutWfm(&p, 1) == -1 ||
        CntlVar("DATA_START", &start, SCOPE_SECTION) == -1)
        return -1;
    const std::size_t n = std::min(p.size(), ENVELOPE_POINTS);
    const double first = std::isfinite(start.value) ? std::clamp(std::trunc(start.value), 0.0, 500.0) : 0.0;
    std::size_t i = static_cast<std::size_t>(first);
    if (i % 2 == 0)
        ++i;
    while (i < n && p[i] >= -10)
        i += 2;
    while (i < n && p[i] < 0)
        i += 2;
    if (i >= n) {
        *width = NO_EDGE_WIDTH_S;
        return 0;
    }
    const std::size_t a = i + 1;
    std::size_t b = a;
    while (b < n && p[b] < 0)
        b += 2;
    if (b >= n) {
        *width = NO_EDGE_WIDTH_S;
        return 0;
    }
    double xincr = 0.0;
    if (readDutNum("WFMPRE:CH1:XINCR?", &xincr) == -1)
        return -1;
    *width = static_cast<double>(b - a) * xincr;
    return 0;
}

int run_step()
{
    Ptable t;
    long f0 = 0, fmin = 0, df = 0, resolution = 0;
    double vpp = 0.0, rate_threshold = 0.0, mask = 0.0;
    std::string type;
    auto& board = proc_state().verify.pms;
    if (t.read(6) == -1 || t.integer(0, &f0) == -1 || t.integer(1, &fmin) == -1 || t.integer(2, &df) == -1 ||
        t.integer(3, &resolution) == -1 || t.number(4, &vpp) == -1 || t.number(5, &rate_threshold) == -1)
        return -1;
    // A step or resolution of nothing would search for ever, and one too
    // fine for the span would search for hours.
    if (df <= 0 || resolution <= 0 || (f0 - fmin) / df > COARSE_STEPS_MAX)
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    if (step_text("TYPE", &type) == -1 || send_set_loc() == -1 || step_number("PMS_MASK", &mask) == -1 ||
        word_value("PMS_MASK", mask, &board.mask) == -1)
        return -1;
    const bool delayed = type.find("DELAY") != std::string::npos;
    double high = 0.0;
    if (route_send("CLOSE SG_OUT:CH1") == -1 || sg_send("FREQ %lde6; VPP %e; OUT ON", f0, vpp) == -1 ||
        readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutImmed("HIGH", &high, "CH1", 0) == -1 ||
        dut_send("TRIGGER:MAIN:LEVEL %e", 0.5 * high) == -1 ||
        (delayed && dut_send("TRIGGER:DELAY:LEVEL %e", 0.5 * high) == -1) || readDutAcq(ACQ_TIMEOUT_S) == -1)
        return -1;
    for (auto [address, data] : {std::pair{board.main1_address, board.main1_mode},
                                 std::pair{board.main2_address, board.main2_mode},
                                 std::pair{board.delay_address, board.delay_mode}}) {
        if (dut_send("ADDRESS %lu", address) == -1 || dut_send("WORD %lu", data) == -1)
            return -1;
    }
    // Down in steps until the bit is set every time.
    long f = f0;
    bool set = false;
    if (pms_set(false, rate_threshold, &set) == -1)
        return -1;
    while (!set) {
        f -= df;
        if (f < fmin) {
            (void)testError("runStep", "UNABLE TO GET PMS SET");
            return -1;
        }
        if (sg_mhz(f) == -1 || pms_set(false, rate_threshold, &set) == -1)
            return -1;
    }
    // Between the set frequency and the step above it, to the resolution.
    long lo = f;
    long hi = static_cast<long>(std::min(static_cast<double>(f) + 1.5 * static_cast<double>(df), static_cast<double>(f0)));
    long m = lo;
    for (int pass = 0; hi - lo > resolution && pass < BISECTION_MAX; ++pass) {
        m = (lo + hi) / 2;
        if (sg_mhz(m) == -1 || pms_set(true, rate_threshold, &set) == -1)
            return -1;
        if (set)
            lo = m;
        else
            hi = m;
    }
    if (set && m != hi) {
        f = hi;
        set = false;
    } else {
        f = m;
    }
    if (set) {
        (void)testError("runStep", "UNABLE TO GET PMS UNSET");
        return -1;
    }
    char line[COMMAND_BUFFER + 40];
    std::snprintf(line, sizeof line, "P;;%ld;;;;;;%.20s Trigger PMS Freq;", f, type.c_str());
    double width = 0.0;
    if (Logi(line) == -1 || sg_mhz(f) == -1 || trace_width(&width) == -1)
        return -1;
    return store_measured(width);
}

constexpr ProcedureShape BTL_PMS{
    .revision = "$Revision: 1.3 $",
    .precision = 3,
    .limit_precision = 2,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .enter = at_entry,
};

}  // namespace

int pmsCheck() { return run_procedure(BTL_PMS); }

}  // namespace vrx
