// Unattended runs of the real vrxcal on the simulated station: a CI-sized
// campaign (every model, a few seeds, every fault knob), two runs of the
// same unit that must leave the same bytes, and a station killed at random
// moments that must leave data logs vrxlog passes and a DUT state file
// that loads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "campaign.h"
#include "datalog/dlf_reader.h"
#include "sim/devices/vrx20_state.h"

namespace vrx::campaign {
namespace {

const fs::path BIN = VRX_BIN_DIR;
const fs::path SOURCE = VRX_SOURCE_DIR;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The exit status of a shell command, -1 when it did not end by itself.
int run_command(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UnattendedRuns : public ::testing::Test {
protected:
    fs::path work = fs::temp_directory_path() / ("vrx-unattended-runs-" + std::to_string(::getpid()));
    campaign::Setup setup;
    std::vector<ModelInfo> models;

    void SetUp() override
    {
        fs::remove_all(work);
        fs::create_directories(work);
        setup.tree = SOURCE / "station";
        setup.programs = BIN;
        setup.answers = SOURCE / "tools" / "campaign" / "sequence.ans";
        std::string why;
        ASSERT_EQ(read_station_tree(setup.tree, &models, &why), 0) << why;
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(work);
        else
            std::printf("the stations are kept in %s\n", work.c_str());
    }

    const ModelInfo& model(const std::string& name)
    {
        for (const ModelInfo& m : models)
            if (m.name == name)
                return m;
        ADD_FAILURE() << "no model " << name;
        return models.front();
    }

    // The unit's data log passes vrxlog (and the station's reader says why not).
    void expect_log_passes_vrxlog(const fs::path& dlf, const std::string& when)
    {
        if (!fs::exists(dlf))
            return;
        const int status = run_command("'" + (BIN / "vrxlog").string() + "' '" + dlf.string() + "' >/dev/null 2>&1");
        DlfLog log;
        std::string why;
        const bool read = read_dlf_file(dlf.string(), &log, &why) == 0;
        EXPECT_EQ(status, 0) << when << ": vrxlog refuses " << dlf << ": " << (read ? log.first_error() : why);
        EXPECT_TRUE(read && !log.malformed()) << when << ": " << (read ? log.first_error() : why);
    }

    // The DUT state file is absent (nothing was saved yet) or loads whole.
    // 1 when it holds the unit's record.
    int expect_state_loads(const fs::path& dir, const Unit& unit, const std::string& when)
    {
        sim::vrx20::StateFile state(state_file_of(dir).string());
        sim::vrx20::UnitState u;
        std::string why;
        const int r = state.load(serial_of(unit.seed), &u, &why);
        EXPECT_GE(r, 0) << when << ": the DUT state file does not load: " << why;
        EXPECT_FALSE(fs::exists(state_file_of(dir).string() + ".bad")) << when;
        return r;
    }
};

// The campaign as CI runs it: two seeds of every model, ADJ then PV, and
// every knob of the shipped list once. Its status says every run ended in
// order, every judged sequence passed and every knob whose test is built
// was caught by that test with its message.
TEST_F(UnattendedRuns, ACampaignOfTwoSeedsPerModelPassesAndEveryKnobIsCaughtOrWaitsForItsTest)
{
    const fs::path out = work / "campaign.out";
    const int status = run_command("'" + (BIN / "vrxcampaign").string() + "' --seeds 2 --jobs 4 --work '" +
                                   (work / "runs").string() + "' >'" + out.string() + "' 2>/dev/null");
    const std::string report = read_text(out);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("summary: 8 seeds; ADJ judged on 8, converged on 8; PV judged on 8, passed on 8; 0 failed"),
              std::string::npos)
        << report;
    std::vector<Knob> knobs;
    std::string why;
    ASSERT_EQ(parse_knobs(read_text(SOURCE / "tools" / "campaign" / "faults"), &knobs, &why), 0) << why;
    for (const Knob& k : knobs) {
        const auto at = report.find("  " + k.name + " ");
        ASSERT_NE(at, std::string::npos) << k.name << "\n" << report;
        const std::string row = report.substr(at, report.find('\n', at) - at);
        EXPECT_TRUE(row.find(" caught") != std::string::npos || row.find(" waiting: ") != std::string::npos) << row;
    }
    // What a PV's tests were judged on is the data log the campaign read.
    for (const ModelInfo& m : models)
        expect_log_passes_vrxlog(work / "runs" / (m.name + "-1") / "drives" / "c" / "vorevud" / m.name / "B000001.DLF",
                                 m.name);
}

// A knob caught by another test, one caught without its message and one
// nobody catches each fail the campaign, and the table says which is which.
TEST_F(UnattendedRuns, AKnobCaughtElsewhereWithoutItsMessageOrNotAtAllFailsTheCampaign)
{
    const fs::path faults = work / "faults";
    std::ofstream(faults) << "elsewhere  VRX24 ADJ:spc   \"FAIL: Acquisition\"  vrx20 diag_fail=Acquisition\n"
                             "unsaid     VRX24 ADJ:diags \"NO SUCH TEXT\"       vrx20 diag_fail=Acquisition\n"
                             "harmless   VRX24 ADJ:diags \"\"                   hp3478a seed=2\n";
    const fs::path out = work / "campaign.out";
    const int status = run_command("'" + (BIN / "vrxcampaign").string() + "' --seeds 1 --models VRX24 --jobs 3 --faults '" +
                                   faults.string() + "' --work '" + (work / "runs").string() + "' >'" + out.string() +
                                   "' 2>/dev/null");
    const std::string report = read_text(out);
    EXPECT_EQ(status, 1) << report;
    const struct {
        const char* knob;
        const char* verdict;
    } rows[] = {
        {"elsewhere", "ADJ:diags              caught by another test than ADJ:spc"},
        {"unsaid", "ADJ:diags              caught without its message \"NO SUCH TEXT\""},
        {"harmless", "-                      missed"},
    };
    for (const auto& r : rows) {
        const auto at = report.find("  " + std::string(r.knob) + " ");
        ASSERT_NE(at, std::string::npos) << r.knob << "\n" << report;
        const std::string row = report.substr(at, report.find('\n', at) - at);
        EXPECT_NE(row.find(r.verdict), std::string::npos) << row;
    }
    EXPECT_NE(report.find("knobs: 3; caught by their test 0, waiting for their test 0, failed 3"), std::string::npos)
        << report;
}

// The same station description and seed, in another directory, with another
// language and home, run at another moment of the host's clock: the same
// data log, hardcopy and DUT state file, byte for byte. (The time zone is
// the campaign's own: the clock setting is local time, and the report
// number counts the seconds of that instant.)
TEST_F(UnattendedRuns, TheSameUnitTwiceGivesTheSameDataLogHardcopyAndStateFile)
{
    const Unit unit{"VRX28", 7, {}};
    const fs::path first = work / "first", second = work / "second-station";
    std::string why;
    ASSERT_EQ(make_station(setup, unit, first, &why), 0) << why;
    ASSERT_EQ(make_station(setup, unit, second, &why), 0) << why;
    campaign::Setup other = setup;
    other.extra_env = {"LANG=de_DE.UTF-8", "LC_ALL=C.UTF-8", "LC_NUMERIC=de_DE.UTF-8"};

    const struct {
        const char* sequence;
        int hours_later;
    } runs[] = {{"ADJ", 0}, {"ADJ", 2}, {"PV", 4}};
    for (const auto& r : runs) {
        RunOptions o;
        o.tag = std::string(r.sequence) + std::to_string(r.hours_later);
        o.hours_later = r.hours_later;
        const RunOutcome a = run_sequence(setup, model(unit.model), first, unit, r.sequence, o);
        const RunOutcome b = run_sequence(other, model(unit.model), second, unit, r.sequence, o);
        ASSERT_EQ(a.ending, Ending::in_order) << o.tag << ": " << a.message;
        ASSERT_EQ(b.ending, Ending::in_order) << o.tag << ": " << b.message;
        EXPECT_TRUE(a.logged && b.logged) << o.tag;
        // The runner's clock split came back: the test functions took part of the run.
        EXPECT_GT(a.tests_wall_s, 0.0) << o.tag;
        EXPECT_LT(a.tests_wall_s, a.wall_s) << o.tag;
    }
    const struct {
        const char* what;
        fs::path a, b;
    } files[] = {
        {"data log", data_log_of(first, unit), data_log_of(second, unit)},
        {"hardcopy", printer_file_of(first), printer_file_of(second)},
        {"DUT state file", state_file_of(first), state_file_of(second)},
    };
    for (const auto& f : files) {
        const std::string a = read_text(f.a), b = read_text(f.b);
        EXPECT_FALSE(a.empty()) << f.what << " " << f.a;
        EXPECT_TRUE(a == b) << f.what << " differs: " << f.a << " and " << f.b;
    }
    // The hardcopy is the printed record of all three runs.
    const std::string hardcopy = read_text(printer_file_of(first));
    EXPECT_NE(hardcopy.find("*** VRX28.ADJ    SN# B000007"), std::string::npos) << hardcopy;
    EXPECT_NE(hardcopy.find("*** VRX28.PV"), std::string::npos) << hardcopy;
}

// A station killed at random moments of ADJ and PV runs (SIGKILL: no handler
// runs) leaves, after every kill, a data log that vrxlog passes and a DUT
// state file that loads; the next run after the kills ends in order. The
// seed is printed; VRX_KILL_SEED=<seed> repeats a failing series.
TEST_F(UnattendedRuns, AStationKilledAtRandomMomentsLeavesDataLogsVrxlogPassesAndAStateFileThatLoads)
{
    std::uint32_t seed = std::random_device{}();
    if (const char* s = std::getenv("VRX_KILL_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::printf("kill seed %u (VRX_KILL_SEED=%u repeats this series)\n", seed, seed);
    RecordProperty("kill_seed", std::to_string(seed));
    std::mt19937 random(seed);

    const Unit unit{"VRX24", static_cast<int>(seed % 1000) + 1, {}};
    const fs::path dir = work / "station";
    std::string why;
    ASSERT_EQ(make_station(setup, unit, dir, &why), 0) << why;

    // How long a whole ADJ and a whole PV take on this host: the kills fall
    // within the shortest run of the sequence seen so far.
    std::map<std::string, double> span_s;
    for (const char* sequence : {"ADJ", "PV"}) {
        RunOptions whole;
        whole.tag = std::string("whole-") + sequence;
        const RunOutcome full = run_sequence(setup, model(unit.model), dir, unit, sequence, whole);
        ASSERT_EQ(full.ending, Ending::in_order) << sequence << ": " << full.message;
        span_s[sequence] = full.wall_s;
    }

    constexpr int KILLS = 20;
    int killed = 0;
    for (int k = 0; k < KILLS; ++k) {
        RunOptions o;
        const std::string sequence = random() % 3 == 0 ? "PV" : "ADJ";
        const auto span_ms = static_cast<std::uint32_t>(std::max(10.0, span_s[sequence] * 1000.0));
        o.tag = "kill" + std::to_string(k);
        o.hours_later = 2 * (k + 1);
        o.kill_after_ms = static_cast<int>(random() % span_ms);
        const std::string when = "kill " + std::to_string(k) + " (" + sequence + " after " +
                                 std::to_string(o.kill_after_ms) + " ms, seed " + std::to_string(seed) + ")";
        const RunOutcome r = run_sequence(setup, model(unit.model), dir, unit, sequence, o);
        EXPECT_TRUE(r.ending == Ending::killed || r.ending == Ending::in_order)
            << when << ": " << ending_text(r.ending) << " " << r.message;
        killed += r.ending == Ending::killed;
        if (r.ending == Ending::in_order)
            span_s[sequence] = std::min(span_s[sequence], r.wall_s);
        expect_log_passes_vrxlog(data_log_of(dir, unit), when);
        expect_state_loads(dir, unit, when);
    }
    EXPECT_GE(killed, KILLS / 4) << "the kills should mostly fall before the runs' ends";

    // The station takes up the unit again: an ADJ and a PV run to their end.
    for (const char* sequence : {"ADJ", "PV"}) {
        RunOptions o;
        o.tag = std::string("after-") + sequence;
        o.hours_later = 2 * (KILLS + 2);
        const RunOutcome r = run_sequence(setup, model(unit.model), dir, unit, sequence, o);
        EXPECT_EQ(r.ending, Ending::in_order) << sequence << " after the kills: " << r.message;
        EXPECT_TRUE(r.logged) << sequence;
        EXPECT_EQ(r.log_error, "") << sequence;
    }
    expect_log_passes_vrxlog(data_log_of(dir, unit), "after the kills");
    EXPECT_EQ(expect_state_loads(dir, unit, "after the kills"), 1);
}

}  // namespace
}  // namespace vrx::campaign
