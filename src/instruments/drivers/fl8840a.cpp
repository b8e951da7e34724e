/*
 * Drives the meter with short text codes and hands numbers back through call.result. Each call
 * clears the result and polls for the meter's error bit before a handler runs. RANGE and TESTAMPS?
 * share one function that turns a value into a range digit. The driver keeps no memory of the
 * range or function in use, so queries ask the meter with G0. SEND turns on the service request
 * and leaves the waiting, reading and switching off to the shared multimeter code.
 */
#include "instruments/drivers/fl8840a.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/drivers/dmm_reading.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::fl8840a {
namespace {

constexpr int STB_READING = 16;
constexpr int STB_ERROR = 32;
constexpr long SEND_SECONDS = 5;
constexpr double RESET_SECONDS = 0.5;
constexpr double TRIGGER_SECONDS = 0.1;
constexpr int RANGE_LOWEST = 8;  // the 20 mV (20 ohm) range

enum class Kind { volts, amps, ohms };
struct Function {
    const char* code;
    Kind kind;
};
constexpr WordRow<Function> FUNCTIONS[] = {
    {"DCV", {"F1", Kind::volts}}, {"ACV", {"F2", Kind::volts}}, {"OHMS", {"F3", Kind::ohms}},
    {"4OHMS", {"F4", Kind::ohms}}, {"DCA", {"F5", Kind::amps}}, {"ACA", {"F6", Kind::amps}},
    {"", {nullptr, Kind::volts}},
};

// Range codes by the value in the meter's own units: volts, kilohms, milliamps.
constexpr ThresholdRow RANGE_CODES[] = {{2000, 6}, {200, 5}, {20, 4}, {2, 3}, {0.2, 2}, {0.02, 1}, {-1, 0}};
// The order decides which row is found: 15 volts lies above both 2 and 0.2, and must stop at 2 to
// give code 3, the 20 V range.
static_assert(descending(RANGE_CODES));

// The test current of each ohms range code 0-8 (7 is no ohms range).
constexpr double TEST_AMPS[] = {0.001, 0.001, 0.001, 0.0001, 1e-5, 5e-6, 5e-7, 0.0, 0.001};
// One entry for each code 0 to 8, so both range_code's ohms codes and the digits G0 may give are
// valid indexes.
static_assert(std::size(TEST_AMPS) == RANGE_LOWEST + 1);

constexpr WordRow<const char*> TRIGGERS[] = {{"INT", "T0"}, {"EXT", "T1"}, {"SINGLE", "T1?"}, {"", nullptr}};

// Scales the value to the table's units, looks it up, then fits the code to the ranges of that
// kind. 1500 ohms becomes 1.5 and gives code 2; 0.05 A becomes 50 and gives code 4.
int range_code(Kind kind, double value)
{
    double x = std::fabs(value);
    if (kind == Kind::ohms)
        x /= 1000.0;
    else if (kind == Kind::amps)
        x *= 1000.0;
    // The sign is gone, so the row at -1 catches what the others leave and the dereference has a
    // value.
    int c = *lookup_below(x, RANGE_CODES);
    switch (kind) {
    case Kind::volts:
        // Code 0 must not go out, because R0 means autorange; values under 20 mV take range 8
        // instead. Volts stop at 5, so 5000 V gives 5 and not 6.
        c = c == 0 ? RANGE_LOWEST : std::min(c, 5);
        break;
    case Kind::amps:
        // 0.0001 A is 0.1 mA, code 1, and is raised to 2; 3 A is 3000 mA, code 6, and is lowered
        // to 5.
        c = std::clamp(c, 2, 5);
        break;
    case Kind::ohms:
        c = c == 0 ? RANGE_LOWEST : c;
        break;
    }
    return c;
}

// The function and range digits "G0" answers: '1'-'6' and '1'-'8'.
int ask_setting(int* function, int* range)
{
    std::string reply;
    if (inst_query("G0", &reply) == -1)
        return -1;
    // Both digits are checked before either output is written, since callers index a table and
    // scale by powers of ten with them.
    if (reply.size() < 2 || reply[0] < '1' || reply[0] > '6' || reply[1] < '1' || reply[1] > '8')
        return dmm_unexpected();
    *function = reply[0] - '0';
    *range = reply[1] - '0';
    return 0;
}

int reset(const Args&, const DriverCall&)
{
    if (inst_write("*") == -1)
        return -1;
    wait_seconds(RESET_SECONDS);
    return 0;
}

int mode(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM MODE");
    const auto f = lookup_word(a[1], FUNCTIONS);
    if (!f)
        return illegal_argument("DM MODE", a[1]);
    return inst_write(f->code);
}

int range(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM RANGE");
    if (a[1] == "AUTO")
        return inst_write("R0");
    const auto v = leading_number(a[1]);
    if (!v)
        return illegal_argument("DM RANGE", a[1]);
    if (a.missing(2))
        return record_error("DRIVER ERROR-> NO UNITS GIVEN FOR DMM RANGE COMMAND");
    // The function word only chooses the units and limits here; the meter is not switched to that
    // function.
    const auto f = lookup_word(a[2], FUNCTIONS);
    if (!f)
        return illegal_argument("DM RANGE", a[2]);
    return inst_write("R" + std::to_string(range_code(f->kind, *v)));
}

int range_query(const Args&, const DriverCall& call)
{
    int f = 0, r = 0;
    if (ask_setting(&f, &r) == -1)
        return -1;
    // Range 3 gives 0.02 x 1000 = 20, which is volts as it stands, 20000 ohms for F3 and F4, and
    // 0.02 A for F5 and F6. Range 8 lies below range 1 and does not follow the power of ten.
    double full_scale = r == RANGE_LOWEST ? 0.02 : 0.02 * std::pow(10.0, r);
    if (f == 3 || f == 4)
        full_scale *= 1000.0;
    else if (f == 5 || f == 6)
        full_scale /= 1000.0;
    *call.result = full_scale;
    return 0;
}

int test_amps(const Args& a, const DriverCall& call)
{
    int code = 0;
    // A value given is answered from the tables with nothing asked of the meter: 15000 ohms is 15
    // kilohms, code 3, so 0.0001 A.
    if (!a.missing(1)) {
        const auto v = leading_number(a[1]);
        if (!v)
            return illegal_argument("DM TESTAMPS?", a[1]);
        code = range_code(Kind::ohms, *v);
    } else {
        int f = 0;
        if (ask_setting(&f, &code) == -1)
            return -1;
    }
    *call.result = TEST_AMPS[code];
    return 0;
}

int trig(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM TRIG");
    const auto text = lookup_word(a[1], TRIGGERS);
    if (!text)
        return illegal_argument("DM TRIG", a[1]);
    return inst_write(*text);
}

int autozero(const Args&, const DriverCall&)
{
    return record_error("DRIVER ERROR-> AUTO ZERO COMMAND NOT SUPPORTED BY THE FLUKE DMM.");
}

// A reading asks for service; the request goes off again on every way out.
constexpr ReadingWait READING{STB_ERROR, STB_READING, "N0P1",
                              "DRIVER ERROR-> TIMEOUT OCCURED WHILE WAITING FOR DMM READING"};

int send(const Args& a, const DriverCall& call)
{
    const long seconds = reading_seconds(a[1], SEND_SECONDS);
    // The request may already be on when the write reports a failure, so this way out switches it
    // off too.
    if (inst_write("N16P1?") == -1)
        return dmm_service_off(READING, -1);
    wait_seconds(TRIGGER_SECONDS);
    return dmm_await_reading(READING, seconds, call.result);
}

constexpr CommandRow COMMANDS[] = {
    {"AUTO", autozero}, {"AUTOZERO", autozero}, {"MODE", mode},   {"RANGE", range},
    {"RANGE?", range_query}, {"RESET", reset}, {"SEND", send}, {"TESTAMPS?", test_amps},
    {"TRIG", trig},     {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int fl8840a(const DriverCall& call, const char* command)
{
    trace_driver("fl8840a()");
    *call.result = 0.0;
    // An error still shown from an earlier command stops this one before its handler sends
    // anything, and the caller finds 0.0 as the result.
    if (dmm_ready(STB_ERROR) == -1)
        return -1;
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::fl8840a
