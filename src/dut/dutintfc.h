// The DUT's interface layer: selects GPIB, RS-232 or VXI and dispatches the
// six interface operations (open, close, initialise, poll, read, write) to
// it. GPIB is the transport of dutgpib; RS-232 and VXI reach the stubbed-out
// functions of this build, which say so.
#pragma once

#include <string>
#include <string_view>

#include "instruments/g_config.h"
#include "platform/clock.h"

namespace vrx {

// A framed read (d_read with this count) takes one reply ended by END.
constexpr int DUT_REPLY = -1;
constexpr int DUT_REPLY_MAX = 32000;

// The first g_config record of this station whose name begins with "Dut",
// or null. Valid until g_config is loaded again.
InstRecord* dut_entry();

// Chooses the interface: DUTPORT when set (upper-cased), else the DUT
// entry's port name, "DEFAULT" when it has none. Loads g_config first.
[[nodiscard]] int select_dut_interface();
// "GPIB" or "DEFAULT": GPIB; "RS232"; any name beginning with "VXI": VXI.
// Anything else: "DUT I/O ERROR-> NO PORT BY THE NAME %s". 0 or -1.
[[nodiscard]] int select_dut_interface_by_name(const std::string& name);

// The six operations, on the interface chosen. Each is 0 (or a count) or
// -1 after record_error.
[[nodiscard]] int d_open_comm();
// Takes the boards offline at the end of the program.
[[nodiscard]] int d_close_comm();
[[nodiscard]] int d_init_comm();
// 0 when no SRQ is pending (*event -1); the DUT's status (> 0) with the event
// code and its text; -1 when reading the status or the event failed. An SRQ
// whose events are all ignored is polled again, but never past `deadline_us`
// on the station clock: then it counts as no SRQ.
[[nodiscard]] int d_poll(int* event, std::string* text, Micros deadline_us);
// `count` DUT_REPLY: one reply of at most DUT_REPLY_MAX bytes, ended by END;
// otherwise exactly `count` bytes. The bytes read (line feed included) are in
// *data; their number, or -1.
[[nodiscard]] int d_read(std::string* data, int count);
// Sends the bytes as one message (the driver ends it with a line feed and
// EOI). The bytes sent, or -1.
[[nodiscard]] int d_write(std::string_view data);
// The interface's single-write path (GPIB and RS-232 only).
[[nodiscard]] int d_write_one(std::string_view data);

enum DutBusCommand : int { BUS_REMOTE = 1, BUS_LOCAL = 2, BUS_DEVICE_CLEAR = 3, BUS_TRIGGER = 4 };
// Sends the bus command to the DUT (GPIB only). 0 or -1.
[[nodiscard]] int dut_bus_command(DutBusCommand command);

}  // namespace vrx
