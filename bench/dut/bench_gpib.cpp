// Write and read throughput of the board driver on the emulated bus, by
// programmed I/O and by DMA, for 64 KB and for 10-byte messages. Reported:
// wall-clock bytes/s (how fast the driver and the emulation run) and the
// driver's port operations per byte. No rate of virtual time is given: the
// emulator's clock moves one quantum per port access, so such a rate would
// only restate the port operations per byte.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dut/gpib/gpib.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "sim/devices/generic488.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

struct Bench {
    explicit Bench(bool dma)
    {
        ::unsetenv("GPIB1");
        ::unsetenv("GPIB2");
        ::setenv("GPIB0", dma ? "PC2A 1 7 0" : "PC2A 0 7 0", 1);
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        gpib_forget_boards();
        auto st = std::make_unique<sim::Station>();
        (void)st->add_device(0, 5, -1, std::make_unique<sim::Generic488>());
        station = st.get();
        if (sim::attach_station(std::move(st)) != 0)
            std::abort();
        (void)gpib_reset(-1);
    }
    ~Bench()
    {
        sim::detach_station();
        gpib_forget_boards();
        set_station_clock(nullptr);
    }
    sim::Station* station;
};

void report(benchmark::State& state, long bytes, long ops)
{
    state.SetBytesProcessed(bytes);
    state.counters["port_ops/byte"] = bytes > 0 ? static_cast<double>(ops) / static_cast<double>(bytes) : 0;
}

void BM_write(benchmark::State& state)
{
    const bool dma = state.range(0) != 0;
    const int size = static_cast<int>(state.range(1));
    Bench b(dma);
    std::string message = "DATA " + std::string(static_cast<std::size_t>(size - 5), 'x');
    long bytes = 0;
    long ops = 0;
    for (auto _ : state) {
        const long ops0 = b.station->ports().port_accesses();
        if (gpib_write(5, message.data(), size) != size)
            state.SkipWithError("write failed");
        ops += b.station->ports().port_accesses() - ops0;
        bytes += size;
    }
    report(state, bytes, ops);
}

void BM_read(benchmark::State& state)
{
    const bool dma = state.range(0) != 0;
    const int size = static_cast<int>(state.range(1));
    Bench b(dma);
    const std::string query = "DATA? " + std::to_string(size - 1);  // and LF: size bytes
    std::vector<char> buf(static_cast<std::size_t>(size) + 1);
    long bytes = 0;
    long ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (gpib_write_string(query.c_str(), 5) == 0)
            state.SkipWithError("query failed");
        state.ResumeTiming();
        const long ops0 = b.station->ports().port_accesses();
        if (gpib_read(5, buf.data(), size) != size)
            state.SkipWithError("read failed");
        ops += b.station->ports().port_accesses() - ops0;
        bytes += size;
    }
    report(state, bytes, ops);
}

// {DMA off/on, bytes}
BENCHMARK(BM_write)->ArgNames({"dma", "bytes"})->Args({0, 10})->Args({1, 10})->Args({0, 65535})->Args({1, 65535});
BENCHMARK(BM_read)->ArgNames({"dma", "bytes"})->Args({0, 10})->Args({1, 10})->Args({0, 65535})->Args({1, 65535});

}  // namespace

BENCHMARK_MAIN();
