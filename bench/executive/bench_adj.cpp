// The whole ADJ of the simulated VRX24, as vrxcal runs it, unattended: the
// executive's state handlers from the DUT selection to the end menu on the
// virtual clock of the simulated station (its self test, cold start with
// its warm-up and internal calibration take their virtual minutes at once,
// the frequency-response calibration its searches on every channel), the
// operator's answers typed ahead, the data log written. Prints the wall
// time of each run, how long each test of the last took on the station's
// clock, what the frequency-response calibration cost each channel in DUT
// measurements and the acquisitions they were made of, and the peak memory
// of the process.
//
//     build/bin/bench_adj [runs]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/run.h"
#include "core/settings.h"
#include "executive/exec_state.h"
#include "executive/os_env.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "platform/clock.h"
#include "routing/os_route_init.h"
#include "platform/error.h"
#include "routing/os_route_init.h"
#include "sim/devices/vrx20.h"
#include "sim/station/station.h"
#include "ui/keyboard.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* where)
{
    std::fprintf(stderr, "bench_adj: %s: %s\n", where, vrx::current_error_text());
    std::exit(1);
}

// A station of its own: the shipped tree on drive C, the simulated DUT's
// state file beside the data logs, a virtual clock.
fs::path make_station()
{
    char tmpl[] = "/var/tmp/vrxadj-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "c" / "vorevud");
    fs::copy(fs::path(VRX_SOURCE_DIR) / "station", root / "c" / "VRX20.ADJ", fs::copy_options::recursive);
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::setenv("VRXDRIVE", "C", 1);
    ::setenv("VEXAFILES", "\\VRX20.ADJ", 1);
    ::setenv("VRXSIM", (root / "c" / "VRX20.ADJ" / "sim" / "station.sim").c_str(), 1);
    ::setenv("VRXCLOCK", "2026-03-02 09:00:00", 1);
    ::setenv("VRXTRACEFILE", (root / "vrxcal.trace").c_str(), 1);
    ::setenv("OPER", "BENCH OPERATOR", 1);
    ::setenv("VEXATEMP", "23", 1);
    ::setenv("VEXAHYD", "45", 1);
    ::setenv("VEXAFAIL", "CONTINUE", 1);
    return root;
}

// One ADJ from the DUT selection to the end menu: the serial number typed,
// every other answer the one preselected (RETURN).
void run_adj()
{
    using namespace vrx;
    exec().new_dut_type = 1;
    exec().new_unit = 1;
    queue_keys("2\rB010123\r");  // the type menu: VRX24; its serial number
    if (select_dut() == -1)
        fail("select_dut");
    if (setup_dut() == -1)
        fail("setup_dut");
    if (seq_start() == -1)
        fail("seq_start");
    int end_now = 0, stop = 0;
    if (start_partial(&end_now) == -1 || run_proc(&stop) == -1)
        fail("run_proc");
    if (sequence_completed() != LEAVE)
        fail("sequence_completed");
}

// The time of day of a data-log date ("03/02/126 091602"), in seconds.
long seconds_of_day(const std::string& line)
{
    const auto q = line.rfind('"');
    if (q == std::string::npos || q < 6)
        return -1;
    const std::string hms = line.substr(q - 6, 6);
    return std::stol(hms.substr(0, 2)) * 3600 + std::stol(hms.substr(2, 2)) * 60 + std::stol(hms.substr(4, 2));
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    if (argc > 1)
        runs = std::max(1, std::atoi(argv[1]));
    const fs::path root = make_station();
    if (vrx::select_station_clock() == -1 || vrx::sim::attach_station_from_env() == -1)
        fail("the simulated station");
    if (vrx::read_control_variables() == -1 || vrx::count_duts() < 1)
        fail("start-up");
    // The route configuration vrxcal loads once per run: the calibrations
    // connect their sources through it.
    if (vrx::load_r_config() == -1)
        fail("load_r_config");
    vrx::run().station_number = 1;
    for (int i = 0; i < runs; ++i) {
        const auto began = std::chrono::steady_clock::now();
        run_adj();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("ADJ of the simulated VRX24, run %d: %.3f s wall, %.0f s on the station's clock\n", i + 1, wall,
                    static_cast<double>(vrx::station_clock().now_us()) / 1e6);
    }
    // Only the frequency-response calibration measures in this ADJ: its
    // searches, per channel and run.
    const vrx::sim::Vrx20* dut = nullptr;
    if (vrx::sim::Station* st = vrx::sim::current_station())
        dut = dynamic_cast<const vrx::sim::Vrx20*>(st->bus(1).device_at(1, -1));
    if (dut) {
        for (int c = 1; c <= dut->config().model.channels; ++c) {
            const auto& n = dut->measure_counts()[static_cast<std::size_t>(c - 1)];
            std::printf("hf_cal CH%d: %.0f DUT measurements, %.0f simulated acquisitions a run\n", c,
                        static_cast<double>(n.measurements) / runs, static_cast<double>(n.acquisitions) / runs);
        }
    }
    // What the runs left in the data log: every test and step of each ADJ,
    // and how long each test of the last run took on the station's clock.
    std::FILE* f = std::fopen((root / "c" / "vorevud" / "VRX24" / "B010123.DLF").c_str(), "rb");
    int tests = 0, passed = 0, steps = 0;
    std::vector<std::pair<std::string, long>> last_run;
    std::string test;
    long began = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        const std::string l = line;
        tests += l.find("TSFTR (") != std::string::npos;
        passed += l.find("TTSES \"1:PASS\"") != std::string::npos;
        steps += l.find("SPDAT (") != std::string::npos;
        if (l.find("TTSES \"0:") != std::string::npos)
            std::printf("failed: %s", l.c_str() + l.find("TTSES"));
        if (l.find("SQHDR (") != std::string::npos)
            last_run.clear();
        if (const auto at = l.find("TTSNM \""); at != std::string::npos)
            test = l.substr(at + 7, l.find('"', at + 7) - at - 7);
        if (l.find("TTSDT \"") != std::string::npos)
            began = seconds_of_day(l);
        if (l.find("TTEDT \"") != std::string::npos && began >= 0)
            last_run.emplace_back(test, seconds_of_day(l) - began);
    }
    if (f)
        std::fclose(f);
    std::printf("data log: %d tests (%d passed), %d steps\n", tests, passed, steps);
    for (const auto& [name, s] : last_run)
        std::printf("  %-10s %5ld s on the station's clock\n", name.c_str(), s);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::error_code ec;
    // BENCH_KEEP keeps the station's tree (its data log) for a look.
    if (std::getenv("BENCH_KEEP"))
        std::printf("station kept in %s\n", root.c_str());
    else
        fs::remove_all(root, ec);
    return 0;
}
