// What the campaign reads before it runs anything: the station tree's DUT
// types and sequences, the knob list, the station directory it lays out for
// one unit, and the settings of a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "campaign.h"

namespace vrx::campaign {
namespace {

// Checks what the campaign works out before a sequence starts, by calling its reading and layout
// functions directly and never running one. Most of these functions return 0 or -1, fill an
// out-parameter and put the reason in a string, so the tests check the status together with a
// piece of that text. The station tree and the knob list are the ones in the source directory, so
// an edit there can fail a test here. What a test writes goes to a temporary directory named by
// process id and is removed again.
const fs::path TREE = fs::path(VRX_SOURCE_DIR) / "station";

std::string read_text(const fs::path& p)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
    // text, so a missing file shows up in the caller's checks.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CampaignTree, EveryTypeOfTheDutlistHasItsMenuNumberAndAnAdjAndAPv)
{
    std::vector<ModelInfo> models;
    std::string why;
    ASSERT_EQ(read_station_tree(TREE, &models, &why), 0) << why;
    // This has to stop the test: the loop below runs to models.size() and indexes names, which has
    // four entries.
    ASSERT_EQ(models.size(), 4u);
    const char* names[] = {"VRX21", "VRX24", "VRX28", "VRX29"};
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].name, names[i]);
        // Menu numbers count from 1 in list order, so VRX21 at index 0 is 1 and VRX29 at index 3
        // is 4.
        EXPECT_EQ(models[i].number, static_cast<int>(i) + 1);
        const SequenceInfo* adj = models[i].sequence("adj");
        const SequenceInfo* pv = models[i].sequence("PV");
        // sequence() gives null for a label the type does not have, as MQC on the first type shows
        // below, so both pointers are asserted before they are used.
        ASSERT_TRUE(adj && pv) << names[i];
        EXPECT_LT(adj->number, pv->number);
        EXPECT_FALSE(adj->tests.empty());
        EXPECT_EQ(adj->tests.front().function, "diags");
    }
    EXPECT_EQ(models[0].sequence("MQC"), nullptr);
}

TEST(CampaignTree, AMissingControlFileIsNamed)
{
    const fs::path dir = fs::temp_directory_path() / ("vrx-campaign-tree-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The unnamed stream is closed at the end of the statement, so the line is on disk before the
    // tree is read.
    std::ofstream(dir / "dutlist") << "VRX99 a type without its control file\n";
    std::vector<ModelInfo> models;
    std::string why;
    EXPECT_EQ(read_station_tree(dir, &models, &why), -1);
    EXPECT_NE(why.find("VRX99.CON"), std::string::npos) << why;
    // With the directory gone the same call has to fail one step earlier, on the dutlist itself.
    fs::remove_all(dir);
    EXPECT_EQ(read_station_tree(dir, &models, &why), -1);
    EXPECT_NE(why.find("no dutlist"), std::string::npos) << why;
}

TEST(CampaignKnobs, AKnobLineGivesItsTestMessageAndStationChange)
{
    std::vector<Knob> knobs;
    std::string why;
    // The line is indented and its fields stand apart by one or more blanks. In the knob text the
    // message holds a single backslash, which must come through as an ordinary character.
    ASSERT_EQ(parse_knobs("# comment\n\n  stuck  VRX21 pv:start \"A \\ B\"  rx71 stuck_open=101,102\n", &knobs, &why),
              0)
        << why;
    ASSERT_EQ(knobs.size(), 1u);
    const Knob& k = knobs[0];
    EXPECT_EQ(k.name, "stuck");
    EXPECT_EQ(k.model, "VRX21");
    // The list says pv; the parser hands the sequence on in upper case.
    EXPECT_EQ(k.sequence, "PV");
    EXPECT_EQ(k.test, "start");
    EXPECT_EQ(k.message, "A \\ B");
    EXPECT_EQ(k.change.target, "rx71");
    EXPECT_EQ(k.change.options, "stuck_open=101,102");
    EXPECT_EQ(k.line, 3);
}

TEST(CampaignKnobs, ABadLineIsRefusedWithItsLineAndNoKnobIsKept)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"# a comment\na VRX24\n", "2: a knob line is"},
        {"a VRX24 ADJ \"\" vrx20 x\n", "the catching test is SEQUENCE:test"},
        {"a VRX24 :spc \"\" vrx20 x\n", "the catching test is SEQUENCE:test"},
        {"a VRX24 ADJ: \"\" vrx20 x\n", "the catching test is SEQUENCE:test"},
        {"a VRX24 ADJ:spc vrx20 x\n", "no \"message\""},
        {"a VRX24 ADJ:spc \"open vrx20 x\n", "no closing quote"},
        {"a VRX24 ADJ:spc \"m\"\n", "no station change"},
        {"a VRX24 ADJ:spc \"m\" vrx20\n", "no station change"},
        {"a VRX24 ADJ:spc \"\" vrx20 x\na VRX24 ADJ:diags \"\" vrx20 y\n", "knob a twice"},
    };
    for (const auto& c : cases) {
        std::vector<Knob> knobs;
        std::string why;
        EXPECT_EQ(parse_knobs(c.text, &knobs, &why), -1) << c.text;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << " -> " << why;
        // The last row matters most here: its first line is a good knob, and it must be dropped as
        // well once the second line repeats the name a.
        EXPECT_TRUE(knobs.empty()) << c.text;
    }
}

TEST(CampaignKnobs, TheShippedKnobsNameTypesAndSequencesOfTheStation)
{
    std::vector<Knob> knobs;
    std::string why;
    ASSERT_EQ(parse_knobs(read_text(fs::path(VRX_SOURCE_DIR) / "tools" / "campaign" / "faults"), &knobs, &why), 0)
        << why;
    ASSERT_FALSE(knobs.empty());
    std::vector<ModelInfo> models;
    ASSERT_EQ(read_station_tree(TREE, &models, &why), 0) << why;
    for (const Knob& k : knobs) {
        const auto m = std::find_if(models.begin(), models.end(), [&](const ModelInfo& x) { return x.name == k.model; });
        // The iterator is dereferenced on the next line, so an unknown type has to end the test
        // here.
        ASSERT_NE(m, models.end()) << k.name;
        EXPECT_NE(m->sequence(k.sequence), nullptr) << k.name;
    }
}

// Gives a test a path for one station but does not create it, because make_station refuses a
// directory that already exists.
class CampaignStation : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("vrx-campaign-station-" + std::to_string(::getpid()));
    campaign::Setup setup;

    void SetUp() override
    {
        // A process that died earlier under the same id may have left its station behind.
        fs::remove_all(dir);
        setup.tree = TREE;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string line_of(const std::string& sim, const std::string& starts)
    {
        std::istringstream in(sim);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(starts, 0) == 0)
                return line;
        // An absent line comes back as empty text, so a search for an expected option in it fails
        // with npos.
        return "";
    }
};

TEST_F(CampaignStation, TheUnitsModelSerialSeedAndKnobGoIntoItsOwnStationDescription)
{
    // Each pair is a target and its options. Two name devices and change their lines; operator has
    // a line of its own.
    Unit unit{"VRX29", 42, {{"vrx20", "spc_fail"}, {"hp3478a", "busy"}, {"operator", "ignore"}}};
    std::string why;
    ASSERT_EQ(make_station(setup, unit, dir, &why), 0) << why;
    const std::string sim = read_text(dir / "drives" / "c" / "VRX20.ADJ" / "sim" / "station.sim");
    const std::string dut = line_of(sim, "device 1 1 vrx20");
    EXPECT_NE(dut.find("model=VRX29"), std::string::npos) << dut;
    // The serial is B and the seed padded to six digits, so 42 gives B000042.
    EXPECT_NE(dut.find("serial=B000042"), std::string::npos) << dut;
    EXPECT_NE(dut.find("seed=42"), std::string::npos) << dut;
    EXPECT_EQ(dut.find("VRX24"), std::string::npos) << dut;
    // Without the C++ escapes the line reads state="\vorevud\vrxsim.sta", quotes included.
    EXPECT_NE(dut.find("state=\"\\vorevud\\vrxsim.sta\""), std::string::npos) << dut;
    // The leading blank makes sure the option stands as a word of its own and is not run into the
    // one before it.
    EXPECT_NE(dut.find(" spc_fail"), std::string::npos) << dut;
    EXPECT_NE(line_of(sim, "device 0 23 hp3478a").find(" busy"), std::string::npos);
    // A change meant for one device must not reach another device's line.
    EXPECT_EQ(line_of(sim, "device 0 7 rx71").find("busy"), std::string::npos);
    EXPECT_EQ(line_of(sim, "seed "), "seed 42");
    EXPECT_EQ(line_of(sim, "operator"), "operator ignore");
    EXPECT_TRUE(fs::is_directory(dir / "drives" / "c" / "vorevud"));
    EXPECT_TRUE(fs::exists(dir / "drives" / "c" / "VRX20.ADJ" / "VRX29.CON"));

    // A station directory is never laid out twice over.
    EXPECT_EQ(make_station(setup, unit, dir, &why), -1);
    EXPECT_NE(why.find("already exists"), std::string::npos) << why;
}

TEST_F(CampaignStation, ARunSeesOnlyItsOwnSettingsAndAnExtraSettingReplacesOne)
{
    setup.extra_env = {"TZ=Europe/Berlin", "VEXAFAIL=CONTINUE"};
    // The directory does not exist at this point; only its path goes into the settings.
    const std::vector<std::string> env = run_environment(setup, dir, "adj2", "2026-03-02 11:00:00");
    // Counts the entries that begin with the prefix. One TZ= entry in total, and that one
    // Europe/Berlin, shows that the extra setting replaced the default and was not appended beside
    // it.
    auto count = [&](const std::string& prefix) {
        return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("TZ="), 1);
    EXPECT_EQ(count("TZ=Europe/Berlin"), 1);
    EXPECT_EQ(count("VEXAFAIL=CONTINUE"), 1);
    EXPECT_EQ(count("VRXCLOCK=2026-03-02 11:00:00"), 1);
    EXPECT_EQ(count("VRXANSWERS=" + (dir / "adj2.ans").string()), 1);
    EXPECT_EQ(count("HOME=" + dir.string()), 1);
    EXPECT_EQ(count("USER="), 0);
}

TEST(CampaignClock, ALaterRunStartsWholeHoursLaterAcrossDaysAndYears)
{
    // Seconds are kept across midnight: 23:30:15 plus 2 hours is 01:30:15 the next day. 2026 is no
    // leap year, so 28 February 22:00 plus 4 hours is 1 March 02:00. The word virtual is no time
    // and comes back unchanged whatever the hours.
    const struct {
        const char* clock;
        int hours;
        const char* later;
    } cases[] = {
        {"2026-03-02 09:00:00", 0, "2026-03-02 09:00:00"},
        {"2026-03-02 09:00:00", 2, "2026-03-02 11:00:00"},
        {"2026-03-02 23:30:15", 2, "2026-03-03 01:30:15"},
        {"2026-02-28 22:00:00", 4, "2026-03-01 02:00:00"},
        {"2026-12-31 23:00:00", 1, "2027-01-01 00:00:00"},
        {"virtual", 2, "virtual"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clock_later(c.clock, c.hours), c.later) << c.clock << " + " << c.hours;
}

}  // namespace
}  // namespace vrx::campaign
