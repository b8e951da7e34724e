#include "instruments/drivers/rx71.h"

#include <string>

#include "core/trace.h"
#include "platform/error.h"

namespace vrx::rx71 {
namespace {

constexpr int STB_UNKNOWN_RELAY = 98;
constexpr int STB_UNKNOWN_COMMAND = 99;

// The status byte, one poll: 98 or 99 is the scanner's own error.
int check_status()
{
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    if (stb == STB_UNKNOWN_RELAY || stb == STB_UNKNOWN_COMMAND)
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "RX71");
    return 0;
}

// One message a relay; the status is read after each, so a relay the
// scanner refused is reported by this command and stops the rest.
int switch_relays(const Args& args, const char* code, const char* what)
{
    if (args.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", what);
    for (std::size_t i = 1; i < args.count; ++i) {
        if (inst_write(std::string(code) + ' ' + args[i]) == -1 || check_status() == -1)
            return -1;
    }
    return 0;
}

int open_relays(const Args& args, const DriverCall&) { return switch_relays(args, "OP", "RX71 OPEN"); }

int close_relays(const Args& args, const DriverCall&) { return switch_relays(args, "CL", "RX71 CLOSE"); }

int reset(const Args&, const DriverCall&)
{
    if (inst_write("INIT") == -1)
        return -1;
    return check_status();
}

constexpr CommandRow COMMANDS[] = {
    {"OPEN", open_relays},
    {"CLOSE", close_relays},
    {"RESET", reset},
    {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int rt_rx71(const DriverCall& call, const char* command)
{
    trace_driver("rt_rx71()");
    if (check_status() == -1)
        return -1;
    return drv_statement(DISPLAY, command ? command : "", COMMANDS, call, ",");
}

}  // namespace vrx::rx71
