// Query round trips with the simulated VRX20 on board 1 through the board
// driver and the emulated chip and bus: "*ESR?" and "ID?" (write, then a
// terminated read), and a 32000-byte binary block read by DMA. Reported:
// round trips and bytes per second of wall time, against the goal of ten
// times a real bus (10,000 short round trips and 10 MB a second).
//
// The physics: acquisitions per second of wall time (single sequences of a
// sine and a level in SAMPLE and AVERAGE 16, each followed by a measurement,
// the DUT alone on a bus with time passed at once), and ":CURVE?" blocks of
// the running record (1000 points, 2 bytes) per second through the driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dut/gpib/gpib.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "sim/bus/bus.h"
#include "sim/devices/vrx20.h"
#include "sim/station/station.h"
#include "sim/world/world.h"

namespace {

using namespace vrx;

constexpr std::int16_t DUT = 101;

constexpr const char* WIRING = "PORT 1 SRC SOURCE\nPORT 21 CH1 DUT CHANNEL 1 INPUT\nWIRE 1 21\n"
                               "BIND SRC 1 OUT 1\nBIND DUT CH1 21\n";

struct Bench {
    Bench()
    {
        ::unsetenv("GPIB0");
        ::unsetenv("GPIB2");
        ::setenv("GPIB1", "PC2 2 5 88", 1);
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        gpib_forget_boards();
        auto st = std::make_unique<sim::Station>();
        if (st->world().load_text(WIRING) != 0)
            std::abort();
        st->world().drive(sim::Terminal::of("SRC", 1, "OUT"), sim::Signal::sine(0.4, 1e6));
        (void)st->add_device(1, 1, -1, std::make_unique<sim::Vrx20>(sim::vrx20::Config{}, &st->world()));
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

// The DUT alone on a bus: a message in, the reply out, time passed at once.
struct Scope {
    Scope()
    {
        if (world.load_text(WIRING) != 0)
            std::abort();
        auto d = std::make_unique<sim::Vrx20>(sim::vrx20::Config{}, &world);
        if (bus.attach(std::move(d), 1) < 0)
            std::abort();
        wait(1);
    }
    void wait(Micros us)
    {
        now += us;
        bus.advance(now);
    }
    std::string query(const std::string& m)
    {
        bus.command(0x3F);
        bus.command(0x21);
        for (std::size_t i = 0; i < m.size(); ++i)
            (void)bus.offer_data(static_cast<std::uint8_t>(m[i]), i + 1 == m.size());
        bus.command(0x3F);
        bus.command(0x41);
        std::string r;
        std::uint8_t b = 0;
        bool eoi = false;
        while (!eoi && bus.take_data(&b, &eoi))
            r += static_cast<char>(b);
        bus.command(0x5F);
        return r;
    }
    sim::World world;
    sim::Bus bus;
    Micros now = 0;
};

void acquisitions(benchmark::State& state, const sim::Signal& in, const char* mode, long per_sequence)
{
    Scope s;
    s.world.drive(sim::Terminal::of("SRC", 1, "OUT"), in);
    (void)s.query(std::string("HEADER OFF;:HORIZONTAL:MAIN:SCALE 2e-7;:ACQUIRE:STOPAFTER SEQUENCE;MODE ") + mode);
    long acquired = 0;
    for (auto _ : state) {
        (void)s.query(":ACQUIRE:STATE RUN");
        while (s.query(":ACQUIRE:STATE?") != "0\n")
            s.wait(10000);
        const std::string v = s.query(":MEASUREMENT:IMMED:SOURCE1 CH1;TYPE PK2PK;:MEASUREMENT:IMMED:VALUE?");
        if (v.empty() || v[0] == '9')
            state.SkipWithError("no measurement");
        acquired += per_sequence;
    }
    state.counters["acquisitions/s"] = benchmark::Counter(static_cast<double>(acquired), benchmark::Counter::kIsRate);
}

void BM_sequence_sine_sample(benchmark::State& state) { acquisitions(state, sim::Signal::sine(0.4, 1e6), "SAMPLE", 1); }
void BM_sequence_sine_average16(benchmark::State& state)
{
    acquisitions(state, sim::Signal::sine(0.4, 1e6), "AVERAGE;NUMAVG 16", 16);
}
void BM_sequence_level_average16(benchmark::State& state)
{
    acquisitions(state, sim::Signal::dc(0.2), "AVERAGE;NUMAVG 16", 16);
}

// The running record as the station reads it: "DATA:WIDTH 2", ":CURVE?".
void BM_curve_blocks(benchmark::State& state)
{
    Bench b;
    if (gpib_write_string("DATA:ENCDG SRIBINARY;SOURCE CH1;START 1;STOP 1000;:HORIZONTAL:MAIN:SCALE 2e-7;"
                          ":ACQUIRE:MODE AVERAGE;NUMAVG 16",
                          DUT) == 0)
        std::abort();
    station_clock().sleep_us(500000);  // the average fills
    std::vector<char> buf(2100);
    long bytes = 0;
    for (auto _ : state) {
        if (gpib_write_string("DATA:WIDTH 2;*WAI;:CURVE?", DUT) == 0)
            state.SkipWithError("write failed");
        const int n = gpib_read(DUT, buf.data(), static_cast<int>(buf.size()));
        if (n != 2007)
            state.SkipWithError("short block");
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_esr_query);
BENCHMARK(BM_id_query);
BENCHMARK(BM_block_read);
BENCHMARK(BM_sequence_sine_sample);
BENCHMARK(BM_sequence_sine_average16);
BENCHMARK(BM_sequence_level_average16);
BENCHMARK(BM_curve_blocks);

}  // namespace

BENCHMARK_MAIN();
