/*
 * Turns one-line commands for the SMT03 into SCPI messages, after checking each number's form and
 * range. sg_smt03 polls the status byte, then lets drv_command pick a handler from COMMANDS.
 * DWELL, FREQ_STEP and SWEEP also note what they sent in the unit's Sweep record, which RESET puts
 * back to its defaults. SWEEP works out from that record how long it may poll, so the record has
 * to follow what the generator was told.
 */
#include "instruments/drivers/smt03.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::smt03 {
namespace {

constexpr int STB_ERROR = 0x01;
constexpr double FREQUENCY_LOW = 5000.0, FREQUENCY_HIGH = 3e9;  // Hz
constexpr double POWER_LOW = -144.0, POWER_HIGH = 16.0;          // dBm
// A sine's Vrms is its Vpp divided by 2 times the root of 2, about 0.3536, rounded here: 1 Vpp
// counts as 0.354 Vrms.
constexpr double VRMS_PER_VPP = 0.354;
constexpr double DWELL_LOW = 0.01, DWELL_HIGH = 5.0;  // s
constexpr double LIN_STEP_LOW = 1.0, LIN_STEP_HIGH = 1e9;   // Hz
constexpr double LOG_STEP_LOW = 0.01, LOG_STEP_HIGH = 50.0;  // percent
constexpr double POLL_WAIT_S = 0.1;
constexpr int SWEEPING = 8;  // the operation status register's sweep bit
// A sweep may take twice what its points and dwell make, and a little more.
constexpr double SWEEP_LIMIT_FACTOR = 2.0;
constexpr double SWEEP_LIMIT_EXTRA_S = 10.0;
constexpr double SWEEP_POINTS_MAX = 10001.0;  // the generator sweeps no more

constexpr WordRow<const char*> OUT_WORDS[] = {{"ON", ":OUTP:STAT ON"}, {"OFF", ":OUTP:STAT OFF"}, {"", nullptr}};

// Finds the unit's record, or adds one with the default values at first use. A forward_list never
// moves its elements, so a reference stays valid when another unit is added.
Sweep& sweep_of(int unit)
{
    for (Sweep& s : inst_state().smt03.units) {
        if (s.unit == unit)
            return s;
    }
    Sweep& s = inst_state().smt03.units.emplace_front();
    s.unit = static_cast<std::int16_t>(unit);
    return s;
}

bool begins_with_digit(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])); }

// A number argument in the generator's format: it begins with a digit (or
// a '-' where `sign` allows one) and reads whole.
bool number(const std::string& s, bool sign, double* out)
{
    // A lone '-' is refused here, and so are ".5" and "+5", whose first character is no digit.
    if (!begins_with_digit(s) && !(sign && s.size() > 1 && s[0] == '-'))
        return false;
    return parse_double(s, out);
}

int fail(const char* message) { return record_error("%s", message); }

int reset(const Args&, const DriverCall& call)
{
    // Only the unit is given, so the other fields take the defaults declared in Sweep, which stand
    // for the generator's reset values.
    sweep_of(call.unit) = Sweep{static_cast<std::int16_t>(call.unit)};
    return inst_write("*RST; *CLS");
}

int out(const Args& a, const DriverCall&)
{
    const std::optional<const char*> text = lookup_word(std::string_view(a[1]), OUT_WORDS);
    if (!text)
        return fail("DRIVER ERROR->SMTO3 COMMAND FORMAT 'OUT'");
    return inst_write(*text);
}

int frequency(const Args& a, const DriverCall&)
{
    double f = 0.0;
    if (!number(a[1], false, &f))
        return fail("DRIVER ERROR->SMT03 CMD FORMAT: 'FREQ'");
    // The test is written as "not inside the limits" so that a NaN, which fails every comparison,
    // is refused too.
    if (!(f >= FREQUENCY_LOW && f <= FREQUENCY_HIGH))
        return fail("DRIVER ERROR->SMT03 FREQ RANGE EXCEEDED");
    return inst_printf(":SOUR:FREQ:CW %f HZ", f);
}

int level(const Args& a, const DriverCall&)
{
    double v = 0.0;
    if (!number(a[1], true, &v)) {
        // DBM, VRMS and VPP share this handler, so the message names the word that was used.
        const std::string w(a[0].substr(0, 10));
        return record_error("DRIVER ERROR->SMT03 CMD FORMAT: '%s'", w.c_str());
    }
    if (a[0] == "DBM") {
        if (!(v >= POWER_LOW && v <= POWER_HIGH))
            return fail("DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED");
        // dBm is the generator's own unit: the level goes without one.
        return inst_printf(":SOUR:POW:LEV:IMM:AMPL %f", v);
    }
    const double vrms = a[0] == "VPP" ? v * VRMS_PER_VPP : v;
    // The level in dBm into 50 ohms, worked out only for the range check, as the volts are what is
    // sent. 1 Vpp is 0.354 Vrms, 2.51 mW and so about 4.0 dBm. Zero volts gives minus infinity,
    // which the check below refuses.
    const double dbm = 10.0 * std::log10(vrms * vrms / 50.0 / 0.001);
    // No negative volts: their square would read as a level.
    if (!(vrms > 0.0 && dbm >= POWER_LOW && dbm <= POWER_HIGH))
        return fail("DRIVER ERROR->SMT03 OUTPUT RANGE EXCEEDED");
    return inst_printf(":SOUR:POW:LEV:IMM:AMPL %fV", vrms);
}

int dwell(const Args& a, const DriverCall& call)
{
    double t = 0.0;
    if (!number(a[1], false, &t))
        return fail("DRIVER ERROR->SMTO3 COMMAND FORMAT 'DWELL'");
    if (!(t >= DWELL_LOW && t <= DWELL_HIGH))
        return fail("DRIVER ERROR->SMT03 DWELL RANGE EXCEEDED");
    if (inst_printf("SOUR:SWE:DWEL %1.3f s", t) == -1)
        return -1;
    // Stored only once the message is out, so a failed write leaves the old dwell in the time
    // limit.
    sweep_of(call.unit).dwell_s = t;
    return 0;
}

int frequency_step(const Args& a, const DriverCall& call)
{
    // With LOG the number is the second argument and means percent; without it the number comes
    // first and means hertz. The limits below follow the same choice.
    const bool log = a[1] == "LOG";
    double step = 0.0;
    if (!number(log ? a[2] : a[1], false, &step))
        return fail("DRIVER ERROR->SMT03 COMMAND FORMAT 'FREQ_STEP'");
    const double low = log ? LOG_STEP_LOW : LIN_STEP_LOW, high = log ? LOG_STEP_HIGH : LIN_STEP_HIGH;
    if (!(step >= low && step <= high))
        return fail("DRIVER ERROR->SMTO3 ARG OUT OF RANGE 'FREQ_STEP'");
    if (inst_write(log ? ":SOUR:SWE:FREQ:SPAC LOG" : ":SOUR:SWE:FREQ:SPAC LIN") == -1 ||
        (log ? inst_printf(":SOUR:SWE:FREQ:STEP:LOG %fPCT", step) : inst_printf(":SOUR:SWE:FREQ:STEP:LIN %fHZ", step)) ==
            -1)
        return -1;
    // Spacing and step change together, after both messages went out: sweep_seconds would misread
    // a percentage as hertz. The limits above also keep the step from being zero, by which it
    // divides.
    Sweep& s = sweep_of(call.unit);
    s.log_spacing = log;
    s.step = step;
    return 0;
}

// Seconds the sweep should take: its points times the dwell.
double sweep_seconds(const Sweep& s)
{
    // Sorting the ends makes a downward sweep count like an upward one; equal ends give one point.
    const double lo = std::min(s.start, s.stop), hi = std::max(s.start, s.stop);
    double points = 1.0;
    if (s.log_spacing)
        points += std::floor(std::log(hi / lo) / std::log1p(s.step / 100.0));
    else
        points += std::floor((hi - lo) / s.step);
    // The defaults, 100 to 500 MHz in 1 MHz steps, make 401 points and at 0.01 s each 4.01 s. With
    // LOG and 10 percent the same span makes 17 points.
    return std::min(points, SWEEP_POINTS_MAX) * s.dwell_s;
}

int sweep(const Args& a, const DriverCall& call)
{
    Sweep& s = sweep_of(call.unit);
    // Without arguments the sweep runs again between the ends in the record.
    if (!a.missing(1)) {
        double start = 0.0, stop = 0.0;
        if (!number(a[1], false, &start) || !number(a[2], false, &stop))
            return fail("DRIVER ERROR->SMT03 CMD FORMAT: 'SWEEP'");
        if (!(start >= FREQUENCY_LOW && start <= FREQUENCY_HIGH && stop >= FREQUENCY_LOW && stop <= FREQUENCY_HIGH))
            return fail("DRIVER ERROR->SMT03 FREQ RANGE EXCEEDED");
        if (inst_printf(":SOUR:FREQ:STAR %f", start) == -1 || inst_printf(":SOUR:FREQ:STOP %f", stop) == -1)
            return -1;
        s.start = start;
        s.stop = stop;
    }
    // The trigger goes last, when sweep mode and single triggering are set and the output is on.
    // SWEEP therefore switches the output on whatever OUT did before.
    for (const char* text : {"FREQ:MODE SWE", "TRIG:SOUR SING", "OUTP:STAT ON", "TRIG:SWE:IMM"}) {
        if (inst_write(text) == -1)
            return -1;
    }
    // For the default sweep this is 2 times 4.01 plus 10, about 18 s.
    const double limit_s = SWEEP_LIMIT_FACTOR * sweep_seconds(s) + SWEEP_LIMIT_EXTRA_S;
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    for (;;) {
        std::string reply;
        if (inst_write("*OPC") == -1)
            return -1;
        wait_seconds(POLL_WAIT_S);
        if (inst_write("STAT:OPER:COND?") == -1)
            return -1;
        wait_seconds(POLL_WAIT_S);
        if (inst_read(&reply) == -1)
            return -1;
        // The register's value as a number: "24" is sweeping too.
        long condition = 0;
        if (!parse_long(trim(reply), 10, 0, 65535, &condition)) {
            const std::string r(reply.substr(0, 20));
            return record_error("DRIVER ERROR->SMT03 BAD SWEEP STATUS '%s'", r.c_str());
        }
        // Only this one bit counts: 24 is 16 + 8 and keeps the loop going, while 16 alone ends it.
        if (!(condition & SWEEPING))
            return 0;
        // Tested after the status, so a sweep found finished succeeds even if the limit has just
        // passed.
        if (static_cast<double>(clock.now_us() - start) / 1e6 > limit_s)
            return record_error("DRIVER ERROR->SMT03 SWEEP NOT DONE AFTER %.0f S", limit_s);
    }
}

constexpr CommandRow COMMANDS[] = {
    {"DBM", level},   {"VRMS", level},   {"VPP", level},     {"DWELL", dwell}, {"FREQ_STEP", frequency_step},
    {"SWEEP", sweep}, {"FREQ", frequency}, {"NATIVE", native_command}, {"OUT", out}, {"RESET", reset},
    {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int sg_smt03(const DriverCall& call, const char* command)
{
    trace_driver("smt03()");
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    // The poll comes before the command and no handler polls afterwards, so an error found here
    // was there before this command, which is then not run.
    if (stb & STB_ERROR)
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "R&S SMT03");
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::smt03
