/*
 * Writes a line to a trace file for calls whose category is switched on, then holds the run up for
 * a while. The public functions test a flag in ctl() and build a title, and trace() appends it and
 * waits. The stream and its path are kept between calls, so the file is normally opened once.
 */
#include "core/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/wait.h"

namespace vrx {
namespace {

std::FILE* trace_file = nullptr;
std::string trace_file_path;

// The variable is read again for each title, so a change during the run takes effect; an empty
// value counts as unset.
const char* trace_path()
{
    const char* p = std::getenv("VRXTRACEFILE");
    return p && *p ? p : "vrxcal.trace";
}

// One trace title: a line in the trace file with the station time, then the
// VEXALEEP pause (on the station clock, so a virtual run does not slow down).
void trace(const char* title, const char* data = nullptr)
{
    const std::string path = trace_path();
    // A failed open leaves trace_file null, so the next title tries again.
    if (!trace_file || path != trace_file_path) {
        if (trace_file)
            std::fclose(trace_file);
        trace_file = std::fopen(path.c_str(), "a");
        trace_file_path = path;
    }
    if (trace_file) {
        const double seconds = static_cast<double>(station_clock().now_us()) / 1e6;
        std::fprintf(trace_file, "%12.6f %s\n", seconds, title);
        if (data)
            std::fprintf(trace_file, "%12s %.76s\n", "", data);
        // Flushed at each title, so that the lines are with the system before the pause and the
        // traced work begin.
        std::fflush(trace_file);
    }
    // The pause is kept even when the trace file could not be opened.
    const int pause = trace_pause_seconds();
    if (pause >= 1)
        delay_ms(static_cast<Micros>(pause) * 1000);
}

void trace_title(const char* category, const char* name)
{
    char title[128];
    std::snprintf(title, sizeof title, "%s FUNCTION ->   '%.80s'", category, name ? name : "");
    trace(title);
}

}  // namespace

void trace_driver(const char* name)
{
    if (ctl().trace_d)
        trace_title("DRIVER", name);
}

void trace_gpib(const char* name)
{
    if (ctl().trace_g)
        trace_title("GPIB", name);
}

void trace_dut_io(const char* name, const char* data)
{
    if (!ctl().trace_g)
        return;
    char title[128];
    std::snprintf(title, sizeof title, "DUT I/O FUNCTION ->   '%.80s'", name ? name : "");
    // Null data becomes an empty string, so a DUT I/O title is followed by a data line in any
    // case, unlike the other titles.
    trace(title, data ? data : "");
}

void trace_dut(const char* name)
{
    if (ctl().trace_o)
        trace_title("DUT", name);
}

void trace_monitor(const char* name)
{
    if (ctl().trace_o)
        trace_title("MONITOR", name);
}

void trace_data_log(const char* name)
{
    if (ctl().trace_l)
        trace_title("DATA LOG", name);
}

}  // namespace vrx
