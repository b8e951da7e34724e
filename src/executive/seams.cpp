#include "executive/seams.h"

#include "executive/syserr.h"

namespace vrx {
namespace {

int missing(const char* what)
{
    return record_error("VEXA ERROR-> %s IS NOT AVAILABLE IN THIS BUILD", what);
}

constexpr Seams defaults = {
    .init_instr = [] { return missing("INSTRUMENT INITIALISATION (init_instr)"); },
    .dut_init = [] { return missing("DUT LINK (dut_init)"); },
    .d_close_comm = [] { return 0; },  // nothing is open while no link exists
    .setupdut = [] { return missing("DUT PREPARATION (setupdut)"); },
    .cert_prepare = [] { return missing("CERTIFICATE QUESTIONS"); },
    .dut_set_clock = [] { return missing("DUT DATE AND TIME"); },
    .dut_delete_references = [] { return missing("DUT REFERENCE WAVEFORMS"); },
    .cal_start_identify = [] { return missing("CALIBRATION START (calStart)"); },
    .sequence_start_utility = [] { return missing("SEQUENCE START UTILITY"); },
    .sequence_end_step = [] { return missing("END-OF-SEQUENCE DUT STEP"); },
    .sequence_end_utility = [] { return missing("SHIPPING CHECK"); },
    .dut_send = [](const char*) { return missing("DUT LINK (DutWrite)"); },
    .print_result_banner = [](int) {},
    .unaddress_buses = [] { return 0; },  // no bus is open: nothing is addressed
    .reload_instruments = [] { return missing("INSTRUMENT CONFIGURATION (g_config)"); },
    .load_routing = [] { return missing("ROUTING CONFIGURATION (r_config)"); },
    // No DUT link, no instrument module in the build: no request is pending,
    // nothing to reset, unmark or close.
    .dut_srq_reset = [] {},
    .dut_query = [](const char*, std::string*) { return missing("DUT LINK (DutRead)"); },
    .read_bar_code = [](std::string*) { return missing("BAR-CODE READER (ReadBarCode)"); },
    .reset_danger_instruments = [] {},
    .clear_instrument_marks = [] {},
    .mark_dut_link_closed = [] {},
};

Seams current = defaults;

}  // namespace

Seams& seams() { return current; }

void reset_seams() { current = defaults; }

}  // namespace vrx
