// Query round trips with the simulated VRX20 on board 1 through the board
// driver and the emulated chip and bus: "*ESR?" and "ID?" (write, then a
// terminated read), and a 32000-byte binary block read by DMA. Reported:
// round trips and bytes per second of wall time, against the goal of ten
// times a real bus (10,000 short round trips and 10 MB a second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dut/gpib/gpib.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "sim/devices/vrx20.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

constexpr std::int16_t DUT = 101;

struct Bench {
    Bench()
    {
        ::unsetenv("GPIB0");
        ::unsetenv("GPIB2");
        ::setenv("GPIB1", "PC2 2 5 88", 1);
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        gpib_forget_boards();
        auto st = std::make_unique<sim::Station>();
        (void)st->add_device(1, 1, -1, std::make_unique<sim::Vrx20>());
        if (sim::attach_station(std::move(st)) != 0)
            std::abort();
        (void)gpib_reset(-2);
        if (gpib_write_string("HEADER OFF;EVENT?", DUT) == 0)
            std::abort();
    }
    ~Bench()
    {
        sim::detach_station();
        gpib_forget_boards();
        set_station_clock(nullptr);
    }
};

void round_trips(benchmark::State& state, const std::string& query)
{
    Bench b;
    std::vector<char> buf(256);
    long bytes = 0;
    for (auto _ : state) {
        if (gpib_write(DUT, query.data(), static_cast<int>(query.size())) != static_cast<int>(query.size()))
            state.SkipWithError("write failed");
        const int n = gpib_read(DUT, buf.data(), static_cast<int>(buf.size()));
        if (n <= 0)
            state.SkipWithError("read failed");
        bytes += static_cast<long>(query.size()) + n;
    }
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    state.counters["of_goal"] = benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                                                   benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_esr_query(benchmark::State& state) { round_trips(state, "*ESR?"); }
void BM_id_query(benchmark::State& state) { round_trips(state, "ID?"); }

void BM_block_read(benchmark::State& state)
{
    Bench b;
    const std::string query = "SIMDEBUG:BLOCK? 32000";
    std::vector<char> buf(32100);
    long bytes = 0;
    for (auto _ : state) {
        if (gpib_write_string(query.c_str(), DUT) == 0)
            state.SkipWithError("write failed");
        const int n = gpib_read(DUT, buf.data(), static_cast<int>(buf.size()));
        if (n != 32008)
            state.SkipWithError("short block");
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
    state.counters["of_goal"] =
        benchmark::Counter(static_cast<double>(bytes) / 10.0e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_esr_query);
BENCHMARK(BM_id_query);
BENCHMARK(BM_block_read);

}  // namespace

BENCHMARK_MAIN();
