// Query round trips with the simulated VRX20 through the whole DUT link:
// DutWrite and DutRead over the DUT transport, the board driver, the
// emulated chip and bus: "*ESR?" and "ID?", and a 32000-byte reply (a
// binary block, the longest framed read). Reported: round trips and bytes
// per second of wall time, against the goal of ten times a real bus (10,000
// short round trips and 10 MB a second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "dut/dut_state.h"
#include "dut/dutio.h"
#include "dut/gpib/gpib.h"
#include "instruments/inst_config.h"
#include "platform/clock.h"
#include "sim/devices/vrx20.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

// A station drive holding g_config with the DUT at address 1 of board 1.
struct Bench {
    Bench()
    {
        char tmpl[] = "/tmp/vrxbench-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root / "c" / "vorevud");
        std::ofstream(root / "c" / "vorevud" / "g_config")
            << "GVERSION \"$Revision: 1.4 $\"\n"
               "CEDAT ( ISYSTEMNO \"1\" INAME \"Dut\" IDDRIVER \"vrx20\" IUNIT \"1\" IIDNO \"DUT\" "
               "IDUEDATE \"n/a\" IADDRESS \"1\" IPNAME \"GPIB\" )\n";
        ::setenv("VRXDRIVES", root.c_str(), 1);
        for (const char* n : {"GPIB0", "GPIB2", "DUTPORT", "VRXDRIVE"})
            ::unsetenv(n);
        ::setenv("GPIB1", "PC2 2 5 88", 1);
        ctl() = ControlVariables{};
        run().station_number = 1;
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        gpib_forget_boards();
        reset_dut_state();
        reset_instrument_state();
        auto st = std::make_unique<sim::Station>();
        (void)st->add_device(1, 1, -1, std::make_unique<sim::Vrx20>());
        if (sim::attach_station(std::move(st)) != 0 || DutWrite("HEADER OFF") != 10)
            std::abort();
    }
    ~Bench()
    {
        sim::detach_station();
        reset_dut_state();
        reset_instrument_state();
        gpib_forget_boards();
        set_station_clock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

void round_trips(benchmark::State& state, const char* query)
{
    Bench b;
    std::string reply;
    long bytes = 0;
    for (auto _ : state) {
        const int n = dut_query(query, &reply);
        if (n <= 0)
            state.SkipWithError("query failed");
        bytes += static_cast<long>(std::char_traits<char>::length(query)) + n;
    }
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    state.counters["of_goal"] = benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                                                   benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_dut_esr_query(benchmark::State& state) { round_trips(state, "*ESR?"); }
void BM_dut_id_query(benchmark::State& state) { round_trips(state, "ID?"); }

void BM_dut_block_read(benchmark::State& state)
{
    Bench b;
    std::string reply;
    long bytes = 0;
    for (auto _ : state) {
        // "#531992", the data and the line feed: 32000 bytes.
        if (dut_query("SIMDEBUG:BLOCK? 31992", &reply) != 32000)
            state.SkipWithError("short block");
        bytes += static_cast<long>(reply.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["of_goal"] =
        benchmark::Counter(static_cast<double>(bytes) / 10.0e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_dut_esr_query);
BENCHMARK(BM_dut_id_query);
BENCHMARK(BM_dut_block_read);

}  // namespace

BENCHMARK_MAIN();
