/*
 * Sets the voltage or current of one of several source units and remembers what was set. volt and
 * amp check the value, turn it into a whole count in a fixed-width message and hand that to apply,
 * which stores it in the unit's record and sends it unless the output is held off. OUT ON sends
 * the stored message again, and ACCURACY calculates from the stored counts without asking the
 * instrument. The records live in inst_state, one per unit number, which rv81 checks before any
 * handler runs.
 */
#include "instruments/drivers/rv81.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::rv81 {
namespace {

constexpr double VOLTS_MAX = 100.0;
constexpr double AMPS_MAX = 0.1;
constexpr double VOLTS_SMALLEST = 1e-9;  // below it the range is 1, as for 0 V
constexpr const char* RANGE_NAME = "RV81";

// Does no bounds check of its own; it relies on the unit test in rv81.
Unit& unit_of(const DriverCall& call) { return inst_state().rv81[static_cast<std::size_t>(call.unit)]; }

int missing(const std::string& what)
{
    return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", what.c_str());
}

int illegal(const std::string& what, const std::string& arg)
{
    return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s", what.c_str(), arg.c_str());
}

// The blanks of a setting's number made '0', as the reference reads its
// fixed-width fields.
std::string zero_filled(const char* text)
{
    std::string s = text;
    for (char& c : s) {
        if (c == ' ')
            c = '0';
    }
    return s;
}

// A new setting of the unit: sent at once unless OUT OFF holds the output.
int apply(Unit& u, std::string text)
{
    // Stored before the write, so a setting made while the output is held, or one whose write
    // failed, is what the next OUT ON sends.
    u.setting = std::move(text);
    return u.held_off ? 0 : inst_write(u.setting);
}

int volt(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return missing("PS " + a[0]);
    const auto x = leading_number(a[1]);
    if (!x)
        return illegal("PS " + a[0], a[1]);
    const char sign = *x < 0 ? '-' : '+';
    const double value = std::fabs(*x);
    if (value > VOLTS_MAX)
        return exceeds_range(value, "VOLT", RANGE_NAME);
    int range = 1;
    // The logarithm of 0 is minus infinity, which cannot be converted to int, so tiny values keep
    // range 1. Others get the number of digits before the decimal point, at least 1: 0.5 V gives
    // 1, 12.5 V gives 2 and 100 V gives 3.
    if (value > VOLTS_SMALLEST)
        range = std::max(1, static_cast<int>(std::trunc(std::log10(value))) + 1);
    // Each higher range makes a count worth ten times more. 12.5 V in range 2 is 12.5 * 10^4 =
    // 125000, sent as V2+0125000.
    const double count = value * std::pow(10.0, 6 - range);
    Unit& u = unit_of(call);
    u.volt_count = count;
    u.range_digit = static_cast<std::int16_t>(range);
    char text[32];
    std::snprintf(text, sizeof text, "V%d%c%07.0f", range, sign, count);
    return apply(u, zero_filled(text));
}

int amp(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return missing("PS AMP");
    const auto x = leading_number(a[1]);
    if (!x)
        return illegal("PS AMP", a[1]);
    const char sign = *x < 0 ? '-' : '+';
    const double value = std::fabs(*x);
    if (value > AMPS_MAX)
        return exceeds_range(value, "AMP", RANGE_NAME);
    // The count is in microamps with no range digit: 0.05 A is 50000, sent as A+050000.
    const double count = value * 1e6;
    Unit& u = unit_of(call);
    u.amp_count = count;
    char text[32];
    std::snprintf(text, sizeof text, "A%c%06.0f", sign, count);
    // Replaces a stored voltage message too, so OUT ON brings back whichever of the two was set
    // last.
    return apply(u, zero_filled(text));
}

int out(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return missing("PS OUT");
    Unit& u = unit_of(call);
    if (a[1] == "ON") {
        // This unit's own setting, never another unit's.
        u.held_off = false;
        return inst_write(u.setting);
    }
    if (a[1] == "OFF") {
        // Zero volts is sent directly, not through apply, which would overwrite the setting OUT ON
        // has to restore. The hold is noted only after the write succeeds.
        if (inst_write(ZERO_VOLTS) == -1)
            return -1;
        u.held_off = true;
        return 0;
    }
    return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR PS OUT COMMAND %s", a[1].c_str());
}

int reset(const Args&, const DriverCall& call)
{
    Unit& u = unit_of(call);
    u = Unit{};
    // Range 1 is also what volt picks for 0 V, so the record matches the message sent next.
    u.range_digit = 1;
    return inst_write(ZERO_VOLTS);
}

int accuracy(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return missing("PS ACCURACY");
    const int units = accuracy_units(a[1]);
    if (units < 0)
        return -1;
    const Unit& u = unit_of(call);
    // The factors apply to counts, not volts: 12.5 V in range 2 gives 125000 * 1e-9 + 1e-4 =
    // 0.000225 V.
    const double m = std::fabs(u.volt_count);
    switch (units) {
    case ACC_VOLT:
        *call.result = u.range_digit == 0   ? m * 6e-12 + 1e-6
                       : u.range_digit == 1 ? m * 1e-10 + 1e-5
                                            : m * 1e-9 + 1e-4;
        return 0;
    case ACC_AMP:
        *call.result = std::fabs(u.amp_count) * 1e-10 + 1e-6;
        return 0;
    default:
        return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR PS ACCURACY COMMAND %s", a[1].c_str());
    }
}

constexpr CommandRow COMMANDS[] = {
    {"VOLT", volt},         {"VOLTS", volt}, {"AMP", amp}, {"OUT", out}, {"RESET", reset},
    {"ACCURACY", accuracy}, {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int rv81(const DriverCall& call, const char* command)
{
    trace_driver("rv81()");
    // The unit number indexes an array, so this must stay ahead of the dispatch.
    if (call.unit < 0 || call.unit > UNIT_MAX)
        return record_error("DRIVER ERROR-> MAXIMUM PS UNIT IS 5");
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::rv81
