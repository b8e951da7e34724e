// Calls from the executive into subsystems that are not part of this build
// yet (DUT preparation, the DUT link, instrument initialisation, certificate
// preparation). Each is a replaceable function; until its subsystem sets it,
// the default records a clear error naming what is missing and returns -1,
// so the main loop shows it and nothing pretends to have succeeded.
#pragma once

#include <string>

namespace vrx {

struct Seams {
    int (*init_instr)();    // initialise every instrument of the station
    int (*dut_init)();      // open and initialise the DUT link
    int (*d_close_comm)();  // close the DUT link
    int (*setupdut)();      // the SETUP_DUT section: prepare the DUT for the sequence
    int (*cert_prepare)();  // certificate questions at sequence start
    int (*dut_set_clock)();            // sequence start: the DUT's date and time
    int (*dut_delete_references)();    // sequence start: stored reference waveforms
    int (*cal_start_identify)();       // sequence start: calibration-start identification
    int (*sequence_start_utility)();   // sequence start utility (results)
    int (*sequence_end_step)();        // the application's end-of-sequence DUT step
    int (*sequence_end_utility)();     // shipping criteria
    int (*dut_send)(const char* command);  // a command to the DUT
    void (*print_result_banner)(int end_code);
    int (*unaddress_buses)();          // "_?" on the instrument and DUT buses
    int (*reload_instruments)();       // g_config forced reload and due check
    int (*load_routing)();             // r_config
    void (*dut_srq_reset)();           // forget pending DUT service requests
    int (*dut_query)(const char* command, std::string* reply);  // a DUT query and its reply
    int (*read_bar_code)(std::string* text);  // the bar-code reader
    void (*reset_danger_instruments)();  // RESET to every instrument marked dangerous
    void (*clear_instrument_marks)();    // forget which instruments a sequence used
    void (*mark_dut_link_closed)();      // the next DUT access opens the link again
};

Seams& seams();
// Puts every seam back to its default.
void reset_seams();

}  // namespace vrx
