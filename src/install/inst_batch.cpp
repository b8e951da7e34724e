/*
 * Builds the text of the DOS batch file and of its shell counterpart, and writes a text to disk.
 * Both scripts take their settings from one table, so a variable added there is set and cleared in
 * both. The GPIB line goes whole into the batch file, while the shell script uses only the part
 * after its '='. The builders just return text; write_text_file alone touches the disk.
 */
#include "install/inst_batch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrx::install {

namespace {

// The environment ADJ20.BAT sets for the adjustment and clears afterwards.
struct Setting {
    const char* name;
    // Null stands for a value that is put together at run time: value_of then returns vexafiles(),
    // which is "\VRX20.ADJ" for series 20.
    const char* value;
};
constexpr Setting kSettings[] = {
    {"VEXALOG", "OFF"},         {"VEXATEMP", "25"},          {"VEXAFILES", nullptr},
    {"VEXABORDCOLOR", "10"},    {"VEXACHARCOLOR", "11"},     {"VEXAWARNCOLOR", "79"},
    {"VEXAHIGHCOLOR", "112"},   {"TMODE", "M"},
};

std::string vexafiles() { return std::string("\\VRX") + kSeries + ".ADJ"; }

std::string value_of(const Setting& s) { return s.value ? s.value : vexafiles(); }

}  // namespace

std::string gpib_line(Board board, int dma, int irq, int sw)
{
    return std::string("SET GPIB0=") + (board == Board::pcii ? "PC2" : "PC2A") + " " +
           std::to_string(dma) + " " + std::to_string(irq) + " " + std::to_string(sw);
}

std::vector<std::string> batch_lines(const std::string& gpib)
{
    const std::string series = kSeries;
    std::vector<std::string> l = {
        "@ECHO OFF",
        "REM",
        "REM     This file was created by the install procedure at the time the",
        "REM     software was copied from the master source disks to the hard drive.",
        "REM",
        "REM     It is a program to start up the Manual Adjustment Procedure for a",
        "REM     Corvel VRX " + series + " Oscilloscope.",
        "REM",
        "REM     Copyright Corvel. All rights reserved.",
        "REM",
        "REM     This program is to be executed in this directory. To run this program",
        "REM     and do the adjustment, enter this command at an MS-DOS prompt:",
        "REM             ADJ" + series,
        "REM",
        "REM     The following GPIB card configuration was specified when the",
        "REM     adjustment software was installed using the program \"install\".",
        gpib,
        "SET GPIB1=",
        "REM",
        "REM     The following variables are defined specifically for this manual",
        "REM     adjustment process and should not be modified.",
    };
    for (const Setting& s : kSettings) l.push_back(std::string("SET ") + s.name + "=" + value_of(s));
    l.insert(l.end(), {
        "REM",
        "REM     The following line starts the adjustment program.",
        "\\VRX" + series + ".ADJ\\VRXCAL.EXE",
        "REM",
        "REM     The following lines unset the environment variables used in the",
        "REM     adjustment procedure.",
    });
    // SET with nothing after '=' removes a variable in DOS. The two GPIB variables are not in the
    // table and so stay set.
    for (const Setting& s : kSettings) l.push_back(std::string("SET ") + s.name + "=");
    return l;
}

std::string sh_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // Inside single quotes only the quote itself is special. It is written by closing the
        // word, adding an escaped quote and opening it again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string shell_script(const ShellSetup& s)
{
    // "SET GPIB0=PC2 1 5 87" gives "PC2 1 5 87". Without an '=', npos + 1 wraps to 0 and the whole
    // text is taken.
    const std::string gpib0 = s.gpib.substr(s.gpib.find('=') + 1);
    const char letter = (s.drive >= 'a' && s.drive <= 'z') ? static_cast<char>(s.drive - 'a' + 'A')
                                                            : s.drive;
    std::string t;
    t += "#!/bin/sh\n";
    t += "# Starts the Corvel VRX " + std::string(kSeries) + " Manual Adjustment Procedure installed\n";
    t += "# in this directory; written by install with the same settings as ADJ20.BAT.\n";
    t += "# Run it (do not source it): ./adj20.sh\n\n";
    t += "dir=" + sh_quote(s.install_dir.string()) + "\n\n";
    t += "# The GPIB boards, as given at installation.\n";
    t += "GPIB0=" + sh_quote(gpib0) + "; export GPIB0\n";
    t += "GPIB1=; export GPIB1\n\n";
    t += "# Where the DOS drives are: \\ is drive " + std::string(1, letter) + ".\n";
    t += "VRXDRIVES=" + sh_quote(s.drives.string()) + "; export VRXDRIVES\n";
    t += "VRXDRIVE=" + std::string(1, letter) + "; export VRXDRIVE\n\n";
    t += "# Settings of the manual adjustment; they should not be modified.\n";
    for (const Setting& v : kSettings)
        t += std::string(v.name) + "=" + sh_quote(value_of(v)) + "; export " + v.name + "\n";
    t += "\n# A station description installed with the software means the simulated\n";
    t += "# station, unless VRXSIM already says otherwise.\n";
    // Remembers whether the script itself set VRXSIM, so that the end of the script clears only
    // its own value.
    t += "sim_set=\n";
    // The "+set" form tests whether the variable exists, so a VRXSIM that is set but empty also
    // counts as the user's choice.
    t += "if [ -z \"${VRXSIM+set}\" ] && [ -f \"$dir/sim/station.sim\" ]; then\n";
    t += "    VRXSIM=\"$dir/sim/station.sim\"; export VRXSIM; sim_set=1\n";
    t += "fi\n\n";
    t += "# vrxcal takes the interrupt key itself; the script just waits for it.\n";
    // The trap runs an empty command instead of ignoring the signals. Ignored signals would stay
    // ignored in vrxcal, whereas trapped ones return to their earlier handling in the subshell.
    t += "trap : INT QUIT\n";
    t += "if [ -x \"$dir/vrxcal\" ]; then\n";
    // The subshell keeps the change of directory away from the rest of the script, and exec makes
    // its status that of vrxcal.
    t += "    (cd \"$dir\" && exec \"$dir/vrxcal\")\n";
    t += "    status=$?\n";
    t += "else\n";
    t += "    echo \"adj20.sh: $dir/vrxcal is missing or cannot be run\" >&2\n";
    // 127 is the status a shell itself gives for a command it cannot find.
    t += "    status=127\n";
    t += "fi\n\n";
    t += "unset";
    // Clearing comes after the status is saved, because these commands would overwrite $?.
    for (const Setting& v : kSettings) t += std::string(" ") + v.name;
    t += " VRXDRIVES VRXDRIVE\n";
    t += "if [ -n \"$sim_set\" ]; then unset VRXSIM; fi\n";
    t += "exit $status\n";
    return t;
}

int write_text_file(const std::filesystem::path& path, const std::string& text, mode_t mode,
                    std::string& problem)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, instead of
    // writing to the link's target.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    const char* p = text.data();
    size_t left = text.size();
    int rc = 0;
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = -1;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The mode given to open applies only to a new file and is reduced by the umask. fchmod sets
    // it exactly, for a replaced file too.
    if (rc == 0 && fchmod(fd, mode) != 0) rc = -1;
    // errno is turned into text before close, which could change it. A close error is reported
    // only if nothing failed earlier.
    if (rc != 0) problem = std::strerror(errno);
    if (::close(fd) != 0 && rc == 0) {
        problem = std::strerror(errno);
        rc = -1;
    }
    return rc;
}

}  // namespace vrx::install
