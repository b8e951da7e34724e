/*
 * Defines the run state that the subsystems share, with its start values: DUT selection comes
 * first, no sequence is chosen, the mode is full sequence.
 */
#include "executive/globals.h"

namespace vrx {

std::int16_t run_state = SELECT_DUT;
std::int16_t new_dut_type = 1;
std::int16_t new_unit = 1;
std::int16_t station_number = 0;
std::string base_dir = "\\vorevud\\";
std::string appl_revision;
std::string appl_rcsid = "$Header: /vorevud/src/vrxcal.c 1.29 2026/12/22 02:00:00 vrxcal Exp $";

DutRecord dut;
std::string dut_serial;
int current_sequence = -1;
std::int16_t test_mode = MODE_FULL_SEQUENCE;
bool sequence_started = false;

}  // namespace vrx
