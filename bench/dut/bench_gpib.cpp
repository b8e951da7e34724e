// Write and read throughput of the board driver on the emulated bus, by
// programmed I/O and by DMA, for 64 KB and for 10-byte messages. Reported:
// wall-clock bytes/s (how fast the emulation runs), bytes/s of virtual time
// (what the station's clock sees, one quantum per port access and per DMA
// byte), that rate as a fraction of the IEEE 488.1 ceiling of about 1 MB/s,
// and port operations per byte.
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

constexpr double IEEE488_CEILING = 1.0e6;  // bytes/s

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

void report(benchmark::State& state, sim::Station* st, long bytes, Micros virtual_us, long ops)
{
    state.SetBytesProcessed(bytes);
    const double virtual_rate = virtual_us > 0 ? static_cast<double>(bytes) * 1e6 / static_cast<double>(virtual_us) : 0;
    state.counters["virtual_B/s"] = virtual_rate;
    state.counters["of_488_ceiling"] = virtual_rate / IEEE488_CEILING;
    state.counters["port_ops/byte"] = bytes > 0 ? static_cast<double>(ops) / static_cast<double>(bytes) : 0;
    (void)st;
}

void BM_write(benchmark::State& state)
{
    const bool dma = state.range(0) != 0;
    const int size = static_cast<int>(state.range(1));
    Bench b(dma);
    std::string message = "DATA " + std::string(static_cast<std::size_t>(size - 5), 'x');
    long bytes = 0;
    Micros virtual_us = 0;
    long ops = 0;
    for (auto _ : state) {
        const long ops0 = b.station->ports().port_accesses();
        const Micros t0 = station_clock().now_us();
        if (gpib_write(5, message.data(), size) != size)
            state.SkipWithError("write failed");
        virtual_us += station_clock().now_us() - t0;
        ops += b.station->ports().port_accesses() - ops0;
        bytes += size;
    }
    report(state, b.station, bytes, virtual_us, ops);
}

void BM_read(benchmark::State& state)
{
    const bool dma = state.range(0) != 0;
    const int size = static_cast<int>(state.range(1));
    Bench b(dma);
    const std::string query = "DATA? " + std::to_string(size - 1);  // and LF: size bytes
    std::vector<char> buf(static_cast<std::size_t>(size) + 1);
    long bytes = 0;
    Micros virtual_us = 0;
    long ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (gpib_write_string(query.c_str(), 5) == 0)
            state.SkipWithError("query failed");
        state.ResumeTiming();
        const long ops0 = b.station->ports().port_accesses();
        const Micros t0 = station_clock().now_us();
        if (gpib_read(5, buf.data(), size) != size)
            state.SkipWithError("read failed");
        virtual_us += station_clock().now_us() - t0;
        ops += b.station->ports().port_accesses() - ops0;
        bytes += size;
    }
    report(state, b.station, bytes, virtual_us, ops);
}

// {DMA off/on, bytes}
BENCHMARK(BM_write)->ArgNames({"dma", "bytes"})->Args({0, 10})->Args({1, 10})->Args({0, 65535})->Args({1, 65535});
BENCHMARK(BM_read)->ArgNames({"dma", "bytes"})->Args({0, 10})->Args({1, 10})->Args({0, 65535})->Args({1, 65535});

}  // namespace

BENCHMARK_MAIN();
