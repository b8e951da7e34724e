// A station killed at any moment: a child process writes a long sequence and
// is killed with SIGKILL at a random point, many times. Every file left
// behind must be the beginning of the whole run's file and end where one of
// the writer's records ends, reading back without a fault and without a cut
// line. One thing no writer can prevent: the kernel stops a write(2) that a
// SIGKILL interrupts between two pages of the file, so a record that crosses
// a page boundary may be cut there; such a file must still read back (its
// cut last line ignored). The kill times come from a seed that changes from
// run to run; a failure prints it, and VRX_CRASH_SEED=<seed> repeats it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "datalog/dlf_reader.h"
#include "log_fixture.h"

namespace vrx::test {
namespace {

constexpr int TESTS = 20;
constexpr int STEPS = 60;

// Writes the sequence. With `sizes_fd` open, the file's size after every
// writer call goes there: each call leaves the file at the end of a record.
[[noreturn]] void write_long_sequence(const std::filesystem::path& file, int sizes_fd)
{
    auto done = [&](int rc) {
        if (sizes_fd >= 0) {
            std::error_code ec;
            const std::uint64_t size = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
            (void)!::write(sizes_fd, &size, sizeof size);
        }
        return rc;
    };
    int rc = done(logsh());
    for (int t = 0; t < TESTS && rc == 0; ++t) {
        rc |= done(logth(("test_" + std::to_string(t)).c_str()));
        rc |= done(data_header("$Revision: 1.7 $"));
        rc |= done(log_test_label("TLABEL", "a test header"));
        for (int s = 1; s <= STEPS && rc == 0; ++s) {
            if (s % 20 == 1)
                rc |= done(log_section_label(("SEC" + std::to_string(s / 20)).c_str()));
            rc |= done(Logd(("P;" + std::to_string(s) + ";1.0" + std::to_string(s) +
                             ";V;0.9;V;1.1;V;channel gain step;comment; with semicolons")
                                .c_str()));
            if (s % 7 == 0)
                rc |= done(Log_cal_ratio(5.0, 1.0, 4.0, "ratio"));
        }
        rc |= done(logtf(END_PASS));
    }
    rc |= done(seq_end(END_PASS));
    ::_exit(rc == 0 ? 0 : 1);
}

pid_t start_writer(const std::filesystem::path& file, int sizes_fd = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        write_long_sequence(file, sizes_fd);
    return pid;
}

std::uint32_t crash_seed()
{
    if (const char* s = std::getenv("VRX_CRASH_SEED"); s && *s)
        return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
}

// A finding that says the file ends inside a record.
bool cut_line(const DlfLog& log)
{
    return std::any_of(log.findings.begin(), log.findings.end(), [](const DlfFinding& f) {
        return f.text.find("cut short") != std::string::npos;
    });
}

class Crash : public StationFixture {};

TEST_F(Crash, KilledWriterLeavesOnlyWholeRecords)
{
    // The whole run, once, reporting where its records end.
    int sizes[2];
    ASSERT_EQ(::pipe(sizes), 0);
    const pid_t reporting = start_writer(dlf_path(), sizes[1]);
    ASSERT_GT(reporting, 0);
    ::close(sizes[1]);
    std::vector<std::uint64_t> boundaries = {0};
    for (std::uint64_t size; ::read(sizes[0], &size, sizeof size) == static_cast<ssize_t>(sizeof size);)
        boundaries.push_back(size);
    ::close(sizes[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(reporting, &status, 0), reporting);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string reference = dlf();
    ASSERT_FALSE(read_dlf(reference).malformed());
    ASSERT_EQ(read_dlf(reference).sequences.at(0).tests.size(), static_cast<std::size_t>(TESTS));
    ASSERT_EQ(boundaries.back(), reference.size());
    // The first test's header call writes two records: the sequence header
    // (up to its closing line) and the test header.
    const auto sequence_header_end = reference.find("\n)\n");
    ASSERT_NE(sequence_header_end, std::string::npos);
    boundaries.push_back(sequence_header_end + 3);
    std::sort(boundaries.begin(), boundaries.end());

    // And once as the killed runs go, to know how long it takes.
    std::filesystem::remove(dlf_path());
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t timed = start_writer(dlf_path());
    ASSERT_GT(timed, 0);
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    ASSERT_EQ(dlf(), reference);

    const std::uint32_t seed = crash_seed();
    SCOPED_TRACE("kill schedule seed " + std::to_string(seed) + " (VRX_CRASH_SEED=" + std::to_string(seed) +
                 " repeats it)");
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> when(0, duration.count() + 1000);
    int cut_inside = 0;
    for (int run = 0; run < 60; ++run) {
        std::filesystem::remove(dlf_path());
        const pid_t pid = start_writer(dlf_path());
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(when(rng)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        const std::string text = std::filesystem::exists(dlf_path()) ? dlf() : "";
        ASSERT_LE(text.size(), reference.size()) << "run " << run;
        ASSERT_EQ(reference.compare(0, text.size(), text), 0) << "run " << run << " is not a prefix";
        const bool whole = std::binary_search(boundaries.begin(), boundaries.end(), text.size());
        ASSERT_TRUE(whole || text.size() % page == 0)
            << "run " << run << " ends inside a record, at byte " << text.size() << ":\n"
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
        const DlfLog log = read_dlf(text);
        ASSERT_FALSE(log.malformed()) << "run " << run << ": " << log.first_error();
        if (whole) {
            ASSERT_FALSE(cut_line(log)) << "run " << run;
        }
        cut_inside += text.size() < reference.size() && !text.empty();
    }
    // The kills really landed inside the run, not only before or after it.
    EXPECT_GT(cut_inside, 10);
}

}  // namespace
}  // namespace vrx::test
