// The instrument command language and the router. Statements: generic
// statements dispatched per second through a driver's command table whose
// handlers answer at once (a zero-latency device: no bus), the interpreter
// alone. Routes, on the simulated station with the shipped r_config and
// wiring: a route worked out and its relays switched on the emulated RX71
// (bus and all), and one worked out whose connections are all made (no box,
// no bus), in microseconds per route of wall-clock time. Sources: a setting
// of the RS72 corrected for its path, and one of the Wavetek 9100 with its
// event-status check, on their simulated instruments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/run.h"
#include "dut/gpib/gpib.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "instruments/inst_lang.h"
#include "platform/clock.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

// ---- statements -----------------------------------------------------------------

int take_value(const Args& a, const DriverCall& c)
{
    *c.result = static_cast<double>(a[1].size());
    return 0;
}

constexpr CommandRow TABLE[] = {
    {"FREQ", take_value}, {"VPP", take_value}, {"OUT", take_value}, {"MODE", take_value},
    {"RANGE", take_value}, {"TRIG", take_value}, {"", nullptr},
};

void BM_DispatchStatements(benchmark::State& state)
{
    double result = 0.0;
    const DriverCall call{"bench", 1, &result};
    const char* text = "FREQ 1.000000e+08; VPP 5.000000e-01; out on; MODE DCV";
    for (auto _ : state) {
        if (drv_command("BENCH", text, TABLE, call) != 0)
            state.SkipWithError("a statement failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 4);  // statements
}

void BM_DispatchRouterStatement(benchmark::State& state)
{
    double result = 0.0;
    const DriverCall call{"bench", 1, &result};
    for (auto _ : state) {
        if (drv_command("ROUTER", "OUT PS_OUT:T_1,T_2:DMM,T_C:CH1", TABLE, call) != 0)
            state.SkipWithError("a statement failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- routes ----------------------------------------------------------------------

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ShippedStation {
    ShippedStation()
    {
        char tmpl[] = "/tmp/vrxbench-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root / "c" / "vorevud");
        ::setenv("VRXDRIVES", root.c_str(), 1);
        ::unsetenv("VEXAFILES");
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2"})
            ::unsetenv(n);
        std::ofstream(root / "c" / "vorevud" / "g_config")
            << "GVERSION \"$Revision: 1.0 $\"\n"
               "CEDAT ( ISYSTEMNO \"1\" INAME \"Rt\" IDDRIVER \"rx71\" IUNIT \"1\" IIDNO \"P1\""
               " IDUEDATE \"n/a\" IADDRESS \"7\" )\n";
        std::ofstream(root / "c" / "vorevud" / "r_config") << read(std::string(VRX_SOURCE_DIR) + "/station/r_config");
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        run().station_number = 1;
        gpib_forget_boards();
        reset_instrument_state();
        reset_route_state();
        auto st = std::make_unique<sim::Station>();
        if (st->load_text("board 0 setting=\"PC2A 1 7 0\"\ndevice 0 7 rx71 unit=1\nwiring wiring\n", "BENCH.SIM",
                          std::string(VRX_SOURCE_DIR) + "/station/sim") != 0 ||
            sim::attach_station(std::move(st)) != 0 || load_r_config() != 0)
            std::abort();
    }
    ~ShippedStation()
    {
        sim::detach_station();
        gpib_forget_boards();
        reset_route_state();
        reset_instrument_state();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

void BM_RouteSwitchedOnTheScanner(benchmark::State& state)
{
    ShippedStation st;
    if (route("RESET;") != 0)
        state.SkipWithError("reset failed");
    bool one = false;
    for (auto _ : state) {
        one = !one;
        if (route(one ? "CLOSE SG_OUT:CH1" : "CLOSE FG_OUT:CH2") != 0)
            state.SkipWithError("route failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RouteResolvedAllMade(benchmark::State& state)
{
    ShippedStation st;
    if (route("RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1") != 0)
        state.SkipWithError("first route failed");
    for (auto _ : state) {
        if (route("CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1") != 0)
            state.SkipWithError("route failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A corrected setting of the signal generator: its path's block, the
// interpolation, and the strings on the emulated bus to the simulated RS72.
void BM_CorrectedSineSetting(benchmark::State& state)
{
    ShippedStation st;
    auto more = std::make_unique<sim::Station>();
    std::ofstream(st.root / "c" / "vorevud" / "g_config", std::ios::app)
        << "CEDAT ( ISYSTEMNO \"1\" INAME \"Sg\" IDDRIVER \"rs72\" IUNIT \"1\" IIDNO \"P2\" IDUEDATE \"n/a\""
           " IADDRESS \"19\" ISERIALNO \"RS72-0117\" ICALDATE \"03/01/26\" )\n";
    std::ofstream(st.root / "c" / "vorevud" / "sg1.tbl") << read(std::string(VRX_SOURCE_DIR) + "/station/sg1.tbl");
    sim::detach_station();
    if (more->load_text("board 0 setting=\"PC2A 1 7 0\"\ndevice 0 7 rx71 unit=1\ndevice 0 19 rs72 unit=1\nwiring wiring\n",
                        "BENCH.SIM", std::string(VRX_SOURCE_DIR) + "/station/sim") != 0 ||
        sim::attach_station(std::move(more)) != 0)
        std::abort();
    inst_state().instruments_initialised = 1;
    if (Sg("RESET; PATH SG_OUT CH1", 1) != 0)
        state.SkipWithError("PATH failed");
    double f = 1e6;
    char command[64];
    for (auto _ : state) {
        f = f > 4e8 ? 1e6 : f * 1.37;
        std::snprintf(command, sizeof command, "FREQ %e; VPP 1.0", f);
        if (Sg(command, 1) != 0)
            state.SkipWithError("setting failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A DC setting of the Wavetek 9100: stored, applied, and its event status
// read after the second it waits for a service request.
void BM_CalibratorSetting(benchmark::State& state)
{
    ShippedStation st;
    auto more = std::make_unique<sim::Station>();
    std::ofstream(st.root / "c" / "vorevud" / "g_config", std::ios::app)
        << "CEDAT ( ISYSTEMNO \"1\" INAME \"Ps\" IDDRIVER \"wt9100r\" IUNIT \"1\" IIDNO \"P3\" IDUEDATE \"n/a\""
           " IADDRESS \"9\" )\n";
    sim::detach_station();
    if (more->load_text("board 0 setting=\"PC2A 1 7 0\"\ndevice 0 9 wt9100\n", "BENCH.SIM") != 0 ||
        sim::attach_station(std::move(more)) != 0)
        std::abort();
    inst_state().instruments_initialised = 1;
    if (Ps("RESET", 1) != 0)
        state.SkipWithError("reset failed");
    bool one = false;
    for (auto _ : state) {
        one = !one;
        if (Ps(one ? "VOLTS 1.5; OUT ON" : "VOLTS -1.5", 1) != 0)
            state.SkipWithError("setting failed");
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DispatchStatements);
BENCHMARK(BM_DispatchRouterStatement);
BENCHMARK(BM_RouteSwitchedOnTheScanner)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteResolvedAllMade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorrectedSineSetting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalibratorSetting)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
