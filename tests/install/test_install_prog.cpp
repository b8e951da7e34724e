// The real program, driven through a pipe as a script would drive it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "install_fixture.h"

namespace vrx::install {
namespace {

using namespace test;

const fs::path kFixtures = fs::path(VRX_SOURCE_DIR) / "tests" / "install" / "fixtures";

// Sets up a distribution in disk, which is the working directory of each run, and a drives
// directory with just drive d. The members are public because the case table's plain functions
// reach them through a Program reference.
class Program : public ::testing::Test {
public:
    void SetUp() override
    {
        make_distribution(t_.path() / "disk");
        fs::create_directories(drives() / "d");
        // Open to everybody, so that the unprivileged user can create the target in it.
        fs::permissions(drives() / "d", fs::perms::all);
    }
    fs::path drives() const { return t_.path() / "drives"; }
    fs::path installed() const { return drives() / "d" / "VRX20.ADJ"; }

    RunResult install(const std::string& answers, bool as_nobody = false,
                      std::vector<std::string> args = {})
    {
        std::vector<std::string> argv{install_program().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.argv = argv;
        o.env = {{"VRXDRIVES", drives().string()}};
        o.cwd = t_.path() / "disk";
        o.input = answers;
        o.as_nobody = as_nobody;
        return run_program(o);
    }

    TempDir t_;
};

TEST_F(Program, WritesTheBatchFileLineForLine)
{
    // Answer 1 picks the CTL386, for which no board questions follow.
    RunResult r = install("d\n1\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string text = read_file(installed() / "ADJ20.BAT");
    // Calling back() on an empty string is undefined, so an empty file has to stop the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto want = read_lines(kFixtures / "ADJ20.BAT");
    const auto got = read_lines(installed() / "ADJ20.BAT");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST_F(Program, TakesNoArguments)
{
    // The answers would be good for an installation, so the arguments alone cause the refusal.
    RunResult r = install("d\n1\n", false, {"-m", "755"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("takes no arguments"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(Program, EmptyInputEndsWithStatusOne)
{
    RunResult r = install("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the input has ended"), std::string::npos) << r.output;
}

// Permission problems, run unprivileged: root would read and write anyway.
TEST_F(Program, CopyProblemsEndWithTheirMessageAndStatusOne)
{
    struct Case {
        const char* name;
        fs::path (*prepare)(Program& p);  // returns what to make accessible again
        const char* detail;
    } cases[] = {
        {"read-only target",
         [](Program& p) {
             // Without write permission VRX20.ADJ cannot be created in the drive directory.
             fs::permissions(p.drives() / "d", static_cast<fs::perms>(0555));
             return p.drives() / "d";
         },
         "cannot create"},
        {"unreadable source file",
         [](Program& p) {
             const fs::path f = p.t_.path() / "disk" / "VRX20.ADJ" / "control" / "VRX21.CON";
             fs::permissions(f, fs::perms::none);
             return f;
         },
         "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A target left by the previous case would end the run before any copying.
        fs::remove_all(installed());
        const fs::path undo = c.prepare(*this);
        RunResult r = install(pciia_answers('d'), true);
        // Status 125 means the switch to the other user failed, which says nothing about the
        // copying under test.
        ASSERT_NE(r.status, 125) << "could not run as an unprivileged user";
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.detail), std::string::npos) << r.output;
        // The system's reason has to come directly before the installer's closing message.
        EXPECT_NE(r.output.find("Permission denied\n    ###  Problems copying files  ###\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Installation Complete"), std::string::npos);
        EXPECT_FALSE(fs::exists(installed() / "ADJ20.BAT"));
        // Undone for the next case, which needs a drive directory it can write to.
        fs::permissions(undo, fs::is_directory(undo) ? fs::perms::all : static_cast<fs::perms>(0644));
    }
}

}  // namespace
}  // namespace vrx::install
