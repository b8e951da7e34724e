/*
 * Points some of the executive's seams and the log's sources at the GPIB, instrument and control
 * code, then attaches the station. Seams not assigned here keep whatever they held before.
 */
#include "executive/os_wire.h"

#include "control/cntl_interface.h"
#include "datalog/log_sources.h"
#include "dut/gpib/gpib.h"
#include "executive/os_env.h"
#include "executive/os_main.h"
#include "executive/seams.h"
#include "instruments/inst_config.h"
#include "sim/station/station.h"

namespace vrx {
namespace {

constexpr std::int16_t INSTRUMENT_BUS = -1;  // board 0
constexpr std::int16_t DUT_BUS = -2;         // board 1

// UNT, UNL: no device is left addressed after an interrupt.
int unaddress_buses()
{
    static constexpr char untalk_unlisten[] = "_?";
    // Both buses get the command before either result is looked at, so a failure on the first does
    // not leave the second addressed.
    const int a = gpib_command(INSTRUMENT_BUS, untalk_unlisten, 2);
    const int b = gpib_command(DUT_BUS, untalk_unlisten, 2);
    return a < 0 || b < 0 ? -1 : 0;
}

}  // namespace

int wire_subsystems()
{
    Seams& s = seams();
    s.unaddress_buses = unaddress_buses;
    s.reload_instruments = [] { return ensure_g_config(1); };
    s.reset_danger_instruments = reset_danger_instruments;
    s.clear_instrument_marks = clear_used_flags;

    set_control_revision_source([] { return cntl_revision(); });

    LogSources& log = log_sources();
    log.terminate = [](std::int16_t end_code) { terminate_system(end_code); };
    log.control_revision = [] { return cntl_revision(); };
    log.control_path = [] { return cntl_path(); };

    // This result alone decides the return value; the assignments above cannot fail.
    return sim::attach_station_from_env();
}

}  // namespace vrx
