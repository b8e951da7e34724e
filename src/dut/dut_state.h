// The DUT link's state: whether the link is open, the SRQ bookkeeping and the
// ignore list of the procedures' view, the interface chosen, and what the
// GPIB transport found out about the DUT. One struct, reset in one place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

enum DutInterface : std::int16_t { DUT_GPIB = 0, DUT_RS232 = 1, DUT_VXI = 2 };

// How the DUT's status is read on an SRQ.
enum DutStatusMode : std::int16_t {
    STATUS_FROM_POLL = 1,  // the serial-poll byte is the status
    STATUS_FROM_ESR = 2,   // the DUT answers "*STB?"; its status is read with "*ESR?"
};

struct DutState {
    // ---- the link (the procedures' view)
    bool link_open = false;
    bool srq_expected = false;     // DutSrqOK announced SRQs: no draining
    std::int16_t srq_nesting = 0;  // DutSrqOK calls not yet matched by DutSrqNOK
    bool init_in_progress = false; // the DUT initialisation runs: no draining
    std::vector<int> ignore_list;  // event codes swallowed when they come with an SRQ
    std::string event_query = "EVENT?";
    // A drain met more spurious SRQs than it shows: the operator has been
    // told, and later drains stay silent until one finds the line clear.
    bool srq_stuck = false;

    // ---- the interface
    std::int16_t interface = DUT_GPIB;
    std::int16_t rs232_port = 1;

    // ---- the GPIB transport
    bool gpib_opened = false;      // board 1 reset and the DUT entry found once
    std::int16_t device = 101;     // the DUT's device handle (board 1)
    std::int16_t status_mode = STATUS_FROM_POLL;
    std::vector<char> reply;       // the buffer of framed reads
};

DutState& dut_state();
// Everything back to the start of a program run.
void reset_dut_state();

}  // namespace vrx
