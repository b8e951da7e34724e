/*
 * Sends the DUT operations to the transport chosen by the interface number in dut_state(): the
 * GPIB routines, or stub_call with the name of a stubbed-out function. One of the select functions
 * has to store that number first; open_link in dutio does so before d_open_comm and d_init_comm.
 * The operations read the number on each call and check it before use, since stubs_of has no row
 * for GPIB or an unknown number. A refused number or name comes back through record_error.
 */
#include "dut/dutintfc.h"

#include <cstdlib>

#include "core/run.h"
#include "core/trace.h"
#include "dut/dut_state.h"
#include "dut/dutgpib.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/os_stubs.h"

namespace vrx {
namespace {

// The stubbed-out functions that stand for the RS-232 and VXI interfaces.
struct StubRow {
    const char* open;
    const char* close;
    const char* init;
    const char* poll;
    const char* read;
    const char* write;
    const char* write_one;  // null: the interface has no single-write path
};
constexpr StubRow RS232_STUBS = {"openRS232", "closeRS232", "initRS232", "pollRS232",
                                 "readRS232", "writeRS232", "write_one_RS232"};
constexpr StubRow VXI_STUBS = {"openDUTVXI", "closeVXI", "initVXI", "pollVXI",
                               "readVXI",    "writeVXI", nullptr};

// A null name counts as stubbed, so the missing write_one of VXI_STUBS does not trip the
// static_assert below.
constexpr bool stubbed(const char* name)
{
    if (!name)
        return true;
    for (std::string_view s : stubbed_functions) {
        if (s == name)
            return true;
    }
    return false;
}
constexpr bool all_stubbed(const StubRow& r)
{
    return stubbed(r.open) && stubbed(r.close) && stubbed(r.init) && stubbed(r.poll) && stubbed(r.read) &&
           stubbed(r.write) && stubbed(r.write_one);
}
// A name in either row that is absent from stubbed_functions stops the build here.
static_assert(all_stubbed(RS232_STUBS) && all_stubbed(VXI_STUBS));

// Null for GPIB and for an unknown number. Callers dereference the result unchecked, so they test
// valid() and DUT_GPIB first.
const StubRow* stubs_of(std::int16_t interface)
{
    return interface == DUT_RS232 ? &RS232_STUBS : interface == DUT_VXI ? &VXI_STUBS : nullptr;
}

// Works as a range test only while DUT_GPIB is the lowest interface number and DUT_VXI the
// highest.
bool valid(std::int16_t interface) { return interface >= DUT_GPIB && interface <= DUT_VXI; }

}  // namespace

InstRecord* dut_entry()
{
    for (InstRecord& r : inst_list()) {
        // Case counts: "Dut1" matches, "DUT1" does not. Records without a name are skipped.
        if (r.name && r.name->compare(0, 3, "Dut") == 0)
            return &r;
    }
    return nullptr;
}

int select_dut_interface_by_name(const std::string& name)
{
    DutState& s = dut_state();
    if (name == "GPIB" || name == "DEFAULT") {
        s.interface = DUT_GPIB;
    } else if (name == "RS232") {
        s.interface = DUT_RS232;
        // The name carries no port number, so RS232 means port 1.
        s.rs232_port = 1;
    } else if (name.compare(0, 3, "VXI") == 0) {
        s.interface = DUT_VXI;
    } else {
        // An unknown name leaves the previous interface in force.
        return record_error("DUT I/O ERROR-> NO PORT BY THE NAME %.40s", name.c_str());
    }
    return 0;
}

int select_dut_interface()
{
    // g_config is loaded even when DUTPORT will decide, so a failed load fails the selection
    // either way.
    if (ensure_g_config(0) == -1)
        return -1;
    // An empty value counts as unset, as a DOS "SET DUTPORT=" removes it.
    const char* port = std::getenv("DUTPORT");
    if (port && *port)
        return select_dut_interface_by_name(upper_case(port));
    const InstRecord* entry = dut_entry();
    if (!entry)
        return record_error("DUT I/O ERROR-> NO DUT IN G_CONFIG FILE     \t\t\tFOR SYSTEM %d",
                            run().station_number);
    return select_dut_interface_by_name(entry->port_name ? upper_case(*entry->port_name) : "DEFAULT");
}

int d_open_comm()
{
    trace_dut_io("d_open_comm()", "");
    const std::int16_t i = dut_state().interface;
    if (!valid(i))
        return record_error("d_open_comm: invalid DUT interface");
    return i == DUT_GPIB ? gpib_dut_open() : stub_call(stubs_of(i)->open);
}

int d_close_comm()
{
    trace_dut_io("d_close_comm()", "");
    DutState& s = dut_state();
    if (!valid(s.interface))
        return record_error("d_close_comm: invalid DUT interface");
    // Cleared before the close, so even after a failed close the next access in dutio opens the
    // link again.
    s.link_open = false;
    return s.interface == DUT_GPIB ? gpib_dut_close() : stub_call(stubs_of(s.interface)->close);
}

int d_init_comm()
{
    const std::int16_t i = dut_state().interface;
    if (!valid(i))
        return record_error("d_init_comm: invalid DUT interface");
    return i == DUT_GPIB ? gpib_dut_init() : stub_call(stubs_of(i)->init);
}

int d_poll(int* event, std::string* text, Micros deadline_us)
{
    *event = -1;
    const std::int16_t i = dut_state().interface;
    if (!valid(i))
        return record_error("d_poll: invalid DUT interface");
    return i == DUT_GPIB ? gpib_dut_poll(event, text, deadline_us) : stub_call(stubs_of(i)->poll);
}

int d_read(std::string* data, int count)
{
    data->clear();
    const std::int16_t i = dut_state().interface;
    if (!valid(i))
        return record_error("d_read: invalid DUT interface");
    return i == DUT_GPIB ? readGPIB(data, count) : stub_call(stubs_of(i)->read);
}

int d_write(std::string_view data)
{
    const std::int16_t i = dut_state().interface;
    if (!valid(i))
        return record_error("d_write: invalid DUT interface");
    return i == DUT_GPIB ? writeGPIB(data) : stub_call(stubs_of(i)->write);
}

int d_write_one(std::string_view data)
{
    const std::int16_t i = dut_state().interface;
    // VXI is refused here because its row has a null write_one, which must not reach stub_call.
    if (!valid(i) || i == DUT_VXI)
        return record_error("d_write_one: invalid DUT interface");
    return i == DUT_GPIB ? writeGPIB(data) : stub_call(stubs_of(i)->write_one);
}

int dut_bus_command(DutBusCommand command)
{
    if (dut_state().interface != DUT_GPIB)
        return record_error("DUT I/O ERROR-> BUS COMMANDS NEED THE GPIB INTERFACE");
    return gpib_dut_bus_command(command);
}

}  // namespace vrx
