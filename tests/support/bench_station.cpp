// vrxcal on a bench: the DUT preparation, the calibration start and end and
// the error log answer success (the stand-ins of doubles.h), the DUT link
// and measurement library are the real ones on the simulated station's DUT,
// and every test function does
// what a test with equipment does first (it logs its revision, looks its
// instruments up in g_config and opens a work file through the file
// registry, "bench.tmp", left for the runner to close) and then waits, so
// the end-to-end tests can walk a sequence and break into a running test.
// VRXBENCH_WAIT says how the tests wait: "key" (a message box for the
// operator, the default), "delay" (ten minutes of station clock, reading no
// keys) or "pass" (at once); "steps" runs the stepping procedure of
// bench_procedure.h instead, through the real step machinery, results list,
// data log and hardcopy. VRXBENCH_BUSTRACE names a file: from the moment a
// test starts waiting, the bytes on the buses of boards 0 and 1 are
// recorded, and written there when the program ends, one a line
// ("board 1 ATN 5F").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_procedure.h"
#include "core/sysfile.h"
#include "datalog/datalog.h"
#include "doubles.h"
#include "executive/os_main.h"
#include "instruments/inst_config.h"
#include "platform/wait.h"
#include "sim/station/station.h"
#include "steps/shipdoc.h"
#include "ui/menu_box.h"

namespace {

constexpr int TRACED_BOARDS = 2;

void write_bus_trace()
{
    const char* path = std::getenv("VRXBENCH_BUSTRACE");
    vrx::sim::Station* station = vrx::sim::current_station();
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f)
        return;
    for (int board = 0; station && board < TRACED_BOARDS; ++board) {
        for (const vrx::sim::BusEvent& e : station->bus(board).trace())
            std::fprintf(f, "board %d %s %02X\n", board, e.atn ? "ATN" : "DATA", e.byte);
    }
    std::fclose(f);
}

void start_bus_trace()
{
    static bool written_at_exit = false;
    vrx::sim::Station* station = vrx::sim::current_station();
    if (!std::getenv("VRXBENCH_BUSTRACE") || !station)
        return;
    for (int board = 0; board < TRACED_BOARDS; ++board) {
        station->bus(board).clear_trace();
        station->bus(board).record_trace(true);
    }
    if (!written_at_exit)
        written_at_exit = std::atexit(write_bus_trace) == 0;
}

int waiting_test(const char* name)
{
    const char* how = std::getenv("VRXBENCH_WAIT");
    if (how && std::strcmp(how, "steps") == 0)
        return vrx::bench_stepping_test(name);
    if (vrx::data_header("$Revision: 1.1 $") == -1 || vrx::ensure_g_config(0) == -1)
        return -1;
    if (!vrx::registry_open("bench.tmp", "w"))
        return -1;
    vrx::show_title("BENCH TEST IS RUNNING", name);
    start_bus_trace();
    if (how && std::strcmp(how, "delay") == 0) {
        vrx::show_line("WAITING TEN MINUTES");
        vrx::delay_ms(600'000);
    } else if (how && std::strcmp(how, "pass") == 0) {
        // passes at once
    } else {
        vrx::show_line_wait("BENCH TEST WAITS FOR THE OPERATOR");
    }
    vrx::clear_title();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    vrx::doubles().procedure = waiting_test;
    // The DUT preparation's firmware check accepts a shipping revision.
    vrx::doubles().setupdut = [] {
        vrx::set_ship_revision(1);
        return 0;
    };
    return vrx::vrxcal_main(argc, argv);
}
