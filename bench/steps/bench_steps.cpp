// What the station itself spends on one judged step: beginstep, the limit
// check, endstep with the next step read from the control file, the data
// log's record and the results-list line, on the virtual clock with no
// instrument or DUT time at all. Once with the record flushed only (the
// simulated station) and once synced to the disk as a real station does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "steps/beginend.h"

namespace {

constexpr int STEPS = 200;  // a long section, within the control file's label table

[[noreturn]] void fail()
{
    std::fprintf(stderr, "bench_steps: %s\n", vrx::current_error_text());
    std::abort();
}

struct Station {
    std::filesystem::path root;
    vrx::StepSpec spec{};

    explicit Station(bool sync)
    {
        char tmpl[] = "/var/tmp/vrxbench-XXXXXX";  // a real disk, not a memory file system
        root = ::mkdtemp(tmpl);
        ::setenv("VRXDRIVES", root.c_str(), 1);
        ::setenv("TMODE", "ad", 1);  // every judged step goes to the results list
        std::filesystem::create_directories(root / "c" / "vorevud");
        vrx::set_station_clock(std::make_unique<vrx::VirtualClock>(0));
        vrx::ctl().log_mode = vrx::LOG_NORMAL;
        vrx::ctl().hardcopy = "OFF";
        vrx::run().dut.name = "VRX28";
        vrx::run().dut.sequences = {vrx::SequenceRecord{"PV", "VRX28.PV", "1.1", {{"gain", nullptr}}}};
        vrx::run().current_sequence = 0;
        vrx::run().current_test_index = 0;
        vrx::run().dut_serial = "B010123";
        vrx::reset_data_log();
        vrx::set_log_sync(sync);

        std::string text = "control ( identify ( version \"$Revision: 1.1 $\" )\n"
                           "sequence = PV ( gain = vert_gain )\ntest = gain ( section = volts (\n";
        for (int i = 1; i <= STEPS; ++i)
            text += "step = " + std::to_string(i) + " ( name \"Gain at " + std::to_string(i) +
                    " mV/div\" spectype = PV ( tolerance 0.02, 0.02, 0.08 unit \"V\" ) )\n";
        text += ") )\n)\n";
        std::FILE* f = std::tmpfile();
        std::fputs(text.c_str(), f);
        vrx::cntl_set_spec_type("PV");
        if (vrx::cntl_open_stream(f, "bench.con", "VRX28") != 0)
            fail();
        vrx::make_step_record();
        vrx::initRunState();
        vrx::StepRecord& step = vrx::current_step();
        step.spec = &spec;
        step.CMP_DEF = 1;
        step.precision = 3;
        step.limit_precision = 3;
        if (vrx::logsh() != 0 || vrx::logth("gain") != 0 || vrx::CntlBegin("gain") != 0 ||
            !vrx::CntlFirstStep("volts", &spec))
            fail();
    }
    ~Station()
    {
        (void)vrx::logtf(vrx::END_PASS);
        (void)vrx::seq_end(vrx::END_PASS);
        vrx::cntl_release();
        std::filesystem::remove_all(root);
    }

    // One judged step; at the end of the section the walk starts again.
    void step()
    {
        vrx::set_step_text("%s", vrx::step_name(&spec));
        if (vrx::beginstep() == 1)
            vrx::current_step().value = 0.0801;
        const int more = vrx::endstep();
        if (more == 0 && !vrx::CntlFirstStep("volts", &spec))
            fail();
        if (more == -1)
            fail();
    }
};

void BM_JudgedStep(benchmark::State& state)
{
    Station station(state.range(0) != 0);
    for (auto _ : state)
        station.step();
    state.SetLabel(state.range(0) ? "record synced (real station)" : "record flushed (simulated station)");
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::kIs1000);
}
BENCHMARK(BM_JudgedStep)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
