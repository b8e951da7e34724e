/*
 * Gives the step procedures their common ground: numeric table entries, formatted commands and the
 * storing of results. Each send routine formats into its own stack buffer through format() and
 * passes the text on only when it fitted, so a command cut short is not sent. A measured value
 * runs through store_measured() to store_plain(), which writes it into current_step(); the channel
 * comes from the same shared step state. Failures come back as -1.
 */
#include "procedures/vmeasure.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/procmod.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/chkspec.h"
#include "steps/cmdlist.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/units.h"

namespace vrx {
namespace {

// The command buffer of the step routines.
int format(char (&buffer)[COMMAND_BUFFER + 1], const char* fmt, va_list ap)
{
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    // vsnprintf returns the length the whole text needs, not what it wrote. With 101 bytes a
    // command of 100 characters passes, and one of 101, which would arrive cut, is refused.
    if (n < 0 || static_cast<std::size_t>(n) > COMMAND_BUFFER) {
        (void)testError("runStep", "COMMAND TOO LONG");
        return -1;
    }
    return 0;
}

}  // namespace

int Ptable::read(std::size_t count) { return read_ptable(count, &entries_); }

int Ptable::number(std::size_t i, double* out) const
{
    if (i >= entries_.size() || !parse_double(trim(entries_[i]), out))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    return 0;
}

int Ptable::integer(std::size_t i, long* out) const
{
    double v = 0.0;
    if (number(i, &v) == -1)
        return -1;
    // Written as a negated less-than so that a NaN is refused too, since less-than is false for
    // it. 12.9 gives 12 and -12.9 gives -12; 2147483647 itself is refused.
    if (!(std::fabs(v) < 2147483647.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    *out = static_cast<long>(std::trunc(v));
    return 0;
}

// The function using this must call its last fixed parameter fmt, because va_start picks it up by
// that name. The early return leaves that function before `call` is evaluated.
#define VRX_FORMATTED(call)                    \
    char buffer[COMMAND_BUFFER + 1];           \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    const int formatted = format(buffer, fmt, ap); \
    va_end(ap);                                \
    if (formatted == -1)                       \
        return -1;                             \
    return call

int dut_send(const char* fmt, ...) { VRX_FORMATTED(DutWrite(buffer) == -1 ? -1 : 0); }
int sg_send(const char* fmt, ...) { VRX_FORMATTED(Sg(buffer, 1) == -1 ? -1 : 0); }
int fg_send(const char* fmt, ...) { VRX_FORMATTED(Fg(buffer, 1) == -1 ? -1 : 0); }
int ps_send(const char* fmt, ...) { VRX_FORMATTED(Ps(buffer, 1) == -1 ? -1 : 0); }
int route_send(const char* fmt, ...) { VRX_FORMATTED(route(buffer) == -1 ? -1 : 0); }

int dut_number(double* value, const char* fmt, ...)
{
    char buffer[COMMAND_BUFFER + 1];
    va_list ap;
    va_start(ap, fmt);
    const int formatted = format(buffer, fmt, ap);
    va_end(ap);
    if (formatted == -1)
        return -1;
    return readDutNum(buffer, value);
}

#undef VRX_FORMATTED

int dm_set(const char* command)
{
    double unused = 0.0;
    return Dm(command, &unused, 1) == -1 ? -1 : 0;
}

int send_set_loc() { return sendCmdList("MF_SET_LOC", SCOPE_STEP, step_state().current_channel); }

std::string channel_source() { return "CH" + std::to_string(step_state().current_channel); }

int store_plain(double value)
{
    // Tested before the assignment, so a failed measurement leaves the step's earlier value
    // untouched.
    if (!std::isfinite(value)) {
        (void)testError("runStep", "MEASUREMENT IS NOT A NUMBER");
        return -1;
    }
    current_step().value = value;
    return 0;
}

int store_measured(double value)
{
    const StepSpec* spec = current_step().spec;
    if (spec && spec->unit && scaleToUnits(&value, spec->unit) == -1)
        return -1;
    return store_plain(value);
}

int step_limits(double* low, double* high)
{
    const StepSpec* spec = current_step().spec;
    if (!spec)
        return record_error("CONTROL FILE ERROR: STEP HAS NO LIMITS");
    const Limits l = effective_limits(*spec);
    *low = l.low;
    *high = l.high;
    return 0;
}

}  // namespace vrx
