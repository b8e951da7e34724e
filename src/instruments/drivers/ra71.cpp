#include "instruments/drivers/ra71.h"

#include <cstdio>

#include "core/trace.h"
#include "instruments/inst_util.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::ra71 {
namespace {

constexpr int STB_REFUSED_SETTING = 98;
constexpr int STB_REFUSED_COMMAND = 99;

// The division ratios the attenuator has, in descending order; 0 ends them.
constexpr float RATIOS[] = {20000, 10000, 8000, 5000, 4000, 2500, 2000, 1000, 800, 500, 400, 250, 200,
                            100,   80,    50,   40,   25,   20,   10,   8,    5,    4,   2.5F, 2, 0};

// One poll: 98 or 99 is the attenuator's own refusal.
int check_status()
{
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    if (stb == STB_REFUSED_SETTING || stb == STB_REFUSED_COMMAND)
        return record_error("DRIVER ERROR-> CVL RA71 HAS INTERNAL ERROR");
    return 0;
}

// Sent, then the status read: a setting the attenuator refused is reported
// by this command, not by the next one.
int write_checked(const char* text)
{
    if (inst_write(text) == -1)
        return -1;
    return check_status();
}

int divide(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", "ATTEN DIVIDE");
    const auto x = leading_number(a[1]);
    if (!x)
        return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s", "ATTEN DIVIDE", a[1].c_str());
    float ratio = 0;
    for (const float r : RATIOS) {
        if (r <= *x) {
            ratio = r;
            break;
        }
    }
    // Below its smallest ratio the attenuator has nothing to give: it cannot
    // pass a signal undivided, and a ratio of 0 is none.
    if (ratio == 0)
        return exceeds_range(*x, "RATIO", DISPLAY);
    char text[32];
    std::snprintf(text, sizeof text, "ATtenuation %.1f", static_cast<double>(ratio));
    return write_checked(text);
}

int out(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", "ATTEN OUT");
    if (a[1] == "ON")
        return 0;
    return record_error("DRIVER ERROR-> OUTPUT OFF COMMAND NOT SUPPORTED BY CVL RA 71");
}

int invert(const Args&, const DriverCall&)
{
    return record_error("DRIVER ERROR-> INVERT COMMAND NOT SUPPORTED BY CVL RA 71");
}

int reset(const Args&, const DriverCall&) { return write_checked("INit"); }

constexpr CommandRow COMMANDS[] = {
    {"DIVIDE", divide}, {"OUT", out}, {"INVERT", invert}, {"RESET", reset}, {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int ra71(const DriverCall& call, const char* command)
{
    trace_driver("ra71()");
    if (check_status() == -1)
        return -1;
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::ra71
