// The trigger skew and position calibration (trig_pos_cal): where a fast
// sine crosses zero against the trigger point, for each trigger type and
// each channel against channel 1, adjusted through the DUT's skew constants
// until the residual is within 10 ps; the setup/hold trigger's hold time
// by a search for where it starts to trigger; the auxiliary trigger's
// constant from its level.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "dut/dut_state.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/mansrc.h"
#include "procedures/proc_state.h"
#include "procedures/tposcal.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"

namespace vrx {
namespace {

// Finds the DUT's trigger timing constants and writes them at the addresses the control file
// names. On entry the source mode is chosen and the frequency and delays go into the run state;
// each step then picks one adjustment by its SKEW_TYPE. The skew adjustments share a pattern: zero
// the constant, measure coarsely, write the result, then measure what is left on a finer time
// scale and accept it within 10 ps. The result goes to current_step().value. The measuring
// functions at the end, outside the unnamed namespace, also serve the position check.
constexpr int RECORD_LENGTH = 1000;
constexpr int SKEW_READ_TIMEOUT_S = 20;
constexpr int CORRECTIONS_MAX = 10;
constexpr int HOLD_STEPS_MAX = 15;  // 0.2 ns steps up to 3 ns
constexpr double HOLD_STEP_S = 2e-10;

// A hand-set signal fills 7 divisions of channel 1 within 1 %.
constexpr int MANUAL_DIVS = 7;
constexpr double MANUAL_TOLERANCE = 0.01;

int dut(const std::string& command) { return DutWrite(command.c_str()); }

// A generator command by the source mode: the operator is asked for a new
// frequency and level; the output is never switched off by hand (the next
// setting replaces it).
int gen(const std::string& command)
{
    const bool off = command == "OUT OFF";
    const GeneratorCheck check{"CH1", MANUAL_DIVS, MANUAL_TOLERANCE};
    if (sgOperation(command.c_str(), off ? GEN_NO_CHANGE : GEN_LEVEL_AND_FREQUENCY, check) == -1)
        return -1;
    // A signal just set by hand is followed by the step's MF_SET_LOC commands once more, although
    // tposcal_step has sent them already. A generator under program control, or a switch-off,
    // needs no repeat.
    if (!source_set_by_hand() || off)
        return 0;
    return sendCmdList("MF_SET_LOC", SCOPE_STEP, -1) == -1 ? -1 : 0;
}

// The generator to channel 1 (and `second`), the connection by hand in a
// manual mode for a signal at `hz`.
int connect(const char* second, double hz) { return connectGenerator("CH1", second, hz); }

int read_address(const char* name, long* address)
{
    double v = 0.0;
    if (step_number(name, &v) == -1)
        return -1;
    *address = static_cast<long>(v);
    return 0;
}

// The constant is 16 bits wide. A skew outside its range is held at the nearest end, so 40000 is
// written as 32767; a bare cast would turn it into a negative number.
std::int16_t as_constant(long ps) { return static_cast<std::int16_t>(ps < -32768 ? -32768 : ps > 32767 ? 32767 : ps); }

int write_skew(long address, long ps) { return setLongConst(address, -1, as_constant(ps)); }

int chan_reset()
{
    std::string reset;
    if (cntl_text("CHAN_RESET", &reset) == -1)
        return -1;
    // An entry containing NONE means that no reset command is sent. Any other entry is a command
    // pattern into which channel 1 is put, and one that cannot be filled in is a control file
    // error.
    if (containsText(reset.c_str(), "NONE"))
        return 0;
    std::string command;
    if (!format_channel(reset, 1, &command))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    return dut(command);
}

// What a step starts from: its constant at 0, the generator off, channel 1
// (and another) on, the generator on them.
int prepare(long address, const char* scale, const char* select, const char* second, double hz)
{
    // The constant is zeroed first so that the coarse measurement sees the whole skew and not what
    // an earlier run left. The channel selection follows the reset, so it holds whatever the reset
    // changes. The chain stops at the first command that fails.
    return write_skew(address, 0) == -1 || dut(command_text(":HORIZONTAL:MAIN:SCALE %s", scale)) == -1 ||
                   gen("OUT OFF") == -1 || chan_reset() == -1 || dut(select) == -1 || connect(second, hz) == -1
               ? -1
               : 0;
}

int cannot_adjust()
{
    (void)testError("runStep", "CANNOT ADJUST SKEW WITHIN 10pS");
    return -1;
}

// A skew step that fails leaves the constant it found before it: nothing
// of a failed adjustment is kept.
class KeepOnFailure {
public:
    // The old constant is read here, so the guard must be built before prepare() writes 0 to the
    // same address. Callers check read() and give up if there is no old value to go back to.
    explicit KeepOnFailure(long address) : address_(address) { ok_ = getLongConst(address, -1, &before_) == 0; }
    ~KeepOnFailure()
    {
        // Without a successful read, before_ is only its initial 0, which must not be written as
        // if it were the DUT's constant.
        if (ok_ && !done_)
            (void)setLongConst(address_, -1, before_);
    }
    KeepOnFailure(const KeepOnFailure&) = delete;
    KeepOnFailure& operator=(const KeepOnFailure&) = delete;
    bool read() const { return ok_; }
    // Passes rc through, so it can wrap the last command of a step. If that command fails, the
    // step counts as failed and the destructor puts the old constant back, even though the
    // adjustment itself had succeeded.
    int done(int rc)
    {
        done_ = rc == 0;
        return rc;
    }

private:
    long address_;
    std::int16_t before_ = 0;
    bool ok_ = false;
    bool done_ = false;
};

// Adjusts in two stages: a coarse reading at 45 MHz and 1 ns a division, then fine readings at the
// calibration frequency and 200 ps a division. The coarse result has to be in force first, so that
// the crossing falls within the narrower fine window.
int edge_skew()
{
    long address = 0;
    if (read_address("EDGE_SKEW_ADDR", &address) == -1)
        return -1;
    KeepOnFailure keep(address);
    if (!keep.read())
        return -1;
    const double f = proc_state().trig.cal_freq;
    long s1 = 0, r = 0;
    if (prepare(address, "1.0e-9", ":SELECT:CH1 ON", "", 100000000.0) == -1 ||
        gen(command_text("FREQ %e; VPP %e; OUT ON", 45000000.0, 0.7)) == -1 || showWindow(1, 1000, 1.0) == -1 ||
        autoTrigLevel() == -1 || measureSkew("CH1", 1, 1000, 1, &s1) == -1 || write_skew(address, s1) == -1)
        return -1;
    if (gen(command_text("FREQ %e;VPP %e", f, 0.9)) == -1 || dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 ||
        showWindow(400, 600, 0.2) == -1 || measureSkew("CH1", 400, 600, 1, &r) == -1)
        return -1;
    long total = s1 + r;
    if (write_skew(address, total) == -1 || dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 ||
        measureSkew("CH1", 400, 600, 1, &r) == -1)
        return -1;
    // Each r is measured with the current total in force, so it is what remains and is added to
    // the total. For example, s1 = 340 and r = -25 give 315; a residual of 12 then gives 327, and
    // a residual of 4 ends the loop with 327 as the result.
    for (int n = 0; n < CORRECTIONS_MAX && std::labs(r) > 10; ++n) {
        total += r;
        if (write_skew(address, total) == -1 || dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 ||
            measureSkew("CH1", 400, 600, 1, &r) == -1)
            return -1;
    }
    // The loop also ends when its corrections are used up, so the last residual has to be tested
    // again. Returning the error here makes `keep` restore the old constant.
    if (std::labs(r) > 10)
        return cannot_adjust();
    current_step().value = static_cast<double>(total);
    return keep.done(gen("OUT OFF"));
}

// Glitch and runt: the coarse value stays, each correction writes it with
// the latest residual. A firmware v1.0 takes the runt constant with its
// sign turned, so every runt value is written negated there.
int pulse_skew(bool runt)
{
    long address = 0;
    if (read_address(runt ? "RUNT_SKEW_ADDR" : "GLITCH_SKEW_ADDR", &address) == -1)
        return -1;
    KeepOnFailure keep(address);
    if (!keep.read())
        return -1;
    // Only the runt constant depends on the firmware, so the DUT's identification is not asked for
    // in the glitch case.
    bool negate = false;
    if (runt) {
        std::string id;
        if (readDutStr("ID?", &id) == -1)
            return -1;
        negate = id.find("v1.0") != std::string::npos;
    }
    // The sign is turned only at the moment of writing; s1 and r keep the sign they were measured
    // with. The 0 that prepare() writes needs no turning.
    const auto write = [&](long ps) { return write_skew(address, negate ? -ps : ps); };
    // The runt window of points 200 to 800 is 6 divisions either side of the trigger at point 500:
    // 6 ns at the coarse scale, 1.2 ns at the fine one. The glitch window of 350 to 650 is 3
    // divisions either side. Both search for the falling crossing.
    const int a = runt ? 200 : 350, b = runt ? 800 : 650;
    long s1 = 0, r = 0;
    if (prepare(address, "1.0e-9", ":SELECT:CH1 ON", "", 100000000.0) == -1 ||
        gen(command_text("FREQ %e; VPP %e; OUT ON", 100000000.0, 0.7)) == -1 || showWindow(a, b, 1.0) == -1 ||
        autoTrigLevel() == -1 || measureSkew("CH1", a, b, 0, &s1) == -1 || write(s1) == -1)
        return -1;
    if (dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 || showWindow(a, b, 0.2) == -1 ||
        measureSkew("CH1", a, b, 0, &r) == -1)
        return -1;
    for (int n = 0; n < CORRECTIONS_MAX && std::labs(r) > 10; ++n) {
        if (write(s1 + r) == -1 || dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 ||
            measureSkew("CH1", a, b, 0, &r) == -1)
            return -1;
    }
    if (std::labs(r) > 10)
        return cannot_adjust();
    current_step().value = static_cast<double>(s1 + r);
    return keep.done(gen("OUT OFF"));
}

// Adjusts one channel's skew relative to channel 1, so the generator has to feed both at the same
// time. Unlike the edge adjustment it makes just one fine correction: with s1 = 120 and s2 = -15
// it writes 105, and a residual of 4 then passes while one of 11 fails the step.
int channel_skew(int channel)
{
    long address = 0;
    const std::string addr_name = "CH" + std::to_string(channel) + "_SKEW_ADDR";
    if (read_address(addr_name.c_str(), &address) == -1)
        return -1;
    KeepOnFailure keep(address);
    if (!keep.read())
        return -1;
    const double f = proc_state().trig.cal_freq;
    const std::string select = command_text(":SELECT:CH1 ON;CH%d ON", channel);
    const std::string second = command_text("CH%d", channel);
    long s1 = 0, s2 = 0, r = 0;
    if (prepare(address, "500.0e-12", select.c_str(), second.c_str(), 100000000.0) == -1 ||
        gen(command_text("FREQ %e; VPP %e; OUT ON", 100000000.0, 1.4)) == -1 || showWindow(300, 700, 0.5) == -1 ||
        autoTrigLevel() == -1 || measureChanSkew(channel, 300, 700, &s1) == -1 || write_skew(address, s1) == -1)
        return -1;
    // The trigger level is set again because the signal has changed to the calibration frequency.
    // s2 is read with s1 in force, which is why the two are added.
    if (showWindow(400, 600, 0.5) == -1 || gen(command_text("FREQ %e; VPP %e; OUT ON", f, 1.4)) == -1 ||
        dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 || showWindow(400, 600, 0.2) == -1 ||
        autoTrigLevel() == -1 || measureChanSkew(channel, 400, 600, &s2) == -1 ||
        write_skew(address, s1 + s2) == -1 || dut(":HORIZONTAL:MAIN:SCALE 200.0e-12") == -1 ||
        measureChanSkew(channel, 400, 600, &r) == -1)
        return -1;
    if (std::labs(r) > 10)
        return cannot_adjust();
    current_step().value = static_cast<double>(s1 + s2);
    return keep.done(gen("OUT OFF"));
}

int setup_hold()
{
    long address = 0;
    double h0 = 0.0;
    if (read_address("SETUP_HOLD_ADDR", &address) == -1 || step_number("INIT_HOLD_TIME", &h0) == -1)
        return -1;
    // The starting constant goes in and the hold time goes to 0 before the signal is switched on,
    // so the first state query shows whether the DUT triggers without any hold time.
    if (setFloatConst(address, -1, h0) == -1 || dut(":TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME 0.0E+0") == -1 ||
        gen("OUT OFF") == -1 || chan_reset() == -1 || dut(":SELECT:CH1 ON; *WAI") == -1 ||
        connect("", 15000000.0) == -1 || gen(command_text("FREQ %e; VPP %e; OUT ON", 15000000.0, 1.0)) == -1)
        return -1;
    const TriggerCalState& t = proc_state().trig;
    std::string state;
    delay(t.hold_setup_ms);
    if (readDutStr("TRIGGER:STATE?", &state) == -1)
        return -1;
    // Only the first letter of the reply counts; an empty reply is taken as not triggered.
    bool triggered = !state.empty() && state[0] == 'T';
    // A DUT that triggers with no hold time needs no constant.
    if (triggered)
        h0 = 0.0;
    int steps = 0;
    // Raises the hold time by 0.2 ns at a time and waits before each query, so that the DUT has
    // time to trigger at the new setting.
    while (steps < HOLD_STEPS_MAX && !triggered) {
        ++steps;
        if (dut(command_text(":TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME %e", steps * HOLD_STEP_S)) == -1)
            return -1;
        delay(t.hold_search_ms);
        if (readDutStr("TRIGGER:STATE?", &state) == -1)
            return -1;
        triggered = !state.empty() && state[0] == 'T';
    }
    // The constant is the starting value plus the hold time reached. With INIT_HOLD_TIME at 1 ns
    // and a trigger on step 3 it is 1.6 ns, and the step's value is 1600 ps. A DUT that triggered
    // at once gets 0.
    const double hold = h0 + steps * HOLD_STEP_S;
    if (setFloatConst(address, -1, hold) == -1)
        return -1;
    current_step().value = hold * 1e12;
    return gen("OUT OFF");
}

int aux_constant()
{
    long address = 0;
    double d = 0.0;
    if (read_address("AUX_CAL_ADDR", &address) == -1 || step_number("DEF_CAL_CON", &d) == -1)
        return -1;
    // The default is written first because the levels below are measured with it in force; the
    // final constant is a correction added to that same default.
    if (setFloatConst(address, -1, d) == -1)
        return -1;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        double level = 0.0;
        if (dut("TRIGGER:MAIN SETLEVEL") == -1 || busyWait(10, 500) == -1 ||
            readDutNum("TRIGGER:MAIN:LEVEL?", &level) == -1)
            return -1;
        sum += level;
    }
    // The mean of three levels is scaled by 40. Levels of 0.10, 0.12 and 0.11 have a mean of 0.11
    // and add 4.4 to the default; a negative mean lowers it.
    const double constant = sum / 3.0 * 40.0 + d;
    if (setFloatConst(address, -1, constant) == -1)
        return -1;
    current_step().value = constant;
    return 0;
}

int skew_step()
{
    std::string type;
    if (step_text("SKEW_TYPE", &type) == -1)
        return -1;
    // Blanks around the type and its case do not matter, so " edge " selects the edge adjustment.
    const std::string kind = upper_case(trim(type));
    const auto is = [&](const char* name) { return kind == name; };
    if (is("AUX"))
        return aux_constant();
    if (is("EDGE"))
        return edge_skew();
    if (is("GLITCH"))
        return pulse_skew(false);
    if (is("RUNT"))
        return pulse_skew(true);
    if (is("SETUP_HOLD"))
        return setup_hold();
    // Channel 1 is the reference the other channels are compared with, so its constant is set to 0
    // without a measurement.
    if (is("CH1")) {
        long address = 0;
        if (read_address("CH1_SKEW_ADDR", &address) == -1 || write_skew(address, 0) == -1)
            return -1;
        current_step().value = 0.0;
        return 0;
    }
    for (int n = 2; n <= 4; ++n) {
        if (is(command_text("CH1-CH%d", n).c_str()))
            return channel_skew(n);
    }
    // A type of no meaning is no measurement.
    return 0;
}

int tposcal_step()
{
    // The guard has to outlive every measurement of the step. It is destroyed after skew_step()
    // has returned, and only then does the old ignore list come back.
    const MeasurementWarningsIgnored warnings;
    if (!warnings.ok())
        return -1;
    if (sendCmdList("MF_SET_LOC", SCOPE_STEP, -1) == -1)
        return -1;
    return skew_step();
}

int tposcal_enter()
{
    TriggerCalState& t = proc_state().trig;
    if (chooseSourceMode(SOURCE_GENERATOR) == -1)
        return -1;
    // With a source set by hand only the frequency is read, because skew_entry() would also send
    // commands to the generator. The two delays are used by setup_hold().
    if ((source_set_by_hand() ? read_skew_frequency() : skew_entry()) == -1 || test_delay("SET_HOLD_SETUP", &t.hold_setup_ms) == -1 ||
        test_delay("SET_HOLD_SEARCH", &t.hold_search_ms) == -1)
        return -1;
    return 0;
}

int tposcal_section_done(const std::string&)
{
    // The operator is told of failed steps only when the source mode is not automatic. The return
    // is 0 either way, so the notice does not stop the run.
    if (current_step().failed_steps > 0 && manual_source_mode() != SOURCE_AUTOMATIC)
        calFailedNotice(running_test().c_str());
    return 0;
}

// The channel loop with the description alone as label and no MF_SET_SEC.
constexpr ProcedureShape TPOSCAL{
    .revision = "$Revision: 1.5 $",
    .result_kind = 1,
    .precision = 0,
    .limit_precision = 0,
    .walk = StepWalk::per_channel_plain,
    .reads = READS_ACQ_DELAY,
    .send_sec = false,
    .run_step = tposcal_step,
    .enter = tposcal_enter,
    .after_section = tposcal_section_done,
    .calibration = true,
};

}  // namespace

// Vertical cursors at the record points searched.
int showWindow(int a, int b, double scale_ns)
{
    const auto dut = [](const std::string& c) { return DutWrite(c.c_str()); };
    // The trigger is at point 500, so the cursors are placed relative to it. At 0.2 ns a division
    // a point is 4 ps, and points 400 and 600 become -400 ps and +400 ps. This only moves the
    // cursors; the search range is passed separately to the measurement.
    const double per_point = scale_ns * 1e-9 / 50.0;
    return dut(":CURSOR:FUNCTION VBARS") == -1 ||
                   dut(command_text(" :CURSOR:VBARS:POSITION1 %e", per_point * (a - 500))) == -1 ||
                   dut(command_text(" :CURSOR:VBARS:POSITION2 %e", per_point * (b - 500))) == -1
               ? -1
               : 0;
}

int autoTrigLevel()
{
    delay(step_state().first_delay);
    double level = 0.0;
    if (DutWrite(":TRIGGER:MAIN SETLEVEL") == -1 || busyWait(10, 500) == -1)
        return -1;
    // The level itself is dropped; the query serves to show that the DUT answers after the level
    // has been set.
    return readDutNum(":TRIGGER:MAIN:LEVEL?", &level);
}

namespace {

int restart_acquisition()
{
    // The single sequence leaves the acquisition stopped. The stop condition is changed before
    // RUN, since RUN alone would only take another single sequence.
    return DutWrite(":ACQUIRE:STOPAFTER RUNSTOP") == -1 || DutWrite(":ACQUIRE:STATE RUN") == -1 ? -1 : 0;
}

// A single sequence completes an acquisition; then the crossing's time in
// whole picoseconds.
int crossing_ps(const char* source, int a, int b, int slope, double* seconds)
{
    double pk2pk = 0.0;
    return readDutSeq("PK2PK", &pk2pk, source, 0, SKEW_READ_TIMEOUT_S) == -1 ||
                   readDutCross(source, RECORD_LENGTH, a, b, 0.0, slope, 1, "MAIN", seconds) == -1
               ? -1
               : 0;
}

}  // namespace

int measureSkew(const char* source, int a, int b, int slope, long* ps)
{
    delay(step_state().first_delay);
    double t = 0.0;
    // The picoseconds are cut toward zero, so 10.9 and -10.9 become 10 and -10, which the callers'
    // limit of 10 accepts. If the reading fails, *ps is left as it was.
    if (crossing_ps(source, a, b, slope, &t) == -1)
        return -1;
    *ps = static_cast<long>(std::trunc(t / 1e-12));
    return restart_acquisition();
}

int measureChanSkew(int channel, int a, int b, long* ps)
{
    delay(step_state().first_delay);
    double t1 = 0.0, tn = 0.0;
    const std::string source = "CH" + std::to_string(channel);
    // Each channel is read in its own acquisition. Both times are relative to the trigger, so an
    // offset common to both drops out: 35 ps on channel 1 and 155 ps on channel 3 give 120.
    if (crossing_ps("CH1", a, b, 1, &t1) == -1 || crossing_ps(source.c_str(), a, b, 1, &tn) == -1)
        return -1;
    *ps = static_cast<long>(std::trunc(tn / 1e-12 - t1 / 1e-12));
    return restart_acquisition();
}

MeasurementWarningsIgnored::MeasurementWarningsIgnored() : before_(dut_state().ignore_list)
{
    // The code is added to a copy, so the events already ignored stay ignored and before_ still
    // holds the list to go back to.
    std::vector<int> codes = before_;
    codes.push_back(MEASUREMENT_WARNING_EVENT);
    ok_ = DutIgnore(codes) == 0;
}

MeasurementWarningsIgnored::~MeasurementWarningsIgnored()
{
    // If the longer list was not accepted, there is nothing to take back.
    if (ok_)
        (void)DutIgnore(before_);
}

int read_skew_frequency()
{
    std::vector<std::string> table;
    const int found = read_text_list("PTABLE", SCOPE_TEST, &table);
    if (found == -1)
        return -1;
    // Exactly one entry is required; an absent table and one with several entries are the same
    // error.
    if (found == 0 || table.size() != 1)
        return record_error("CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
    char* end = nullptr;
    const double f = std::strtod(table[0].c_str(), &end);
    // Rejects an entry that does not start with a number, and through the negated comparison also
    // zero, negative values and NaN. Text after the number is ignored, so "2.5E9 Hz" is read as
    // 2.5e9.
    if (end == table[0].c_str() || !(f > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    proc_state().trig.cal_freq = f;
    return 0;
}

int skew_entry()
{
    if (read_skew_frequency() == -1)
        return -1;
    const std::int16_t atten = proc_state().gen_atten;
    // Test mode 'a' closes the generator's path to channel 1, other modes open it. The output is
    // off in both cases, so no signal reaches the DUT until a step switches it on.
    const std::string path = tmode_has('a') ? command_text("PATH SG_OUT CH1; ATTEN %d; OUT OFF", atten)
                                            : command_text("PATH OFF; ATTEN %d; OUT OFF", atten);
    return Sg(path.c_str(), 1) == -1 ? -1 : 0;
}

int trig_pos_cal() { return run_procedure(TPOSCAL); }

}  // namespace vrx
