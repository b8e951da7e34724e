// The instrument families: a test addresses an instrument by family and
// unit with a generic command text, and the family's entry point hands it to
// the driver g_config names for that unit (each family's id table is in
// families.cpp, in the order the ids are compared). Also the initialisation
// and reset of every instrument.
#pragma once

#include <string_view>

namespace vrx {

// Measuring families: the result is set to 0.0 first, then filled by the
// driver. 0, -1 after recording why, or a status of the command's own.
int Dm(const char* command, double* result, int unit);
int Dc(const char* command, double* result, int unit);
int Sc(const char* command, double* result, int unit);

int Sg(const char* command, int unit);
int Fg(const char* command, int unit);
int Ps(const char* command, int unit);
int Atten(const char* command, int unit);
int Rt(const char* command, int unit);
int Cg(const char* command, int unit);

// The generic driver: raw strings to instruments without a driver of their
// own. The command is one word: WRITE (data is the text), READ (data, at
// least 256 bytes, gets the reply), POLL and WAIT (data: seconds) give the
// status byte, RESET.
int Driver(const char* command, char* data, int unit);

// Once per program run makes sure g_config is loaded (or ends the program
// through the executive's error exit); then, when an instrument has been
// opened in this run, resets every declared instrument (an interface clear
// first when g_config declares the DUT). 0 or -1.
[[nodiscard]] int init_instr();

// Whether g_config (loaded if it is not) declares an instrument of `family`
// and `unit`, programmable or set by hand; 0 no, 1 yes, -1 when g_config
// cannot be loaded (its message recorded).
[[nodiscard]] int instrument_declared(std::string_view family, int unit);
// RESET to every declared instrument through its family, in list order; a
// failure is shown and the rest are still reset. -1 if any failed.
[[nodiscard]] int Gp_reset();

// How a driver this build does not have yet answers (in not_built.cpp):
// it says so, names the id, and nothing reaches the bus.
int driver_not_built(std::string_view driver, std::string_view id);

}  // namespace vrx
