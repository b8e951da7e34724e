// The instrument families: a test addresses an instrument by family and
// unit with a generic command text, and the family's entry point hands it to
// the driver g_config names for that unit. Also the initialisation and reset
// of every instrument.
#pragma once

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

// The generic driver: raw strings to instruments without a driver of their own.
int Driver(const char* command, char* data, int unit);

// Initialises every instrument of the station (once, on first use). 0 or -1.
[[nodiscard]] int init_instr();

}  // namespace vrx
