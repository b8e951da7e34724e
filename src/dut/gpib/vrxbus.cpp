// vrxbus: a technician's GPIB console. Talks to devices on one board of the
// real station or of the simulated station, one command per line from a
// terminal or from standard input (so it can be scripted).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dut/gpib/bus_console.h"
#include "dut/gpib/gpib.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "sim/station/station.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs(
        "usage: vrxbus [--sim FILE | --real] [-b BOARD] [-d ADDRESS[.SECONDARY]] [-t MS] [-e LINE]...\n"
        "  --sim FILE  use the simulated station described in FILE (default: VRXSIM)\n"
        "  --real      use the real boards through the host's ports (needs root), even\n"
        "              when VRXSIM is set; without it the host's ports are never touched\n"
        "  -b BOARD    board 0-2 (default 0)\n"
        "  -d ADDRESS  device address 0-29, optionally .secondary (default 0)\n"
        "  -t MS       time limit of each bus phase in ms (default 30000)\n"
        "  -e LINE     run LINE as a console command, then leave (may repeat)\n"
        "Without -e, commands are read one per line from standard input; \"help\" lists them.\n"
        "Exit status: 0 when every command succeeded, 1 when any failed (even if later\n"
        "ones succeeded), 2 when nothing could start: bad arguments, no station chosen,\n"
        "a station description refused, or with --real no board answering.\n",
        out);
}

}  // namespace

// The arguments are parsed completely before anything is opened, so a bad one ends with status 2
// and no station attached. After that the order is fixed: choose the station, attach it, install
// the signal handling, probe the real board, then run the commands.
int main(int argc, char** argv)
{
    vrx::ConsoleState state;
    std::string sim;
    bool real = false;
    std::string lines;
    bool have_lines = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given as the last word without its value matches none of the value branches
        // and falls through to the usage text and status 2.
        const bool has_value = i + 1 < argc;
        if (a == "--sim" && has_value) {
            sim = argv[++i];
        } else if (a == "--real") {
            real = true;
        } else if ((a == "-b" || a == "-d" || a == "-t") && has_value) {
            // The option becomes the console command of the same meaning, so "-b 1" runs as "board
            // 1" and the option and the typed command share one parser and its checks.
            const std::string line = (a == "-b" ? "board " : a == "-d" ? "device " : "timeout ") +
                                     std::string(argv[++i]);
            if (vrx::console_line(state, line, stderr) != 0 || state.failed) {
                usage(stderr);
                return 2;
            }
        } else if (a == "-e" && has_value) {
            // Each -e adds one line, so "-e A -e B" becomes "A\nB\n" and runs in the order given
            // as one script.
            lines += argv[++i];
            lines += '\n';
            have_lines = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    // --real wins over --sim. The choice is handed on through VRXSIM, which is why it is removed
    // for the real boards and overwritten when --sim names a file.
    if (real) {
        ::unsetenv("VRXSIM");
    } else if (!sim.empty()) {
        ::setenv("VRXSIM", sim.c_str(), 1);
    } else if (const char* env = std::getenv("VRXSIM"); !env || !*env) {
        // Port writes to where no board sits can upset whatever hardware does.
        std::fputs("vrxbus: no simulated station (--sim FILE or VRXSIM) and no --real: the host's "
                   "ports are not touched\n",
                   stderr);
        return 2;
    }
    // This reads the station choice from the environment, so it has to come after VRXSIM is
    // settled above.
    if (vrx::select_station_clock() < 0 || vrx::sim::attach_station_from_env() < 0) {
        std::fprintf(stderr, "vrxbus: %s\n", vrx::current_error_text());
        return 2;
    }
    vrx::install_signal_handlers();
    vrx::accept_breaks(true);
    if (std::string why; real && !vrx::console_board_answers(state, &why)) {
        std::fprintf(stderr, "vrxbus: %s\n", why.c_str());
        return 2;
    }

    int rc;
    if (have_lines) {
        // The stream reads the buffer of lines in place, so the string must stay unchanged until
        // fclose. The size is at least 1 here, because even an empty -e adds a newline.
        std::FILE* in = fmemopen(lines.data(), lines.size(), "r");
        if (!in) {
            std::perror("vrxbus");
            return 2;
        }
        rc = vrx::run_console(state, in, stdout, false);
        std::fclose(in);
    } else {
        // The last argument is true only when standard input is a terminal; piped input and -e
        // lines both run with false.
        rc = vrx::run_console(state, stdin, stdout, isatty(STDIN_FILENO) != 0);
    }
    vrx::sim::detach_station();
    return rc;
}
