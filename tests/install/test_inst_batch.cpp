/*
 * Checks the text that starts the calibration program: the GPIB setting, the batch file, shell
 * quoting and the start script. The first two are compared as plain strings, while quoting and the
 * script are run by a real shell through run_program and judged by what comes out. The script
 * tests share a fixture in which a fake vrxcal writes a report file that the tests then read back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "install/inst_batch.h"
#include "install_fixture.h"

namespace vrx::install {
namespace {

using namespace test;

const fs::path kFixtures = fs::path(VRX_SOURCE_DIR) / "tests" / "install" / "fixtures";

TEST(GpibLine, BoardWordThenDmaInterruptSwitch)
{
    // PCIIA is written as PC2A and PCII as PC2; the three numbers differ within each call, so a
    // swapped pair would show.
    EXPECT_EQ(gpib_line(Board::pciia, 0, 7, 2), "SET GPIB0=PC2A 0 7 2");
    EXPECT_EQ(gpib_line(Board::pcii, 1, 0, 127), "SET GPIB0=PC2 1 0 127");
}

TEST(BatchLines, MatchTheStationBatchFileLineByLine)
{
    const std::vector<std::string> want = read_lines(kFixtures / "ADJ20.BAT");
    ASSERT_EQ(want.size(), 43u);
    const std::vector<std::string> got = batch_lines(kCtl386Gpib);
    // The loop below indexes both vectors by want.size(), so a shorter result has to stop the test
    // here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST(ShQuote, SurvivesTheShellUnchanged)
{
    TempDir t;
    for (std::string s : {"plain", "with space", "it's", "$HOME `id` $(id) \\ \"q\" ;|&*?",
                          "new\nline", "", "''"}) {
        const fs::path script = t.path() / "q.sh";
        // printf %s adds no newline, so the file must equal s exactly, and the redirection empties
        // it before each new string.
        write_file(script, "printf %s " + sh_quote(s) + " > " + sh_quote((t.path() / "out").string()) + "\n");
        RunOptions o;
        o.argv = {"/bin/sh", script.string()};
        RunResult r = run_program(o);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(read_file(t.path() / "out"), s);
    }
}

// adj20.sh run against a stand-in vrxcal that reports what it was given.
class ShellScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Characters a shell would act on, to show the paths are quoted.
        dir_ = t_.path() / "drv $x 'q'" / "d" / "VRX20.ADJ";
        fs::create_directories(dir_);
        report_ = t_.path() / "report";
        write_file(dir_ / "vrxcal",
                   "#!/bin/sh\n{ pwd; env; } > " + sh_quote(report_.string()) + "\nexit 3\n");
        fs::permissions(dir_ / "vrxcal", fs::perms::owner_all);
    }

    // Writes the script afresh and runs it, so a test first changes the files in dir_ and then
    // calls this.
    RunResult run(std::vector<std::pair<std::string, std::string>> env = {})
    {
        const ShellSetup s{dir_, t_.path() / "drv $x 'q'", 'd', "SET GPIB0=PC2A 0 7 2"};
        std::string problem;
        EXPECT_EQ(write_text_file(dir_ / kShellFile, shell_script(s), 0755, problem), 0) << problem;
        RunOptions o;
        o.argv = {(dir_ / kShellFile).string()};
        o.env = std::move(env);
        // Starts outside dir_, so the reported directory shows that the script changed to it by
        // itself.
        o.cwd = t_.path();
        return run_program(o);
    }

    std::string reported(const std::string& var)
    {
        // The '=' is part of the prefix, so asking for VRXDRIVE does not find the VRXDRIVES line.
        // An empty value gives an empty string, kept apart from a variable that is not set at all.
        for (const std::string& l : read_lines(report_))
            if (l.rfind(var + "=", 0) == 0) return l.substr(var.size() + 1);
        return "<unset>";
    }

    TempDir t_;
    fs::path dir_, report_;
};

TEST_F(ShellScript, StartsVrxcalInItsDirectoryWithTheStationSettings)
{
    RunResult r = run();
    EXPECT_EQ(r.status, 3) << r.output;  // vrxcal's own status
    ASSERT_FALSE(read_lines(report_).empty());
    EXPECT_EQ(read_lines(report_)[0], dir_.string());
    struct Want {
        const char* var;
        std::string value;
    } want[] = {
        {"GPIB0", "PC2A 0 7 2"},  {"GPIB1", ""},
        {"VRXDRIVES", (t_.path() / "drv $x 'q'").string()}, {"VRXDRIVE", "D"},
        {"VEXALOG", "OFF"},       {"VEXATEMP", "25"},    {"VEXAFILES", "\\VRX20.ADJ"},
        {"VEXABORDCOLOR", "10"},  {"VEXACHARCOLOR", "11"}, {"VEXAWARNCOLOR", "79"},
        {"VEXAHIGHCOLOR", "112"}, {"TMODE", "M"},        {"VRXSIM", "<unset>"},
    };
    for (const Want& w : want) EXPECT_EQ(reported(w.var), w.value) << w.var;
}

TEST_F(ShellScript, UsesTheInstalledSimulatedStationUnlessOneIsChosen)
{
    write_file(dir_ / "sim" / "station.sim", "# station\n");
    EXPECT_EQ(run().status, 3);
    EXPECT_EQ(reported("VRXSIM"), (dir_ / "sim" / "station.sim").string());
    // The fake's redirection empties the report, so this second run cannot be judged by the first
    // one's value.
    EXPECT_EQ(run({{"VRXSIM", "/elsewhere.sim"}}).status, 3);
    EXPECT_EQ(reported("VRXSIM"), "/elsewhere.sim");
}

TEST_F(ShellScript, MissingVrxcalIsReported)
{
    fs::remove(dir_ / "vrxcal");
    RunResult r = run();
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.output.find("vrxcal is missing"), std::string::npos) << r.output;
}

TEST(WriteTextFile, ReplacesContentAndSetsMode)
{
    TempDir t;
    const fs::path p = t.path() / "f";
    // Longer than the new text, so a file that was not truncated would keep a tail.
    write_file(p, "old and longer\n");
    std::string problem;
    ASSERT_EQ(write_text_file(p, "new\n", 0755, problem), 0) << problem;
    EXPECT_EQ(read_file(p), "new\n");
    EXPECT_EQ(fs::status(p).permissions(), static_cast<fs::perms>(0755));
    fs::create_directory(t.path() / "dir");
    EXPECT_EQ(write_text_file(t.path() / "dir", "x", 0644, problem), -1);
    EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace vrx::install
