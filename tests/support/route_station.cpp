// vrxcal on the simulated station with the real instrument families and
// router, and stand-ins for what this build lacks (the DUT link, the test
// functions). The first test function of a run routes
// VRXBENCH_ROUTE (default: the supply through the tee to the meter and
// channel 1), sets the supply (the simulated Wavetek 9100, Ps 1) and says
// what the DUT's channel 1 input sees, as the DUT's own measurement would
// find it; the others pass at once. For the terminal tests of manual
// connections carried out by the simulated operator.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "datalog/datalog.h"
#include "doubles.h"
#include "executive/os_main.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "routing/os_route.h"
#include "sim/station/station.h"
#include "ui/errshow.h"
#include "ui/menu_box.h"

namespace {

constexpr double SUPPLY_VOLTS = 0.25;

int routed_test(const char*)
{
    static bool routed = false;
    if (vrx::data_header("$Revision: 1.1 $") == -1)
        return -1;
    if (routed)
        return 0;
    routed = true;
    vrx::sim::Station* st = vrx::sim::current_station();
    if (!st)
        return vrx::record_error("TESTERROR-> NO SIMULATED STATION");
    const auto ch1 = vrx::sim::Terminal::of("DUT", 1, "CH1");
    st->world().set_load(ch1, {1e6});
    const char* command = std::getenv("VRXBENCH_ROUTE");
    if (vrx::route(command && *command ? command : "RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1") == -1)
        return vrx::show_system_error();
    char setting[48];
    std::snprintf(setting, sizeof setting, "VOLTS %e; OUT ON", SUPPLY_VOLTS);
    if (vrx::Ps(setting, 1) == -1)
        return vrx::show_system_error();
    const vrx::sim::Signal seen = st->world().resolve(ch1);
    char line[64];
    if (std::fabs(seen.mean() - SUPPLY_VOLTS) < 1e-3)
        std::snprintf(line, sizeof line, "DUT CH1 SEES THE SUPPLY: %.3f V", seen.mean());
    else
        std::snprintf(line, sizeof line, "DUT CH1 SEES NO SUPPLY (%s %.3f V)", vrx::sim::shape_name(seen.shape),
                      seen.mean());
    vrx::show_line_wait(line);
    return std::fabs(seen.mean() - SUPPLY_VOLTS) < 1e-3 ? 0 : vrx::record_error("TESTERROR-> %s", line);
}

}  // namespace

int main(int argc, char** argv)
{
    vrx::doubles().procedure = routed_test;
    return vrx::vrxcal_main(argc, argv);
}
