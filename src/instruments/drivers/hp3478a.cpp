/*
 * Drives the meter with short text codes and keeps, for each unit, the last range and trigger
 * chosen. RANGE? and TESTAMPS? answer from that memory without asking the meter, and SEND uses it
 * to decide whether a bus trigger is needed. RANGE and TRIG update the memory, and RESET returns
 * it to autorange and internal trigger. Each call clears the result and polls for an internal
 * error before its handler runs. The wait for a reading and the end of the service request are
 * left to the shared multimeter code.
 */
#include "instruments/drivers/hp3478a.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/drivers/dmm_reading.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::hp3478a {
namespace {

constexpr int STB_DATA_READY = 0x01;
constexpr int STB_INTERNAL_ERROR = 0x08;
constexpr long SEND_SECONDS = 5;
// Also the offset into FULL_SCALE, where code -2 sits at index 0.
constexpr std::int16_t CODE_LOWEST = -2;
constexpr std::int16_t CODE_HIGHEST = 7;

// A function's code and the range codes it has.
struct Function {
    // Both limits are inclusive: DCA with -1 to 0 has the 0.3 A and the 3 A range.
    const char* code;
    std::int16_t lowest, highest;
};
constexpr WordRow<Function> FUNCTIONS[] = {
    {"DCV", {"F1", -2, 2}},   {"ACV", {"F2", -1, 2}}, {"OHMS", {"F3", 1, 7}}, {"4OHMS", {"F4", 1, 7}},
    {"DCA", {"F5", -1, 0}},   {"ACA", {"F6", -1, 0}}, {"", {nullptr, 0, 0}},
};

// The exponent of the full scale 3 x 10^code that holds the value, less one.
constexpr ThresholdRow RANGE_CODES[] = {
    {30e6, 7}, {3e6, 6}, {300000, 5}, {30000, 4}, {3000, 3}, {300, 2}, {30, 1}, {3, 0}, {0.3, -1}, {0.03, -2}, {-1, -3},
};
// A value must meet the highest threshold below it first: 50 has to stop at 30, not at 3.
static_assert(descending(RANGE_CODES));

// Full scale by code -2..7.
constexpr double FULL_SCALE[] = {0.03, 0.3, 3.0, 30.0, 300.0, 3e3, 3e4, 3e5, 3e6, 3e7};
// The test current of the ohms range of each code 0..7.
constexpr double TEST_AMPS[] = {0.001, 0.001, 0.001, 0.001, 0.0001, 1e-5, 1e-6, 1e-7};
// Range codes index both tables directly, so the lengths are tied to the code limits: ten entries
// for -2 to 7 and eight for 0 to 7.
static_assert(std::size(FULL_SCALE) == CODE_HIGHEST - CODE_LOWEST + 1 && std::size(TEST_AMPS) == CODE_HIGHEST + 1);

constexpr WordRow<const char*> TRIGGERS[] = {{"INT", "T1"}, {"EXT", "T2"}, {"SINGLE", "T3"}, {"", nullptr}};
constexpr WordRow<const char*> AUTOZERO[] = {{"ON", "Z1"}, {"OFF", "Z0"}, {"", nullptr}};

// Gives a reference into the shared state, so what a handler stores through it is seen by later
// calls for the same unit.
Memory& memory(const DriverCall& call) { return inst_state().hp3478a[static_cast<std::int16_t>(call.unit)]; }

// The range code of a value for a function: the meter's lowest range holds
// anything smaller, its highest anything larger.
std::int16_t range_code(const Function& f, double value)
{
    // The table holds the exponent less one, hence the + 1: 50 finds 1 and becomes code 2, the 300
    // range, and 0.01 finds -3 and becomes -2.
    const std::int16_t code = static_cast<std::int16_t>(*lookup_below(std::fabs(value), RANGE_CODES) + 1);
    // With ACV, 0.01 is raised from -2 to -1; with DCV, 5000 comes out as 4 and is lowered to 2.
    return std::clamp(code, f.lowest, f.highest);
}

int reset(const Args&, const DriverCall& call)
{
    Memory& m = memory(call);
    // Done before the first write: if H1 fails, the range counts as not known and RANGE? refuses
    // to answer, while the kept trigger stays as it was.
    m.range_code = AUTORANGE;
    if (inst_write("H1") == -1)
        return -1;
    m.trigger = "T1";
    return inst_write("T1");
}

int mode(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM MODE");
    const auto f = lookup_word(a[1], FUNCTIONS);
    if (!f)
        return illegal_argument("HP3478A DMM MODE", a[1]);
    return inst_write(f->code);
}

int range(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return no_argument("DMM RANGE");
    if (a[1] == "AUTO") {
        memory(call).range_code = AUTORANGE;
        return inst_write("RA");
    }
    const auto v = leading_number(a[1]);
    if (!v)
        return illegal_argument("DMM RANGE", a[1]);
    if (a.missing(2))
        return record_error("DRIVER ERROR-> NO MODE GIVEN FOR DMM RANGE COMMAND");
    // The mode word only supplies the limits for the code; it is not sent, so the meter stays in
    // its function.
    const auto f = lookup_word(a[2], FUNCTIONS);
    if (!f)
        return illegal_argument("DMM RANGE", a[2]);
    const std::int16_t code = range_code(*f, *v);
    // What is kept is the limited code, not the value asked for, so RANGE? tells the full scale
    // chosen: 50 V DC keeps 2 and is answered with 300.
    memory(call).range_code = code;
    return inst_write("R" + std::to_string(code));
}

int range_query(const Args&, const DriverCall& call)
{
    const std::int16_t code = memory(call).range_code;
    // Must come before the table is read, because AUTORANGE is 10 and lies outside the codes
    // FULL_SCALE covers.
    if (code == AUTORANGE)
        return record_error("DRIVER ERROR-> CANNOT RETURN RANGE WITH DMM IN AUTORANGE");
    // Every code RANGE keeps is one of the meter's, R-2 to R7.
    *call.result = FULL_SCALE[code - CODE_LOWEST];
    return 0;
}

int test_amps(const Args& a, const DriverCall& call)
{
    // The kept code is only the starting point; a value in the argument replaces it, so the
    // question can be answered in autorange too.
    std::int16_t code = memory(call).range_code;
    if (!a.missing(1)) {
        const auto v = leading_number(a[1]);
        if (!v)
            return illegal_argument("DMM TESTAMPS?", a[1]);
        // OHMS is a row of the table, so the lookup has a value. 20000 ohms finds 3 and becomes
        // code 4, which gives 0.0001 A.
        code = range_code(*lookup_word("OHMS", FUNCTIONS), *v);
    } else if (code == AUTORANGE) {
        return record_error("DRIVER ERROR-> MISSING DMM RANGE SET IN TESTAMPS?");
    }
    // The ranges below 3 units are volts and amps ranges only.
    if (code < 0 || code > CODE_HIGHEST)
        return record_error("DRIVER ERROR-> NO TEST CURRENT FOR DMM RANGE R%d", code);
    *call.result = TEST_AMPS[code];
    return 0;
}

int trig(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return no_argument("DMM TRIG");
    const auto text = lookup_word(a[1], TRIGGERS);
    if (!text)
        return illegal_argument("DM TRIG", a[1]);
    if (inst_write(*text) == -1)
        return -1;
    // Kept only once the write has succeeded, so a failed TRIG does not change how SEND triggers.
    memory(call).trigger = *text;
    return 0;
}

int autozero(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM AUTOZERO");
    const auto text = lookup_word(a[1], AUTOZERO);
    if (!text)
        return illegal_argument("DMM AUTOZERO", a[1]);
    return inst_write(*text);
}

// Data ready asks for service; the request goes off again on every way out.
constexpr ReadingWait READING{STB_INTERNAL_ERROR, STB_DATA_READY, "M10",
                              "DRIVER ERROR-> TIME OUT OCCURED WHILE WAITING FOR DMM MEASUREMENT"};

int send(const Args& a, const DriverCall& call)
{
    const long seconds = reading_seconds(a[1], SEND_SECONDS);
    // The service request is armed before any trigger goes out, so that a reading finished soon
    // after the trigger is still announced.
    if (inst_write("M11") == -1)
        return -1;
    // With the internal trigger the meter starts readings itself; for T2 and T3 a bus trigger is
    // sent. If that fails, the request just armed has to be switched off here, as the shared wait
    // is not reached.
    if (memory(call).trigger != "T1" && inst_trigger() == -1)
        return dmm_service_off(READING, -1);
    return dmm_await_reading(READING, seconds, call.result);
}

constexpr CommandRow COMMANDS[] = {
    {"AUTO", autozero}, {"AUTOZERO", autozero}, {"MODE", mode},   {"RANGE", range},
    {"RANGE?", range_query}, {"RESET", reset}, {"SEND", send}, {"TESTAMPS?", test_amps},
    {"TRIG", trig},     {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int hp3478a(const DriverCall& call, const char* command)
{
    trace_driver("hp3478a()");
    *call.result = 0.0;
    // A meter showing an internal error gets no command from the table, and the result stays 0.0.
    if (dmm_ready(STB_INTERNAL_ERROR) == -1)
        return -1;
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::hp3478a
