// Checking a large control file and walking every step of every test.
// Reports MB/s of the check (and its ratio to `wc -w` on the same file, run
// side by side), steps/s of the walk, and how much the resident memory grew
// while checking, which stays near the stream buffer whatever the file size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/settings.h"
#include "platform/error.h"

namespace {

// The sizes multiply to 250 * 16 * 12 = 48000 steps in 4000 sections. The steps are counted as
// they are written, so a changed size carries through to the check at the end of the walk.
constexpr int TESTS = 250;
constexpr int SECTIONS = 16;
constexpr int STEPS = 12;

// What the benchmarks need to know of the file: its length for the rates, its step count for the
// walk's check, and the names to look up. A section name is held once, since every test uses the
// same set.
struct Generated {
    std::string path;
    long bytes = 0;
    long steps = 0;
    std::vector<std::string> tests;
    std::vector<std::string> sections;
};

// Writes the file once: sequences over all tests, each test with a header,
// tables, variables and texts, and sections of numbered steps with limits
// for three sequences.
const Generated& generated()
{
    // The static initialiser writes the file on the first call, and later calls return the same
    // record. Callers fetch it before their timed loops, or the writing would be measured too.
    static Generated g = [] {
        Generated out;
        // The process id keeps two runs started side by side from writing the same file.
        out.path = "/tmp/vrxcal_bench_control_" + std::to_string(::getpid()) + ".CON";
        std::FILE* f = std::fopen(out.path.c_str(), "wb");
        std::fprintf(f, "# generated for the benchmark\ncontrol (\n  std ( version \"standard 1\" )\n"
                        "  identify ( name \"bench\" version \"$Revision: 3.1 $\" date \"01/01/27\" )\n");
        for (const char* seq : {"ADJ", "PV", "QC"}) {
            std::fprintf(f, "  sequence = %s (", seq);
            for (int t = 0; t < TESTS; ++t)
                std::fprintf(f, "%s t%d = vert_gain", t ? "," : "", t);
            std::fprintf(f, " )\n");
        }
        for (int s = 0; s < SECTIONS; ++s)
            out.sections.push_back("sec" + std::to_string(s));
        for (int t = 0; t < TESTS; ++t) {
            out.tests.push_back("t" + std::to_string(t));
            std::fprintf(f, "  test = t%d (\n    header \"Generated test %d\"\n", t, t);
            std::fprintf(f, "    table = volts ( 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0 )\n");
            std::fprintf(f, "    variable = settle ( value 2.5e-1 unit \"s\" )\n");
            std::fprintf(f, "    text = MF_SET_GLO ( \":ACQUIRE:MODE SAMPLE\" \":HORIZONTAL:SCALE 1e-3\" )\n");
            for (int s = 0; s < SECTIONS; ++s) {
                // The doubled percent signs come out single, so the file itself holds ":CH%d:VOLTS
                // %e".
                std::fprintf(f, "    section = sec%d (\n      text = MF_SET_SEC ( \":CH%%d:VOLTS %%e\" )\n", s);
                for (int n = 0; n < STEPS; ++n) {
                    // Steps are numbered in tens and the gain in the name rises by 5 mV: n = 0
                    // gives step 10 at 5 mV, n = 11 gives step 120 at 60 mV.
                    std::fprintf(f,
                                 "      step = %d (\n        name \"Gain at %d mV, range %d\"\n"
                                 "        spectype = ADJ ( tolerance 0.01, 0.01, 1.0 unit \"V\" )\n"
                                 "        spectype = PV ( absolute 0.98, 1.02 unit \"V\" )\n"
                                 "        spectype = QC ( unit \"V\" absolute -1.5e-2, 1.5e-2, 0, 0 )\n"
                                 "        spectype = ADV ( tolerance 0.02, 0.02, 1.0 )\n      )\n",
                                 (n + 1) * 10, (n + 1) * 5, s);
                    ++out.steps;
                }
                std::fprintf(f, "    )\n");
            }
            std::fprintf(f, "  )\n");
        }
        std::fprintf(f, ")\n");
        // Taken before fclose, while the position still stands at the end of the file and so
        // equals its length.
        out.bytes = std::ftell(f);
        std::fclose(f);
        return out;
    }();
    return g;
}

// The peak resident size so far, in kB on Linux. It never falls, so the difference of two readings
// shows only growth beyond the earlier peak.
long max_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// MB/s of `wc -w` on the file, timed over a few runs.
double wc_mb_per_s()
{
    // Measured once and kept, so asking again does not run wc again. A failing wc gives 0, which
    // the caller reports as a ratio of 0. Starting the shell is part of the time.
    static double rate = [] {
        const Generated& g = generated();
        const std::string cmd = "wc -w " + g.path + " > /dev/null";
        const int runs = 5;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            if (std::system(cmd.c_str()) != 0)
                return 0.0;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Five runs over a 20 MB file taking 0.5 s together would give 200 MB/s.
        return runs * g.bytes / 1e6 / s;
    }();
    return rate;
}

void BM_CheckControlFile(benchmark::State& state)
{
    const Generated& g = generated();
    // Read after generated(), so memory used in writing the file is already in the baseline.
    const long rss_before = max_rss_kb();
    double seconds = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(g.path.c_str(), "rb");
        // This clock leaves out opening and closing the file but includes building the stream and
        // the index; check_MB_per_s rests on it, while the library's own time covers the whole
        // loop body.
        const auto start = std::chrono::steady_clock::now();
        vrx::CntlStream in(f);
        vrx::ControlIndex index;
        if (vrx::begin(in, vrx::CHECK_MODE, &index) != 0)
            state.SkipWithError(vrx::current_error_text());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(index.tests.size());
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * g.bytes);
    const double rate = state.iterations() * g.bytes / 1e6 / seconds;
    state.counters["file_MB"] = g.bytes / 1e6;
    state.counters["check_MB_per_s"] = rate;
    // Asked for after the loop, so that wc does not run while the check is timed.
    state.counters["wc_w_MB_per_s"] = wc_mb_per_s();
    state.counters["ratio_to_wc_w"] = wc_mb_per_s() > 0 ? rate / wc_mb_per_s() : 0;
    state.counters["rss_growth_kB"] = static_cast<double>(max_rss_kb() - rss_before);
}
BENCHMARK(BM_CheckControlFile)->Unit(benchmark::kMillisecond);

void BM_WalkEveryStep(benchmark::State& state)
{
    const Generated& g = generated();
    // Logging off: the walk alone is measured.
    vrx::ctl().log_mode = vrx::LOG_OFF;
    // Opened once, outside the timed loop, so the walk does not include opening the file. On
    // failure the function returns before the loop starts.
    if (vrx::cntl_open_stream(std::fopen(g.path.c_str(), "rb"), g.path, "BENCH") != 0) {
        state.SkipWithError(vrx::current_error_text());
        return;
    }
    vrx::cntl_set_spec_type("PV");
    long steps = 0;
    for (auto _ : state) {
        for (const std::string& t : g.tests) {
            if (vrx::CntlUtil(t.c_str()) != 0)
                state.SkipWithError(vrx::current_error_text());
            for (const std::string& s : g.sections) {
                // The first and next calls share this one spec, and a null pointer ends the
                // section.
                vrx::StepSpec spec{};
                for (vrx::StepSpec* p = vrx::CntlFirstUtil(s.c_str(), &spec); p;
                     p = vrx::CntlNextStep(&spec)) {
                    benchmark::DoNotOptimize(p->absolute[1]);
                    ++steps;
                }
            }
            // Called after the last section of each test, before CntlUtil takes up the next one.
            vrx::cntl_free();
        }
    }
    // A walk that ended early would look like a fast one. Three iterations must count 3 * 48000 =
    // 144000 steps.
    if (steps != state.iterations() * g.steps)
        state.SkipWithError("not every step was walked");
    state.SetItemsProcessed(steps);
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    vrx::cntl_release();
}
BENCHMARK(BM_WalkEveryStep)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the generated file can be removed once the
// benchmarks are done.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(generated().path.c_str());
    return 0;
}
