// A station killed at any moment: a child process writes a long sequence and
// is killed with SIGKILL at a random point, many times. Every file left
// behind must be the beginning of the whole run's file and read back
// without a fault, whatever the record it was cut in.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "datalog/dlf_reader.h"
#include "log_fixture.h"

namespace vrx::test {
namespace {

constexpr int TESTS = 20;
constexpr int STEPS = 60;

[[noreturn]] void write_long_sequence()
{
    int rc = logsh();
    for (int t = 0; t < TESTS && rc == 0; ++t) {
        rc |= logth(("test_" + std::to_string(t)).c_str());
        rc |= data_header("$Revision: 1.7 $");
        rc |= log_test_label("TLABEL", "a test header");
        for (int s = 1; s <= STEPS && rc == 0; ++s) {
            if (s % 20 == 1)
                rc |= log_section_label(("SEC" + std::to_string(s / 20)).c_str());
            rc |= Logd(("P;" + std::to_string(s) + ";1.0" + std::to_string(s) +
                        ";V;0.9;V;1.1;V;channel gain step;comment; with semicolons")
                           .c_str());
            if (s % 7 == 0)
                rc |= Log_cal_ratio(5.0, 1.0, 4.0, "ratio");
        }
        rc |= logtf(END_PASS);
    }
    rc |= seq_end(END_PASS);
    ::_exit(rc == 0 ? 0 : 1);
}

pid_t start_writer()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        write_long_sequence();
    return pid;
}

class Crash : public StationFixture {};

TEST_F(Crash, KilledWriterLeavesOnlyWholeRecords)
{
    // The whole run, once, to compare against.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t whole = start_writer();
    ASSERT_GT(whole, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(whole, &status, 0), whole);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    const std::string reference = dlf();
    ASSERT_FALSE(read_dlf(reference).malformed());
    ASSERT_EQ(read_dlf(reference).sequences.at(0).tests.size(), static_cast<std::size_t>(TESTS));

    std::mt19937 rng(20261222);  // fixed seed: the same kill points every run
    std::uniform_int_distribution<long> when(0, duration.count() + 1000);
    int cut_inside = 0;
    for (int run = 0; run < 60; ++run) {
        std::filesystem::remove(dlf_path());
        const pid_t pid = start_writer();
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(when(rng)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        const std::string text = std::filesystem::exists(dlf_path()) ? dlf() : "";
        ASSERT_LE(text.size(), reference.size()) << "run " << run;
        ASSERT_EQ(reference.compare(0, text.size(), text), 0) << "run " << run << " is not a prefix";
        const DlfLog log = read_dlf(text);
        ASSERT_FALSE(log.malformed()) << "run " << run << ": " << log.first_error();
        cut_inside += text.size() < reference.size() && !text.empty();
    }
    // The kills really landed inside the run, not only before or after it.
    EXPECT_GT(cut_inside, 10);
}

}  // namespace
}  // namespace vrx::test
