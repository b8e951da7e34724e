// The installer as a new user meets it: a distribution laid out by
// make-dist, `install` run from it in a terminal, answers typed at the
// prompts, and the installed tree started with adj20.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "station_fixture.h"
#include "terminal.h"

// Runs the installer in a pseudo-terminal against a throw-away home directory and checks both what
// it says and what it leaves on disk. For each test the fixture lays out a new distribution by
// running make-dist, which inherits the environment of the test process through environ. A test
// then starts install, feeds it answers in the order of its questions, and compares the GPIB0 line
// of ADJ20.BAT or a snapshot of the whole tree with what is expected. An answer is typed only once
// the cursor stands right behind its question, so the question texts must match the installer's
// output to the last blank.
extern char** environ;

namespace vrx::e2e {
namespace {

namespace fs = std::filesystem;

// The leading and trailing blanks count: at_prompt() compares the length of the text with the
// cursor column. kComputerPrompt, for example, is 4 + 40 + 2 characters long, so the cursor must
// stand in column 46.
const char kDrivePrompt[] = "    Enter the hard drive letter to install this software on:  ";
const char kComputerPrompt[] = "    Enter menu number of your computer type:  ";
const char kBoardPrompt[] = "    Enter menu number of your GPIB Board type:  ";
const char kDmaPrompt[] = "    Enter the DMA channel your GPIB card is using (typically 1):  ";
const char kIrqPrompt[] = "    Enter the Interrupt your GPIB card is using (typically 0):  ";
const char kPciiSwitchPrompt[] = "    Enter the Switch setting your GPIB card is using (typically 87):  ";
const char kPciiaSwitchPrompt[] = "    Enter the Switch setting your GPIB card is using (typically 0):  ";

std::string read_file(const fs::path& p) { return vrx::e2e::StationFixture::read(p); }

// std::getline drops the newline and a final newline adds no empty entry, so index 16 is the 17th
// line of the file.
std::vector<std::string> read_lines(const fs::path& p)
{
    std::vector<std::string> lines;
    std::istringstream s(read_file(p));
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

// Maps each path below `top`, written relative to it, to the file's contents. Relative keys let an
// installed tree be compared with the distribution it came from, and the "<dir>" entries make a
// missing empty directory show up too. Times and permissions are not recorded.
std::map<std::string, std::string> snapshot(const fs::path& top)
{
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(top))
        m[fs::relative(e.path(), top).string()] = e.is_directory() ? "<dir>" : read_file(e.path());
    return m;
}

// A new user's machine: a home with one drive C, and a distribution made
// from this build the way it is shipped.
class InstallNewUser : public ::testing::Test {
protected:
    // A fatal failure in here makes gtest pass over the test body, but TearDown() still runs.
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and root_ is
        // taken from it only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "vrx-inst-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // Drives c and d exist and no other letter does; EachRefusedAnswerGetsItsOwnMessage relies
        // on e being absent.
        fs::create_directories(drives() / "c");
        fs::create_directories(drives() / "d");
        const std::string make_dist = (fs::path(VRX_SOURCE_DIR) / "tools" / "make-dist").string();
        const std::string build = (fs::path(VRX_BIN_DIR) / "..").string();
        const std::string out = dist().string();
        // posix_spawn wants an array of char* ended by a null pointer. The array only points into
        // the three strings above, so they have to stay alive until the call.
        std::vector<char*> argv{const_cast<char*>(make_dist.c_str()), const_cast<char*>(build.c_str()),
                                const_cast<char*>(out.c_str()), nullptr};
        pid_t pid;
        // posix_spawn returns an error number instead of setting errno, and looks for no program
        // along PATH, hence the full path in argv[0].
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int st = 0;
        // The distribution is complete only when make-dist has ended, so wait for it before
        // looking at its exit status or its files.
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "make-dist failed";
        ASSERT_TRUE(fs::exists(dist() / "install"));
    }
    void TearDown() override
    {
        // VRX_KEEP_E2E keeps the tree for inspection whatever its value, since only its presence
        // is tested. The error code keeps a failed removal from throwing.
        std::error_code ec;
        if (!std::getenv("VRX_KEEP_E2E")) fs::remove_all(root_, ec);
    }

    fs::path home() const { return root_ / "home"; }
    // Where install finds the drives when the user has not set VRXDRIVES.
    fs::path drives() const { return home() / ".vrxcal" / "drives"; }
    fs::path dist() const { return root_ / "dist"; }
    // Takes the lower-case letter, as the drive directories are named; an answer of "C" is looked
    // up here as 'c' too.
    fs::path installed(char d) const { return drives() / std::string(1, d) / "VRX20.ADJ"; }

    // HOME has to be home(), because drives() is derived from it and the tests look for the
    // installed tree there.
    Options install_options() const
    {
        return Options{.argv = {(dist() / "install").string()},
                       .env = {{"HOME", home().string()}, {"VRXDRIVES", ""}},
                       .cwd = dist().string()};
    }

    // Top of everything a test creates; empty until SetUp() has made the directory.
    fs::path root_;
};

// Waits until `prompt` is the question now asked (the cursor just after it,
// nothing typed yet), then types the answer.
bool at_prompt(Terminal& t, std::string_view prompt)
{
    // Earlier questions stay on the screen, so finding the text somewhere is not enough. The short
    // wait_for only paces the loop; the cursor's row and column decide, and after 15 seconds the
    // answer is false.
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        t.wait_for(prompt, 50ms);
        if (t.row(t.cursor_row()).rfind(prompt, 0) == 0 &&
            t.cursor_col() == static_cast<int>(prompt.size()))
            return true;
    }
    return false;
}

// The assertion leaves only this function: after a failure the calling test carries on with its
// next statement.
void answer(Terminal& t, std::string_view prompt, std::string_view text)
{
    ASSERT_TRUE(at_prompt(t, prompt)) << "no prompt \"" << prompt << "\" on\n" << t.screen();
    t.type(text);
    t.key(Key::Enter);
}

// The rows just above the cursor (the answer just refused and its message).
std::string above_cursor(Terminal& t, int rows)
{
    // Includes the cursor's own row and stops at the top of the screen: with rows = 5, a cursor in
    // row 12 gives rows 7 to 12, and one in row 3 gives rows 0 to 3.
    std::string s;
    for (int r = std::max(0, t.cursor_row() - rows); r <= t.cursor_row(); ++r) s += t.row(r) + "\n";
    return s;
}

TEST_F(InstallNewUser, InstrumentControllerGetsTheFixedGpibLineWithoutBoardQuestions)
{
    Terminal t(install_options());
    ASSERT_TRUE(t.wait_for("Corvel VRX 20 Manual Adjustment Installation Procedure"));
    answer(t, kDrivePrompt, "c");
    answer(t, kComputerPrompt, "1");
    ASSERT_TRUE(t.wait_for("Installation Complete")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.screen().find("GPIB Board type"), std::string::npos);
    EXPECT_NE(t.screen().find("Starting File Copying"), std::string::npos);

    const auto lines = read_lines(installed('c') / "ADJ20.BAT");
    // Fatal, because lines[16] below is not range-checked.
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(lines[16], "SET GPIB0=PC2 1 5 87");
    // What was shipped arrived whole, beside the two start files.
    auto copied = snapshot(installed('c'));
    // Each erase returns 1 if the file was there, so the sum of 2 proves both start files exist,
    // and what remains must equal the shipped tree exactly.
    EXPECT_EQ(copied.erase("ADJ20.BAT") + copied.erase("adj20.sh"), 2u);
    EXPECT_EQ(copied, snapshot(dist() / "VRX20.ADJ"));
}

TEST_F(InstallNewUser, LowerCaseDriveAndASecondRunThatTouchesNothing)
{
    {
        Terminal t(install_options());
        answer(t, kDrivePrompt, "d");
        answer(t, kComputerPrompt, "2");
        answer(t, kBoardPrompt, "2");
        answer(t, kDmaPrompt, "0");
        answer(t, kIrqPrompt, "7");
        answer(t, kPciiaSwitchPrompt, "2");
        ASSERT_TRUE(t.wait_for("Installation Complete")) << t.screen();
        ASSERT_EQ(t.wait_exit(), 0);
    }
    EXPECT_EQ(read_lines(installed('d') / "ADJ20.BAT").at(16), "SET GPIB0=PC2A 0 7 2");
    // A file the distribution does not have would vanish if the second run replaced the tree. The
    // temporary stream closes at the end of this statement, so the snapshot sees its contents.
    std::ofstream(installed('d') / "operator.txt") << "kept\n";
    const auto before = snapshot(installed('d'));

    Terminal t(install_options());
    answer(t, kDrivePrompt, "d");
    ASSERT_TRUE(t.wait_for("###  Directory d:\\VRX20.ADJ already exists  ###")) << t.screen();
    EXPECT_TRUE(t.wait_for("###  Please remove it and then restart this procedure  ###"));
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_EQ(t.screen().find("Computer type"), std::string::npos);
    EXPECT_EQ(snapshot(installed('d')), before);
}

TEST_F(InstallNewUser, SwitchFourDependsOnTheBoard)
{
    struct Case {
        const char* board;
        const char* prompt;
        bool refused;
        const char* gpib;
    } cases[] = {
        {"2", kPciiaSwitchPrompt, true, "SET GPIB0=PC2A 1 0 3"},
        {"1", kPciiSwitchPrompt, false, "SET GPIB0=PC2 1 0 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        std::error_code ec;
        // The previous case's installation has to go first, or install would stop at the drive
        // question because the directory already exists.
        fs::remove_all(installed('c'), ec);
        Terminal t(install_options());
        answer(t, kDrivePrompt, "c");
        answer(t, kComputerPrompt, "2");
        answer(t, kBoardPrompt, c.board);
        answer(t, kDmaPrompt, "1");
        answer(t, kIrqPrompt, "0");
        answer(t, c.prompt, "4");
        // Board 2 takes switch settings 0 to 3 only, so 4 is asked again and 3 ends up in the
        // line; board 1 takes 4 at once.
        if (c.refused) {
            ASSERT_TRUE(at_prompt(t, c.prompt)) << t.screen();
            EXPECT_NE(above_cursor(t, 5).find("###  Answer must be between 0 and 3 - Try again  ###"),
                      std::string::npos)
                << t.screen();
            answer(t, c.prompt, "3");
        }
        ASSERT_TRUE(t.wait_for("Installation Complete")) << t.screen();
        EXPECT_EQ(t.wait_exit(), 0);
        EXPECT_EQ(read_lines(installed('c') / "ADJ20.BAT").at(16), c.gpib);
    }
}

TEST_F(InstallNewUser, EachRefusedAnswerGetsItsOwnMessage)
{
    // The steps form one run of the installer: a refused answer must be followed by a step with
    // the same prompt, an accepted one by the next question. Several refused values lie just past
    // a limit, such as 4 for 0 to 3, 8 for 0 to 7 and 128 for 0 to 127. The accepted answers 1, 3,
    // 5 and 87 give "PC2 3 5 87".
    struct Step {
        const char* prompt;
        const char* typed;
        const char* message;  // nullptr: accepted
    } steps[] = {
        {kDrivePrompt, "1", "###  Letter must be between 'A' and 'Z'"},
        {kDrivePrompt, "{", "or between 'a' and 'z' - Try again  ###"},
        {kDrivePrompt, "cc", "###  Letter must be between 'A' and 'Z'"},  // one letter only
        {kDrivePrompt, "e", "###  Drive e: is not there: no directory"},
        {kDrivePrompt, "C", nullptr},
        {kComputerPrompt, "3", "###  Selection must be either CTL386 or PC/CLONE - Try again  ###"},
        {kComputerPrompt, "pc", "###  Selection must be either CTL386 or PC/CLONE - Try again  ###"},
        {kComputerPrompt, "2", nullptr},
        {kBoardPrompt, "0", "###  Selection must be either PCII or PCIIA - Try again  ###"},
        {kBoardPrompt, "1", nullptr},
        {kDmaPrompt, "4", "###  Answer must be between 0 and 3 - Try again  ###"},
        {kDmaPrompt, "one", "###  Answer must be between 0 and 3 - Try again  ###"},
        {kDmaPrompt, "3", nullptr},
        {kIrqPrompt, "8", "###  Answer must be between 0 and 7 - Try again  ###"},
        {kIrqPrompt, "-1", "###  Answer must be between 0 and 7 - Try again  ###"},
        {kIrqPrompt, "5", nullptr},
        {kPciiSwitchPrompt, "128", "###  Answer must be between 0 and 127 - Try again  ###"},
        {kPciiSwitchPrompt, "8 7", "###  Answer must be between 0 and 127 - Try again  ###"},
        {kPciiSwitchPrompt, "87", nullptr},
    };
    Terminal t(install_options());
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.prompt) + s.typed);
        answer(t, s.prompt, s.typed);
        if (!s.message) continue;
        ASSERT_TRUE(at_prompt(t, s.prompt)) << t.screen();
        EXPECT_NE(above_cursor(t, 8).find(s.message), std::string::npos) << t.screen();
    }
    ASSERT_TRUE(t.wait_for("Installation Complete")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(read_lines(installed('c') / "ADJ20.BAT").at(16), "SET GPIB0=PC2 3 5 87");
}

TEST_F(InstallNewUser, EndOfInputEndsTheInstallation)
{
    {
        Terminal t(install_options());
        answer(t, kDrivePrompt, "c");
        answer(t, kComputerPrompt, "2");
        // Ctrl-D means end of input only on an empty line, so the question must be waiting with
        // nothing typed.
        ASSERT_TRUE(at_prompt(t, kBoardPrompt));
        t.send("\x04");  // Ctrl-D: end of input
        EXPECT_TRUE(t.wait_for("the input has ended - installation stopped")) << t.screen();
        EXPECT_EQ(t.wait_exit(), 1);
    }
    {
        Terminal t(install_options());
        ASSERT_TRUE(at_prompt(t, kDrivePrompt));
        t.close_input();  // the terminal goes away
        EXPECT_EQ(t.wait_exit(), 1);
    }
    // Holds for both runs: the first had already been given drive c, yet stopping at the board
    // question must leave no directory behind.
    EXPECT_FALSE(fs::exists(installed('c')));
}

TEST_F(InstallNewUser, InstalledStationStartsWithAdj20)
{
    if (!fs::exists(dist() / "VRX20.ADJ" / "vrxcal")) GTEST_SKIP() << "vrxcal is not built";
    {
        Terminal t(install_options());
        answer(t, kDrivePrompt, "c");
        answer(t, kComputerPrompt, "1");
        ASSERT_TRUE(t.wait_for("Installation Complete")) << t.screen();
        ASSERT_EQ(t.wait_exit(), 0);
    }
    // Started from the home directory, not from the installed one, so the script cannot count on
    // the current directory being its own.
    Terminal t(Options{.argv = {(installed('c') / "adj20.sh").string()},
                       .env = {{"HOME", home().string()}, {"OPER", "NEW USER"}},
                       .cwd = home().string()});
    EXPECT_TRUE(t.wait_for("USER NAME: ", 30s)) << t.screen();
    // The header alone is not enough; the program must still be up after drawing it.
    EXPECT_TRUE(t.running()) << t.screen();
}

}  // namespace
}  // namespace vrx::e2e
