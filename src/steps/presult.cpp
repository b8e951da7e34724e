/*
 * Gives a full-sequence run on a production serial its one-line verdict: printed when the printer
 * status reads ON-LINE, otherwise shown on the screen with the bell. Only END_PASS counts as
 * passed; every other end code reads as failed. Other runs return 0 with no output.
 */
#include "steps/presult.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/run.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/printer.h"
#include "steps/bell.h"
#include "steps/resultsm.h"
#include "steps/shipdoc.h"
#include "steps/step_state.h"
#include "ui/menu_box.h"

namespace vrx {

std::string final_result_line(std::int16_t end_code, long now)
{
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char date[32];
    // %e pads the day with a blank, so day 4 takes two places and the date keeps its width.
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
    const SequenceRecord* seq = sequence_record();
    char line[256];
    std::snprintf(line, sizeof line, "%s %s %s %s %s %s\n", run().dut.name.c_str(), run().dut_serial.c_str(),
                  seq ? seq->label.c_str() : "", ctl().operator_name.c_str(),
                  end_code == END_PASS ? "PASSED" : "FAILED", date);
    return line;
}

int show_final_result(std::int16_t end_code)
{
    if (run().test_mode != MODE_FULL_SEQUENCE || !is_production_serial())
        return 0;
    const bool passed = end_code == END_PASS;
    if (std::strstr(printer_status(), "ON-LINE")) {
        const std::string line = final_result_line(end_code, static_cast<long>(station_clock().time_of_day()));
        const char* device = std::getenv("VEXAPRINTER");
        std::FILE* p = open_printer(device && *device ? device : "lpt1");
        if (!p)
            return record_error("printfile(): CAN'T OPEN %s FOR WRITE", device && *device ? device : "lpt1");
        const bool ok = std::fputs(line.c_str(), p) >= 0;
        // fclose stands first in the test so the stream is closed even after a failed fputs, and a
        // write that fails only when the buffer is flushed is still caught.
        if (std::fclose(p) != 0 || !ok)
            return record_error("printfile(): CAN'T WRITE TO %s", device && *device ? device : "lpt1");
        return 0;
    }
    show_status_lines(passed ? "P A S S E D" : "F A I L E D", "PRINTER IS NOT ON LINE");
    show_line(passed ? "INSTRUMENT HAS PASSED THE SEQUENCE" : "INSTRUMENT HAS FAILED THE SEQUENCE");
    (void)ringBell(0, 5);
    return 0;
}

}  // namespace vrx
