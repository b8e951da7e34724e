/*
 * Runs the installation dialogue and then writes the chosen drive. run_install puts its questions
 * first and touches the disk after the last answer, so input that ends early leaves the drive as
 * it was. Next come the tree copy and then the two start-up files, which go into the copied
 * directory. The question helpers return a value no valid answer can have (-1 or 0) when input
 * ends, and run_install turns that into status 1.
 */
#include "install/install.h"

#include <ostream>
#include <string>
#include <sys/stat.h>

#include "install/inst_batch.h"
#include "install/inst_copy.h"
#include "install/inst_drive.h"

namespace vrx::install {
namespace fs = std::filesystem;

namespace {

const std::string kFrame = "  *" + std::string(68, ' ') + "*";

// The bounds are inclusive. They have the type parse_decimal returns, so a saturated answer can be
// compared with them directly.
struct Question {
    const char* header;
    const char* prompt;
    const char* refusal;
    long long lo, hi;
};

constexpr Question kComputer{
    "\n\nComputer type:\n\n\t1) Corvel CTL386 Instrument Controller\n\t2) IBM-PC or clone\n\n",
    "    Enter menu number of your computer type:  ",
    "\n\n    ###  Selection must be either CTL386 or PC/CLONE - Try again  ###\n", 1, 2};
constexpr Question kBoard{
    "\n\nGPIB Board type:\n\n\t1) PCII\n\t2) PCIIA\n\n",
    "    Enter menu number of your GPIB Board type:  ",
    "\n\n    ###  Selection must be either PCII or PCIIA - Try again  ###\n", 1, 2};
// The typical value is just prompt text, not a default: an empty answer parses to nothing and is
// refused. The same holds for the questions below.
constexpr Question kDma{
    "\n\nDMA Channel:\n\n",
    "    Enter the DMA channel your GPIB card is using (typically 1):  ",
    "\n\n    ###  Answer must be between 0 and 3 - Try again  ###\n", 0, 3};
constexpr Question kInterrupt{
    "\n\nInterrupt:\n\n",
    "    Enter the Interrupt your GPIB card is using (typically 0):  ",
    "\n\n    ###  Answer must be between 0 and 7 - Try again  ###\n", 0, 7};
constexpr Question kSwitchPcii{
    "\n\nSwitch Setting:\n\n",
    "    Enter the Switch setting your GPIB card is using (typically 87):  ",
    "\n\n    ###  Answer must be between 0 and 127 - Try again  ###\n", 0, 127};
constexpr Question kSwitchPciia{
    "\n\nSwitch Setting:\n\n",
    "    Enter the Switch setting your GPIB card is using (typically 0):  ",
    "\n\n    ###  Answer must be between 0 and 3 - Try again  ###\n", 0, 3};

constexpr const char* kInputEnded =
    "\n\n    ###  No answer given: the input has ended - installation stopped  ###\n";

// Shows `header` and `prompt` (type-ahead dropped first) and reads the answer;
// false when the input has ended, after saying so.
bool ask(AnswerReader& in, std::ostream& out, const char* header, const char* prompt,
         std::string& answer)
{
    in.discard_pending();
    // The flush is needed because AnswerReader reads the descriptor directly, which does not push
    // out pending stream output.
    out << header << prompt << std::flush;
    if (in.read_line(answer)) return true;
    out << kInputEnded << std::flush;
    return false;
}

// The number asked by `q`, asked again until it is in range; -1 at end of input.
int ask_number(AnswerReader& in, std::ostream& out, const Question& q)
{
    std::string answer;
    for (;;) {
        if (!ask(in, out, q.header, q.prompt, answer)) return -1;
        // For the interrupt question "7" is accepted, while "8", "abc" and an empty line are
        // refused. A number too long for the type arrives as LLONG_MAX and fails the upper bound.
        // The cast loses nothing, since the bounds fit an int, and as no lower bound is negative,
        // -1 stays free to mean end of input.
        if (auto v = parse_decimal(answer); v && *v >= q.lo && *v <= q.hi)
            return static_cast<int>(*v);
        out << q.refusal;
    }
}

// The drive letter, asked again until it names a drive that is there; 0 at
// end of input.
char ask_drive(AnswerReader& in, std::ostream& out, const fs::path& drives)
{
    std::string answer;
    for (;;) {
        if (!ask(in, out, "\n\nHard Drive:\n\n",
                 "    Enter the hard drive letter to install this software on:  ", answer))
            return 0;
        const char c = drive_of_answer(answer);
        if (c == 0) {
            out << "\n\n    ###  Letter must be between 'A' and 'Z'\n"
                << "\tor between 'a' and 'z' - Try again  ###\n";
            continue;
        }
        const fs::path dir = drive_dir(drives, c);
        std::error_code ec;
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // no directory, and the question is asked again.
        if (!fs::is_directory(dir, ec)) {
            out << "\n\n    ###  Drive " << c << ": is not there: no directory\n"
                << within_columns("        " + dir.string(), "        ") << "\n"
                << "    Create it, or set VRXDRIVES to the directory that holds the drives\n"
                << "    - Try again  ###\n";
            continue;
        }
        // The letter keeps the case the operator typed, for use in messages; drive_dir lowers it
        // whenever a path is built.
        return c;
    }
}

void banner(std::ostream& out, const char* line)
{
    out << kFrame << "\n" << line << "\n" << kFrame << "\n\n";
}

bool entry_exists(const fs::path& p)
{
    // lstat also sees a dangling symbolic link, so such a link counts as an existing entry.
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

}  // namespace

int run_install(AnswerReader& in, std::ostream& out, const Settings& settings)
{
    const std::string dir_name = kInstallDir;
    out << "\n\n" << kFrame << "\n" << kFrame << "\n"
        << "  *     Corvel VRX " << kSeries << " Manual Adjustment Installation Procedure     *\n"
        << kFrame << "\n" << kFrame << "\n";

    const char drive = ask_drive(in, out, settings.drives);
    if (drive == 0) return 1;
    const fs::path drive_root = drive_dir(settings.drives, drive);
    // The name is matched without regard to case, as DOS would, so a directory spelled in other
    // case also stops the installation. Checking here spares the operator the remaining questions.
    if (entry_exists(resolve_name(drive_root, dir_name))) {
        out << "\n\n         ###  Directory " << dos_path(drive, dir_name) << " already exists  ###\n"
            << "    ###  Please remove it and then" << " " << "restart this procedure  ###" << "\n\n\n"
            << std::flush;
        return 1;
    }

    const int computer = ask_number(in, out, kComputer);
    if (computer < 0) return 1;
    // This line stands when the answer is 1, the CTL386; a PC replaces it with one built from the
    // four board answers.
    std::string gpib = kCtl386Gpib;
    if (computer == 2) {
        const int board = ask_number(in, out, kBoard);
        if (board < 0) return 1;
        const int dma = ask_number(in, out, kDma);
        if (dma < 0) return 1;
        const int irq = ask_number(in, out, kInterrupt);
        if (irq < 0) return 1;
        // The board decides the accepted range: 87 is valid for a PCII, but a PCIIA takes 0 to 3.
        const int sw = ask_number(in, out, board == 1 ? kSwitchPcii : kSwitchPciia);
        if (sw < 0) return 1;
        gpib = gpib_line(board == 1 ? Board::pcii : Board::pciia, dma, irq, sw);
    }

    out << "\n\n";
    banner(out, "  *                     Starting File Copying                          *");
    out << std::flush;
    // No case matching is needed here, because the check above found no entry under any spelling.
    const fs::path target = drive_root / dir_name;
    std::string problem;
    // An empty source makes resolve_name search the current directory. After a failure the part
    // already copied stays, so a new run stops at the "already exists" check until that directory
    // is removed.
    if (copy_tree(resolve_name(settings.source, dir_name), target, problem) != 0) {
        out << within_columns("    " + problem, "        ") << "\n"
            << "    ###  Problems copying files  ###\n" << std::flush;
        return 1;
    }

    std::string text;
    for (const std::string& l : batch_lines(gpib)) text += l + "\n";
    // The copied tree may already hold this file in another case. resolve_name then picks that
    // entry, so no second file differing just in case appears beside it.
    const fs::path bat = resolve_name(target, kBatchFile);
    if (write_text_file(bat, text, 0644, problem) != 0) {
        out << "    ###  Could not create calibration batch file\n\n"
            << "    " << dos_path(drive, dir_name + "\\" + kBatchFile) << "  ###\n\n"
            << within_columns("    " + bat.string() + ": " + problem, "        ") << "\n\n" << std::flush;
        return 1;
    }
    const fs::path sh = target / kShellFile;
    // The target is made absolute and normalized, so the path given to the script does not depend
    // on the directory the installer was started from.
    const ShellSetup setup{fs::absolute(target).lexically_normal(), settings.drives, drive, gpib};
    if (write_text_file(sh, shell_script(setup), 0755, problem) != 0) {
        out << "    ###  Could not create start-up script\n\n"
            << "    " << dos_path(drive, dir_name + "\\" + kShellFile) << "  ###\n\n"
            << within_columns("    " + sh.string() + ": " + problem, "        ") << "\n\n" << std::flush;
        return 1;
    }

    banner(out, "  *                     Installation Complete                          *");
    out << std::flush;
    return 0;
}

}  // namespace vrx::install
