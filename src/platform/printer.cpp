/*
 * Treats the printer as a host file that output is appended to, and reports its state from file
 * permissions. Opening and checking both resolve the name through printer_host_path, so they agree
 * on the target.
 */
#include "platform/printer.h"

#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dospath.h"

namespace vrx {

std::string printer_host_path(const char* device_name)
{
    // This override is a host path used as it stands, without DOS mapping, and it wins over every
    // device name.
    if (const char* p = std::getenv("VRXPRINTER"); p && *p)
        return p;
    // The DOS device names all go to the default hardcopy file.
    if (!device_name || !*device_name || ::strcasecmp(device_name, "lpt1") == 0 ||
        ::strcasecmp(device_name, "prn") == 0)
        return host_path("\\vorevud\\printer.txt");
    return host_path(device_name);
}

std::FILE* open_printer(const char* device_name)
{
    return std::fopen(printer_host_path(device_name).c_str(), "a");
}

PrinterState printer_state(const char* device_name)
{
    const std::string path = printer_host_path(device_name);
    struct stat st {};
    // An existing file is judged by its own write permission. If there is none yet, its directory
    // is judged instead, because opening for append would have to create the file there.
    if (::stat(path.c_str(), &st) == 0)
        return ::access(path.c_str(), W_OK) == 0 ? PrinterState::on_line : PrinterState::off_line;
    const auto slash = path.rfind('/');
    // A bare file name such as "out.txt" has no slash and lies in the working directory.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return PrinterState::unavailable;
    return ::access(dir.c_str(), W_OK) == 0 ? PrinterState::on_line : PrinterState::off_line;
}

const char* printer_status()
{
    const char* name = std::getenv("VEXAPRINTER");
    switch (printer_state(name && *name ? name : "lpt1")) {
    case PrinterState::on_line:
        return "ON-LINE";
    case PrinterState::off_line:
        return "OFF-LINE";
    case PrinterState::unavailable:
        break;
    }
    return "UNAVAILABLE";
}

}  // namespace vrx
