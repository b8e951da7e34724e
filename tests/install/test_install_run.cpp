/*
 * Runs complete installations in-process, with the answers in a pipe and the dialogue caught in a
 * string, then checks the text, the GPIB line and the files on the drive. The questions come in a
 * fixed order: drive, computer type, board type, DMA channel, interrupt and switch; choosing the
 * CTL386 skips the last four. A refused answer repeats its question, and running out of answers
 * ends the run with status 1. The fixture keeps the text of the latest run in output_, where count
 * looks for messages, so count has to follow run.
 */
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "install/install.h"
#include "install_fixture.h"

namespace vrx::install {
namespace {

using namespace test;

// One installation, in-process, with the answers piped in.
class Dialogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_distribution(t_.path() / "disk");
        // Drives c and d exist; any other letter names a drive that is not there.
        fs::create_directories(drives() / "c");
        fs::create_directories(drives() / "d");
    }

    fs::path drives() const { return t_.path() / "drives"; }
    fs::path installed(char drive = 'd') const
    {
        return drives() / std::string(1, drive) / "VRX20.ADJ";
    }

    // Writes all answers before the first read, so they must fit in the pipe's buffer, and closes
    // the write end so that too few answers show as the end of input. output_ is replaced on each
    // call.
    int run(const std::string& answers)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        EXPECT_EQ(write(p[1], answers.data(), answers.size()), ssize_t(answers.size()));
        close(p[1]);
        AnswerReader in(p[0]);
        std::ostringstream out;
        const int status = run_install(in, out, {drives(), t_.path() / "disk"});
        close(p[0]);
        output_ = out.str();
        return status;
    }

    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++n;
        return n;
    }

    std::string gpib_of_batch(char drive = 'd') const
    {
        const auto lines = read_lines(installed(drive) / "ADJ20.BAT");
        // The SET GPIB0 line is the seventeenth. A missing or shorter file gives a text that
        // matches no expected line, instead of an index past the end.
        return lines.size() > 16 ? lines[16] : "<no batch file>";
    }

    TempDir t_;
    std::string output_;
};

const std::string kFrame = "  *                                                                    *\n";
const char kLetterRefusal[] =
    "\n\n    ###  Letter must be between 'A' and 'Z'\n\tor between 'a' and 'z' - Try again  ###\n";
const char kComputerRefusal[] =
    "\n\n    ###  Selection must be either CTL386 or PC/CLONE - Try again  ###\n";
const char kBoardRefusal[] = "\n\n    ###  Selection must be either PCII or PCIIA - Try again  ###\n";
// Serves both the DMA channel and the PCIIA switch, so a count of it adds up the refusals of both.
const char k03[] = "\n\n    ###  Answer must be between 0 and 3 - Try again  ###\n";
const char k07[] = "\n\n    ###  Answer must be between 0 and 7 - Try again  ###\n";
const char k0127[] = "\n\n    ###  Answer must be between 0 and 127 - Try again  ###\n";

TEST_F(Dialogue, WholeTranscriptInItsOrder)
{
    // Each question gets one bad answer and then a good one: 1 then d, 9 then 2, x then 2, 4 then
    // 0, 8 then 7, PCIIA then 2. The accepted ones give PC2A 0 7 2.
    ASSERT_EQ(run("1\nd\n9\n2\nx\n2\n4\n0\n8\n7\nPCIIA\n2\n"), 0) << output_;
    const std::string drive = "\n\nHard Drive:\n\n    Enter the hard drive letter to install this software on:  ";
    const std::string computer =
        "\n\nComputer type:\n\n\t1) Corvel CTL386 Instrument Controller\n\t2) IBM-PC or clone\n\n"
        "    Enter menu number of your computer type:  ";
    const std::string board =
        "\n\nGPIB Board type:\n\n\t1) PCII\n\t2) PCIIA\n\n    Enter menu number of your GPIB Board type:  ";
    const std::string dma =
        "\n\nDMA Channel:\n\n    Enter the DMA channel your GPIB card is using (typically 1):  ";
    const std::string irq =
        "\n\nInterrupt:\n\n    Enter the Interrupt your GPIB card is using (typically 0):  ";
    const std::string sw =
        "\n\nSwitch Setting:\n\n    Enter the Switch setting your GPIB card is using (typically 0):  ";
    const std::string want =
        "\n\n" + kFrame + kFrame +
        "  *     Corvel VRX 20 Manual Adjustment Installation Procedure     *\n" + kFrame + kFrame +
        drive + kLetterRefusal + drive +
        computer + kComputerRefusal + computer +
        board + kBoardRefusal + board +
        dma + k03 + dma +
        irq + k07 + irq +
        sw + k03 + sw +
        "\n\n" + kFrame + "  *                     Starting File Copying                          *\n" + kFrame + "\n" +
        kFrame + "  *                     Installation Complete                          *\n" + kFrame + "\n";
    EXPECT_EQ(output_, want);
    EXPECT_EQ(gpib_of_batch(), "SET GPIB0=PC2A 0 7 2");
}

TEST_F(Dialogue, GpibLineFromTheAnswers)
{
    // In the case of mixed non-numbers, 0, 3, 1x and the empty line are refused as computer types
    // before 2; 3 is refused as a board before the 2 with blanks; -1, 4 and 1.0 are refused as DMA
    // channels before 3; 8 and seven as interrupts before 0; switch 1 then ends it with PC2A 3 0
    // 1.
    struct Case {
        const char* name;
        std::string answers;
        std::string gpib;
        std::vector<std::pair<std::string, size_t>> refusals;  // message, times shown
    } cases[] = {
        {"controller asks nothing about the board", "d\n1\n", "SET GPIB0=PC2 1 5 87", {}},
        {"PCIIA", pciia_answers('d'), "SET GPIB0=PC2A 0 7 2", {}},
        {"switch 4 refused for PCIIA", "d\n2\n2\n1\n0\n4\n3\n", "SET GPIB0=PC2A 1 0 3", {{k03, 1}}},
        {"switch 4 accepted for PCII", "d\n2\n1\n1\n0\n4\n", "SET GPIB0=PC2 1 0 4", {{k03, 0}}},
        {"PCII switch range", "d\n2\n1\n3\n5\n128\n-1\n127\n", "SET GPIB0=PC2 3 5 127", {{k0127, 2}}},
        {"non-numbers and out of range each refused", "d\n0\n3\n1x\n\n2\n3\n 2 \n-1\n4\n1.0\n3\n8\nseven\n0\n1\n",
         "SET GPIB0=PC2A 3 0 1",
         {{kComputerRefusal, 4}, {kBoardRefusal, 1}, {k03, 3}, {k07, 2}}},
        {"drive letters outside A-Z and a-z", "1\n@\n[\n`\n{\n\nD\n1\n", "SET GPIB0=PC2 1 5 87",
         {{kLetterRefusal, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An installation left by the previous case would stop this run at the drive letter.
        fs::remove_all(installed());
        ASSERT_EQ(run(c.answers), 0) << output_;
        EXPECT_EQ(gpib_of_batch(), c.gpib);
        for (const auto& [msg, times] : c.refusals) EXPECT_EQ(count(msg), times) << msg;
        if (c.gpib == "SET GPIB0=PC2 1 5 87") {
            EXPECT_EQ(count("GPIB Board type:"), 0u);
        }
    }
}

TEST_F(Dialogue, InstallsTheWholeDistributionWithTheStartFiles)
{
    ASSERT_EQ(run("D\n1\n"), 0) << output_;
    auto copied = snapshot(installed());
    // A return of 1 means the entry was there, so this proves the file exists and takes it out;
    // what is left must equal the source.
    EXPECT_EQ(copied.erase("ADJ20.BAT"), 1u);
    EXPECT_EQ(copied.erase("adj20.sh"), 1u);
    EXPECT_EQ(copied, snapshot(t_.path() / "disk" / "VRX20.ADJ"));
    EXPECT_EQ(access((installed() / "adj20.sh").c_str(), X_OK), 0);
}

TEST_F(Dialogue, SecondRunStopsAtTheExistingDirectoryAndTouchesNothing)
{
    ASSERT_EQ(run("d\n1\n"), 0) << output_;
    // Something the distribution does not have, so a removal or a fresh copy in its place would
    // change the snapshot.
    write_file(installed() / "log" / "VRX21" / "B010101.DLF", "operator data\n");
    const auto before = snapshot(installed());
    for (const std::string answers : {"d\n2\n2\n0\n7\n2\n", "D\n1\n"}) {
        SCOPED_TRACE(answers);
        EXPECT_EQ(run(answers), 1);
        // The message repeats the letter in the case typed, though both name the same directory.
        const std::string dos = answers[0] == 'd' ? "d:\\VRX20.ADJ" : "D:\\VRX20.ADJ";
        EXPECT_NE(output_.find("\n\n         ###  Directory " + dos + " already exists  ###\n"
                               "    ###  Please remove it and then restart this procedure  ###\n\n\n"),
                  std::string::npos)
            << output_;
        EXPECT_EQ(count("Computer type:"), 0u);
        EXPECT_EQ(snapshot(installed()), before);
    }
    // A directory of another case is the same directory to DOS.
    fs::create_directories(drives() / "c" / "vrx20.adj");
    // Drive c has no exact VRX20.ADJ, so the lower-case one must be what stops the run; the
    // message still gives the upper-case name.
    EXPECT_EQ(run("c\n1\n"), 1);
    EXPECT_NE(output_.find("Directory c:\\VRX20.ADJ already exists"), std::string::npos);
}

TEST_F(Dialogue, EndOfInputAtAnyQuestionStops)
{
    const std::string full = "d\n2\n1\n1\n0\n87\n";
    for (size_t lines = 0; lines < 6; ++lines) {
        size_t cut = 0;
        // Moves cut just past the next newline: for lines = 2 it goes 0, 2, 4 and the answers are
        // d and 2.
        for (size_t i = 0; i < lines; ++i) cut = full.find('\n', cut) + 1;
        SCOPED_TRACE(full.substr(0, cut));
        EXPECT_EQ(run(full.substr(0, cut)), 1);
        EXPECT_EQ(count("No answer given: the input has ended - installation stopped"), 1u) << output_;
        EXPECT_FALSE(fs::exists(installed()));
    }
    // Refused answers do not turn the end of input into a loop either.
    EXPECT_EQ(run("d\n2\n9\n9\n"), 1);
    EXPECT_EQ(count(kBoardRefusal), 2u);
}

TEST_F(Dialogue, MissingDriveDirectoryIsReportedAndAskedAgain)
{
    EXPECT_EQ(run("e\nd\n1\n"), 0) << output_;
    EXPECT_NE(output_.find("Drive e: is not there: no directory\n        " + (drives() / "e").string() + "\n"),
              std::string::npos)
        << output_;
    EXPECT_TRUE(fs::exists(installed('d') / "ADJ20.BAT"));
}

TEST_F(Dialogue, ADriveIsOneLetterAndEveryLineFitsEightyColumns)
{
    // "cc" is no drive c; and a drive missing under a long VRXDRIVES path
    // is told in lines a terminal of 80 columns shows whole.
    const fs::path deep = t_.path() / std::string(60, 'x') / "drives";
    fs::create_directories(deep / "d");
    // Takes drive d away from the usual root, so the installation can succeed just through the
    // long path given below.
    fs::rename(drives() / "d", deep / "d" / "unused");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string answers = "cc\nz\nd:\n1\n";
    ASSERT_EQ(write(p[1], answers.data(), answers.size()), ssize_t(answers.size()));
    close(p[1]);
    AnswerReader in(p[0]);
    std::ostringstream out;
    // Called directly because run() passes the usual drives directory.
    EXPECT_EQ(run_install(in, out, {deep, t_.path() / "disk"}), 0) << out.str();
    close(p[0]);
    output_ = out.str();
    EXPECT_EQ(count(kLetterRefusal), 1u) << output_;
    EXPECT_EQ(count("Drive z: is not there"), 1u) << output_;
    EXPECT_TRUE(fs::exists(deep / "d" / "VRX20.ADJ" / "ADJ20.BAT"));
    std::istringstream lines(output_);
    for (std::string line; std::getline(lines, line);) {
        size_t w = 0;
        // A tab goes to the next multiple of 8, so width 3 becomes 8 and width 8 becomes 16.
        for (char c : line) w = c == '\t' ? (w / 8 + 1) * 8 : w + 1;
        EXPECT_LE(w, 80u) << line;
    }
}

TEST_F(Dialogue, CopyProblemsEndWithTheirMessage)
{
    fs::rename(t_.path() / "disk" / "VRX20.ADJ", t_.path() / "disk" / "other");
    EXPECT_EQ(run("d\n1\n"), 1);
    EXPECT_NE(output_.find("Starting File Copying"), std::string::npos);
    EXPECT_NE(output_.find("VRX20.ADJ: No such file or directory\n    ###  Problems copying files  ###\n"),
              std::string::npos)
        << output_;
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(Dialogue, BatchFileThatCannotBeCreatedIsReportedWithItsDosPath)
{
    // This directory is copied with the rest and then stands where the batch file is to be
    // written.
    fs::create_directories(t_.path() / "disk" / "VRX20.ADJ" / "ADJ20.BAT");
    EXPECT_EQ(run("d\n1\n"), 1);
    EXPECT_NE(output_.find("    ###  Could not create calibration batch file\n\n"
                           "    d:\\VRX20.ADJ\\ADJ20.BAT  ###\n\n"),
              std::string::npos)
        << output_;
    EXPECT_EQ(count("Installation Complete"), 0u);
}

TEST_F(Dialogue, BatchFileOfAnotherCaseIsReplaced)
{
    // The copy brings in the lower-case name, and the batch file must be written to that entry: a
    // second one in upper case would be the same name to DOS.
    write_file(t_.path() / "disk" / "VRX20.ADJ" / "adj20.bat", "old\n");
    ASSERT_EQ(run("d\n1\n"), 0) << output_;
    EXPECT_EQ(read_lines(installed() / "adj20.bat").size(), 43u);
    EXPECT_FALSE(fs::exists(installed() / "ADJ20.BAT"));
}

}  // namespace
}  // namespace vrx::install
