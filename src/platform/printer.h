// The station printer. The program opens the printer device by its DOS name
// ("lpt1", or the VEXAPRINTER name) as a file. On Linux the setting
// VRXPRINTER names what that device is: a file or device path, or
// "|command" is NOT accepted (no shell). Default: the file "printer.txt" in
// the log directory of the current drive ("\vorevud\printer.txt"), so the
// hardcopy is never lost when no printer is attached.
#pragma once

#include <cstdio>
#include <string>

namespace vrx {

// Host path that the printer device name maps to.
std::string printer_host_path(const char* device_name);

// Opens the printer for appending. Returns null with errno set on failure.
std::FILE* open_printer(const char* device_name);

enum class PrinterState { on_line, off_line, unavailable };

// On-line: the target exists (or can be created) and is writable; off-line:
// it exists but cannot be written; unavailable: its directory is missing.
PrinterState printer_state(const char* device_name);

// The station printer's state as the station shows it: "ON-LINE",
// "OFF-LINE" or "UNAVAILABLE" (VEXAPRINTER names the device, "lpt1" when unset).
const char* printer_status();

}  // namespace vrx
