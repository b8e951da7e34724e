// The simulated world on the shipped station's wiring (two dozen ports,
// three dozen relays, three two-ports): resolving a DUT input per second,
// on a plain relay path, through the splitter, and with two sources in
// contention; and switching a relay (the nets rebuilt and the station
// checked) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "sim/world/world.h"

namespace {

using namespace vrx;
using sim::Signal;
using sim::Terminal;

const Terminal SG = Terminal::of("Sg", 1, "OUT");
const Terminal PS = Terminal::of("Ps", 1, "SCOPE");
const Terminal DMM = Terminal::of("Dm", 1, "IN");

struct Station {
    Station()
    {
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
        if (world.load_file(std::string(VRX_SOURCE_DIR) + "/station/sim/wiring") != 0)
            std::abort();
        world.drive(SG, Signal::sine(1.0, 1e8, 0.0, 50.0));
        world.drive(PS, Signal::dc(0.5));
        world.set_load(DMM, {10e6});
        for (int ch = 1; ch <= 4; ++ch)
            world.set_load(Terminal::of("DUT", 1, "CH" + std::to_string(ch)), {50.0, 5.0});
    }
    sim::World world;
};

void resolve(benchmark::State& state, std::initializer_list<int> relays, const char* channel)
{
    Station st;
    for (int r : relays)
        st.world.set_relay(1, r, true);
    const Terminal at = Terminal::of("DUT", 1, channel);
    for (auto _ : state)
        benchmark::DoNotOptimize(st.world.resolve(at));
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolveRelayPath(benchmark::State& state) { resolve(state, {101}, "CH1"); }
void BM_ResolveThroughSplitter(benchmark::State& state) { resolve(state, {701, 711, 722}, "CH2"); }
void BM_ResolveContention(benchmark::State& state) { resolve(state, {101, 201, 601}, "CH1"); }

void BM_SwitchRelay(benchmark::State& state)
{
    Station st;
    bool closed = false;
    for (auto _ : state) {
        closed = !closed;
        st.world.set_relay(1, 101, closed);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ResolveRelayPath);
BENCHMARK(BM_ResolveThroughSplitter);
BENCHMARK(BM_ResolveContention);
BENCHMARK(BM_SwitchRelay);
BENCHMARK_MAIN();
