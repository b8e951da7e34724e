// What a step record costs: flushed only (a kill cannot lose it) against
// flushed and synced (a power cut cannot either), and what reading a long
// data log back costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "datalog/dlf_reader.h"
#include "platform/clock.h"

namespace {

// A throwaway station for one benchmark: the constructor makes a drive directory, sets the clock
// and the DUT, and starts a sequence and a test, so that step records can follow at once. The
// settings are process-wide, so two stations must not be alive together.
struct Station {
    std::filesystem::path root;
    explicit Station(bool sync)
    {
        char tmpl[] = "/var/tmp/vrxbench-XXXXXX";  // a real disk, not a memory file system
        root = ::mkdtemp(tmpl);
        ::setenv("VRXDRIVES", root.c_str(), 1);
        std::filesystem::create_directories(root / "c" / "vorevud");
        vrx::set_station_clock(std::make_unique<vrx::VirtualClock>(0));
        vrx::ctl().log_mode = vrx::LOG_NORMAL;
        vrx::ctl().hardcopy = "OFF";
        vrx::run().dut.name = "VRX28";
        vrx::run().dut.sequences = {vrx::SequenceRecord{"PV", "VRX28.PV", "1.1", {}}};
        // Index of the PV record, the only entry in the list above.
        vrx::run().current_sequence = 0;
        vrx::run().dut_serial = "BENCH";
        vrx::reset_data_log();
        vrx::set_log_sync(sync);
        (void)vrx::logsh();
        (void)vrx::logth("bench");
    }
    // The sequence is ended first, while the directory its log lies in still exists.
    ~Station()
    {
        (void)vrx::seq_end(vrx::END_PASS);
        std::filesystem::remove_all(root);
    }
};

void BM_StepRecord(benchmark::State& state)
{
    Station station(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(vrx::Logd("P;12;0.998;V;0.980;V;1.020;V;CH1 50mV/div gain;"));
    state.SetLabel(state.range(0) ? "flush+fdatasync" : "flush");
}
// Real time, because a thread waiting for the disk in fdatasync uses almost no CPU time and the
// sync would look nearly free.
BENCHMARK(BM_StepRecord)->Arg(0)->Arg(1)->UseRealTime();

void BM_ReadLog(benchmark::State& state)
{
    // Declared outside the block below, so the text outlives the station. The directory is gone
    // before the timing starts, and the loop parses from memory without touching the disk.
    std::string text;
    {
        // No sync here: writing the log is only preparation.
        Station station(false);
        for (int i = 0; i < state.range(0); ++i)
            (void)vrx::Logd("P;12;0.998;V;0.980;V;1.020;V;CH1 50mV/div gain;");
        (void)vrx::seq_end(vrx::END_PASS);
        std::ifstream in(station.root / "c" / "vorevud" / "VRX28" / "BENCH.DLF");
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(vrx::read_dlf(text).sequences.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The argument is the number of step records in the log.
BENCHMARK(BM_ReadLog)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
