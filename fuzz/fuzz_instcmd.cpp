// Instrument command lines and route commands: any text is split, looked up
// and refused or run; nothing crashes or hangs. The interpreter runs on a
// table whose handlers touch no bus; the router on a small r_config with no
// instrument configuration, so its relay commands are refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instruments/inst_config.h"
#include "instruments/inst_lang.h"
#include "platform/brk.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace {

int count_args(const vrx::Args& a, const vrx::DriverCall& c)
{
    *c.result = static_cast<double>(a.count);
    return a[1] == "FAIL" ? -1 : 0;
}

constexpr vrx::CommandRow TABLE[] = {
    {"OUT", count_args}, {"FREQ", count_args}, {"VPP", count_args}, {"", nullptr},
};

const char* const ROUTES = "# $Revision: 1.0 $\n1 A SOURCE\n2 B INPUT\n3 C METER\n####\n"
                           "10 C 11 1 2 CABLE\n11 C 10 1 3 DIRECT\n12 M X main X SWITCH\n####\n"
                           "A B 1 2 10 X O\nA C X X 11,12 X C\nB C 3 X 99 X D\n####\n"
                           "1 1:C101;O102\n2 1:O101_\n3 x:C5\n";

bool loaded = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!loaded) {
        // No station files: g_config is never found, so nothing reaches a bus.
        ::setenv("VRXDRIVES", "/nonexistent/vrx-fuzz-drives", 1);
        ::unsetenv("VEXAFILES");
        std::FILE* f = ::fmemopen(const_cast<char*>(ROUTES), std::strlen(ROUTES), "r");
        if (!f || vrx::load_r_config_stream(f, "r_config") != 0)
            return 0;
        std::fclose(f);
        loaded = true;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    double result = 0.0;
    (void)vrx::drv_command("FUZZ", text.c_str(), TABLE, vrx::DriverCall{"fuzz", 1, &result});
    (void)vrx::drv_statement("FUZZ", text, TABLE, vrx::DriverCall{"fuzz", 1, &result}, ",");
    try {
        (void)vrx::route(text.c_str());
    } catch (const vrx::TerminateRequest&) {
        // The station ends when its instruments are first needed and g_config
        // cannot be read: what a station does too, not a failure.
    }
    vrx::reset_instrument_state();
    return 0;
}
