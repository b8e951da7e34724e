// Narrow seams to services that other subsystems provide: the DUT
// preparation of the "SETUP_DUT" section, the certificate preparation, the
// DUT link and DUT I/O, the instrument resets. Each entry of the table points
// at the real routine once its subsystem is part of the build; until then the
// default records an error naming what is missing and returns -1, so that the
// main loop shows it and offers the interrupt menu instead of pretending the
// step was done. Tests swap entries to stand in for the station.
#pragma once

#include <string>

namespace vrx {

struct StationSeams {
    int (*setupdut)();              // the "SETUP_DUT" section procedure
    int (*prepare_certificate)();   // results-document fields and certificate data
    int (*init_instr)();            // reset every configured instrument
    int (*dut_init)();              // open (or reopen) the DUT link
    int (*d_close_comm)();          // close the DUT link
    int (*dut_write)(const char* command);
    int (*dut_query)(const char* command, std::string* reply);
    int (*read_bar_code)(std::string* text);
    // Not fallible: with no instrument or DUT module there is nothing to do.
    void (*reset_danger_instruments)();
    void (*clear_instrument_used_marks)();
    void (*mark_dut_link_closed)();
};

// The table in use; assign an entry to replace a default.
StationSeams& station_seams();
// Puts every default back (tests call it between cases).
void restore_default_seams();

namespace seam {
[[nodiscard]] int setupdut();
[[nodiscard]] int prepare_certificate();
[[nodiscard]] int init_instr();
[[nodiscard]] int dut_init();
[[nodiscard]] int d_close_comm();
[[nodiscard]] int dut_write(const char* command);
[[nodiscard]] int dut_query(const char* command, std::string* reply);
[[nodiscard]] int read_bar_code(std::string* text);
void reset_danger_instruments();
void clear_instrument_used_marks();
void mark_dut_link_closed();
}  // namespace seam

}  // namespace vrx
