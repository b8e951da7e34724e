// The whole unattended run of one simulated VRX24 as a lab makes it: vrxcal
// started on the station's own directory, answered from the campaign's
// answer file, an ADJ and then a PV on the virtual clock. Prints for each
// run the wall time and peak memory of the two programs, and the
// executive's share of the time: what the program spent outside the test
// functions (start-up, menus, the resets between tests, the data log's
// sequence records), from the runner's clock split (VRXTIMING).
//
//     build/bin/bench_unattended [runs]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "campaign.h"

using namespace vrx::campaign;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Setup setup;
    setup.tree = fs::path(VRX_SOURCE_DIR) / "station";
    setup.answers = fs::path(VRX_SOURCE_DIR) / "tools" / "campaign" / "sequence.ans";
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    setup.programs = ec ? fs::path(".") : self.parent_path();

    std::vector<ModelInfo> models;
    std::string why;
    if (read_station_tree(setup.tree, &models, &why) != 0) {
        std::fprintf(stderr, "bench_unattended: %s\n", why.c_str());
        return 1;
    }
    const ModelInfo* vrx24 = nullptr;
    for (const ModelInfo& m : models)
        if (m.name == "VRX24")
            vrx24 = &m;
    if (!vrx24) {
        std::fprintf(stderr, "bench_unattended: no VRX24 in the dutlist\n");
        return 1;
    }
    char tmpl[] = "/var/tmp/vrxunattended-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::fprintf(stderr, "bench_unattended: cannot make a work directory\n");
        return 1;
    }
    const fs::path work = tmpl;
    std::printf("ADJ then PV of the simulated VRX24, unattended on the virtual clock (goal: 5 s wall, 200 MB)\n");
    int status = 0;
    for (int i = 0; i < runs; ++i) {
        const Unit unit{"VRX24", 1, {}};
        const fs::path dir = work / ("run" + std::to_string(i + 1));
        if (make_station(setup, unit, dir, &why) != 0) {
            std::fprintf(stderr, "bench_unattended: %s\n", why.c_str());
            return 1;
        }
        RunOptions pv;
        pv.hours_later = 2;
        const RunOutcome a = run_sequence(setup, *vrx24, dir, unit, "ADJ");
        const RunOutcome p = run_sequence(setup, *vrx24, dir, unit, "PV", pv);
        for (const RunOutcome* r : {&a, &p}) {
            if (r->ending != Ending::in_order) {
                std::fprintf(stderr, "bench_unattended: a run %s: %s (kept in %s)\n", ending_text(r->ending),
                             r->message.c_str(), dir.c_str());
                status = 1;
            }
        }
        const double wall = a.wall_s + p.wall_s;
        const double tests = a.tests_wall_s + p.tests_wall_s;
        const long peak = std::max(a.peak_kb, p.peak_kb);
        std::printf("run %d: ADJ %.3f s, PV %.3f s, together %.3f s wall (%.3f s CPU); peak memory %.1f MB; "
                    "executive %.3f s wall (%.0f %%), test functions %.3f s\n",
                    i + 1, a.wall_s, p.wall_s, wall, a.cpu_s + p.cpu_s, static_cast<double>(peak) / 1024.0,
                    wall - tests, wall > 0 ? 100.0 * (wall - tests) / wall : 0.0, tests);
    }
    if (status == 0)
        fs::remove_all(work, ec);
    return status;
}
