/*
 * Lets a station test listed steps only now and then, and takes a test off the shared list once it
 * fails. var_rate_load starts a test: it clears the flags in step_state(), stores the list
 * directory there and looks the test up. var_rate_update reads that stored directory, so it
 * depends on an earlier load. It takes the lock, copies the list to a temporary file with
 * removeTest writing the blocks, and renames the copy into place before unlocking. var_rate_sample
 * is a separate draw that touches only the sampler.
 */
#include "steps/varrate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "steps/beginend.h"
#include "steps/chkspec.h"
#include "steps/shipdoc.h"
#include "steps/varfile.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// A held lock is tried eleven times with ten waits of 500 ms between, so var_rate_update gives up
// after about five seconds.
constexpr int LOCK_WAITS = 10;
constexpr int LOCK_WAIT_MS = 500;
constexpr std::size_t LOAD_LINE_MAX = 80;
constexpr const char* OPEN_ERROR = "Var Rate file open error";

// Returns a reference, so the fallback is a static empty string that outlives the call. It serves
// when there is no sequence or the index is outside 0 to num_tests() - 1.
const std::string& test_name()
{
    static const std::string none;
    const SequenceRecord* seq = sequence_record();
    const int i = run().current_test_index;
    return seq && i >= 0 && i < seq->num_tests() ? seq->tests[static_cast<std::size_t>(i)].name : none;
}

std::string spec_type()
{
    const SequenceRecord* seq = sequence_record();
    return seq ? seq->label : std::string();
}

// Another station is a real process: it does not wait on this station's
// clock, which may be a virtual one. The wait still holds breaks for the
// poll point after it.
void real_wait_ms(int ms)
{
    // 1500 ms becomes 1 s and 500,000,000 ns. nanosleep writes the time left back into t, so an
    // interrupted wait goes on with the rest instead of starting over.
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Device and inode together identify a file. The answer is also false when the path no longer
// exists.
bool same_file(int fd, const std::string& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// "/a/b.var" gives "/a", "/b.var" gives "/", and a bare "b.var" gives ".".
std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is a change to the directory, so the directory needs its own fsync to reach the disk.
// This is best effort: a failure is not reported.
void sync_directory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Warns once per test: lock_warned stays set until var_rate_load clears it.
void warn_lock(const char* why)
{
    StepsState& s = step_state();
    if (s.lock_warned)
        return;
    s.lock_warned = 1;
    show_warning({"VARIABLE TEST RATE ERROR.", why, " ", "Continue Testing but do a LINE INCIDENT REPORT",
                  "and notify Mfg Eng."});
}

// Takes a line of any length, so the copy loses nothing. A last line without a newline still
// counts as a line; false comes only when nothing was left to read.
bool read_line(std::FILE* f, std::string* line)
{
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            return true;
        *line += static_cast<char>(c);
    }
    return !line->empty();
}

// Copies the list into `out`, a "Test Removed" block in place of every line
// of the test. -1 on a read or write failure; *removed counts the blocks.
int copy_without_test(std::FILE* in, std::FILE* out, const std::string& test, int* removed)
{
    *removed = 0;
    std::string line;
    while (read_line(in, &line)) {
        if (var_line_lists(line, test)) {
            if (removeTest(out) == -1)
                return -1;
            ++*removed;
        } else if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fputc('\n', out) == EOF) {
            return record_error("%s", OPEN_ERROR);
        }
    }
    // read_line ends the same way at end of file and on a read error. Without this check a list
    // cut short by an error would be renamed over the whole one.
    if (std::ferror(in))
        return record_error("Var Rate file read error");
    return 0;
}

}  // namespace

bool var_rate_files(const std::string& dir, const std::string& dut_type, const std::string& spec,
                    VarRateFiles* out)
{
    if (check_path_name(dut_type, "DUT TYPE") != 0 || check_path_name(spec, "SPEC TYPE") != 0)
        return false;
    // The directory is lowered too: "/Net", "AB1" and "X2" give the base "/net/ab1/x2", to which
    // the two endings are added.
    const std::string base = lower_case(dir + "/" + dut_type + "/" + spec);
    out->list = host_path(base + ".var");
    out->lock = host_path(base + ".loc");
    return true;
}

int var_rate_load()
{
    StepsState& s = step_state();
    s.var_rate_active = s.var_rate_enabled = s.lock_warned = 0;
    const char* rate = std::getenv("VAR_RATE");
    if (rate) {
        if (const char* files = std::getenv("VAR_FILES")) {
            s.var_files = files;
            if (run().test_mode == MODE_FULL_SEQUENCE && is_production_serial())
                s.var_rate_enabled = 1;
        }
    }
    // rate cannot be null here, because var_rate_enabled is set only inside the test of rate.
    // Without "TRUE" in capitals the list is not read, yet var_rate_enabled stays set.
    if (!s.var_rate_enabled || !std::strstr(rate, "TRUE"))
        return 0;
    VarRateFiles files;
    if (!var_rate_files(s.var_files, run().dut.name, spec_type(), &files))
        return -1;
    CriticalSection cs;
    std::FILE* f = std::fopen(files.list.c_str(), "r");
    if (!f)
        return 0;
    std::string line;
    while (read_text_line(f, &line, LOAD_LINE_MAX)) {
        if (var_line_lists(line, test_name())) {
            s.var_rate_active = 1;
            break;
        }
    }
    if (std::fclose(f) != 0)
        return record_error("Var Rate file close error");
    return 0;
}

bool var_rate_sample(int step_rate)
{
    StepsState& s = step_state();
    const long t = static_cast<long>(station_clock().time_of_day());
    if (!s.sampler_seeded) {
        // Seeded once, at the first draw; the | 1u keeps the seed from being zero.
        s.sampler.seed(static_cast<std::minstd_rand::result_type>(t) | 1u);
        s.sampler_seeded = true;
    }
    // Gives 0 to 9 even for a negative time: -3 becomes 7.
    const long tm = ((t % 10) + 10) % 10;
    // The draw lies between tm and 10000. With tm = 3 the remainder is 0 to 9997, so x is 3 to
    // 10000; at a rate of 4, x = 5000 runs the step and 5001 skips it.
    const long x = tm + static_cast<long>(s.sampler() % static_cast<unsigned long>(10001 - tm));
    // A rate of 1 or less runs every step, and testing it first keeps a zero rate out of the
    // division.
    return step_rate <= 1 || x % step_rate == 0;
}

int var_lock(const std::string& path, int waits, int wait_ms, int* fd_out)
{
    *fd_out = -1;
    for (int look = 0;; ++look) {
        // The file is opened anew on each look, because the one seen before may have been deleted
        // since.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        // Zero start and zero length make the lock cover the whole file.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &fl) == 0) {
            // The holder before us deletes the file as it lets go; a lock on
            // the file it deleted is no lock on the one in the directory.
            if (same_file(fd, path)) {
                *fd_out = fd;
                // The descriptor must stay open while the lock is needed, since closing it drops
                // the lock; var_unlock takes it over.
                return 0;
            }
            ::close(fd);
            // A deleted file is retried at once, without a wait, so it gets a larger limit: with
            // waits = 10 the 41st look is the last.
            if (look >= waits * 4)
                return 1;
            continue;
        }
        // Saved first, because close may change errno. EACCES and EAGAIN both mean that the lock
        // is held elsewhere.
        const int err = errno;
        ::close(fd);
        if (err != EACCES && err != EAGAIN)
            return -1;
        if (look >= waits)
            return 1;
        real_wait_ms(wait_ms);
    }
}

// Deletes the file while the lock is still held. Closing first would let another station lock the
// file and then have it deleted under it.
void var_unlock(const std::string& path, int fd)
{
    if (fd < 0)
        return;
    (void)::unlink(path.c_str());
    ::close(fd);
}

int var_rate_update()
{
    StepsState& s = step_state();
    // Cleared before anything can fail, so the flag is off on every return.
    s.var_rate_active = 0;
    VarRateFiles files;
    if (!var_rate_files(s.var_files, run().dut.name, spec_type(), &files))
        return -1;
    CriticalSection cs;
    int lock = -1;
    const int got = var_lock(files.lock, LOCK_WAITS, LOCK_WAIT_MS, &lock);
    if (got != 0) {
        warn_lock(got == 1 ? "LOCK FILE is held by another station." : "LOCK FILE cannot be created.");
        // A missed lock is a warning, not an error: the list stays as it was and testing goes on.
        return 0;
    }
    std::FILE* in = std::fopen(files.list.c_str(), "r");
    if (!in) {
        var_unlock(files.lock, lock);
        return 0;
    }
    std::string temp = files.list + ".XXXXXX";
    const int tfd = ::mkstemp(temp.data());
    std::FILE* out = tfd >= 0 ? ::fdopen(tfd, "w") : nullptr;
    if (!out) {
        // When fdopen fails no stream owns the descriptor, so it is closed and its file deleted by
        // hand.
        if (tfd >= 0) {
            ::close(tfd);
            (void)::unlink(temp.c_str());
        }
        std::fclose(in);
        var_unlock(files.lock, lock);
        return record_error("%s", OPEN_ERROR);
    }
    // mkstemp makes a file only its owner can use. Copying the list's mode keeps the new list as
    // accessible to others as the old one.
    struct stat st {};
    if (::fstat(::fileno(in), &st) == 0)
        (void)::fchmod(tfd, st.st_mode & 07777);
    int removed = 0;
    int rc = copy_without_test(in, out, test_name(), &removed);
    std::fclose(in);
    // fflush hands the buffered text to the system before fsync puts it on disk; both must succeed
    // before the rename.
    if (rc == 0 && (std::fflush(out) != 0 || ::fsync(tfd) != 0))
        rc = record_error("%s", OPEN_ERROR);
    if (std::fclose(out) != 0 && rc == 0)
        rc = record_error("%s", OPEN_ERROR);
    // The list is replaced whole or not at all, and only when it changed.
    if (rc == 0 && removed > 0) {
        // After a successful rename the temporary name is gone, so the unlink below finds nothing
        // and its result is ignored.
        if (::rename(temp.c_str(), files.list.c_str()) != 0)
            rc = record_error("%s", OPEN_ERROR);
        else
            sync_directory(directory_of(files.list));
    }
    (void)::unlink(temp.c_str());
    var_unlock(files.lock, lock);
    return rc;
}

int removeTest(std::FILE* file)
{
    const StepRecord& step = current_step();
    if (!step.spec)
        return record_error("TESTERROR-> removeTest(): CMP_DEF NOT DEFINED");
    const StepSpec& spec = *step.spec;
    const int p = step.precision;
    const double low = spec.absolute[0], high = spec.absolute[1];
    char meas[64];
    std::snprintf(meas, sizeof meas, "%.*lf", std::min(p, 30), step.value);
    // Keeps at most 23 characters of the value; a shorter text ends at its own terminator.
    meas[23] = '\0';
    // One line each: what comes from the control file keeps to its line.
    auto one_line = [](const char* text) {
        std::string out = text ? text : "";
        // A line break in these texts would add a line to the block, so control characters become
        // blanks.
        for (char& c : out) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        }
        return out;
    };
    const std::string unit_text = one_line(spec.unit);
    const std::string step_text = one_line(step.text);
    const char* unit = unit_text.c_str();
    char limits[256];
    // Cases 1 to 3 print the measured value, 4 to 7 print FAIL in its place. Case 3 with p = 2,
    // low 4.75, value 4.6 and unit V gives "*   Low: 4.75  Meas: 4.60  Units: V".
    switch (step.CMP_DEF) {
    case 1: std::snprintf(limits, sizeof limits, "*   Low: %.*lf  Meas: %s  High: %.*lf  Units: %s", p, low, meas, p, high, unit); break;
    case 2: std::snprintf(limits, sizeof limits, "*   Meas: %s  High: %.*lf  Units: %s", meas, p, high, unit); break;
    case 3: std::snprintf(limits, sizeof limits, "*   Low: %.*lf  Meas: %s  Units: %s", p, low, meas, unit); break;
    case 4: std::snprintf(limits, sizeof limits, "*   Meas: FAIL  High: %.*lf  Units: %s", p, high, unit); break;
    case 5: std::snprintf(limits, sizeof limits, "*   Low: %.*lf  Meas: FAIL  Units: %s", p, low, unit); break;
    case 6: std::snprintf(limits, sizeof limits, "*   Meas: FAIL"); break;
    case 7: std::snprintf(limits, sizeof limits, "*   Low: %.*lf  Meas: FAIL  High: %.*lf  Units: %s", p, low, p, high, unit); break;
    default: return record_error("TESTERROR-> removeTest(): CMP_DEF NOT DEFINED");
    }
    const int n = std::fprintf(file,
                               "****** Test Removed\n*   -> %s  %s\n*   Step = %d - %s\n%s\n"
                               "*   Test System: %s\n*   Type / Ser. No.: %s / %s\n******\n",
                               test_name().c_str(), Get_dt(), spec.number, step_text.c_str(),
                               limits, ctl().station.c_str(), run().dut.name.c_str(),
                               run().dut_serial.c_str());
    return n < 0 ? record_error("%s", OPEN_ERROR) : 0;
}

}  // namespace vrx
