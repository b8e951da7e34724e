// Sequences run on a bench where the DUT link meets the simulated DUT, every
// other subsystem answers success and each test waits: the looping header, the interrupt key in a running test
// (in a box that waits for the operator, and in a wait that reads no keys),
// and what the data log keeps of it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

struct Bench {
    StationFixture station;
    std::unique_ptr<Terminal> t;

    explicit Bench(const char* wait, const char* clock = nullptr, const char* argument = nullptr,
                   const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        station.set_env("VRXBENCH_WAIT", wait);
        for (const auto& [key, value] : settings)
            station.set_env(key, value);
        if (clock)
            station.set_env("VRXCLOCK", clock);
        std::vector<std::string> argv = {std::string(VRX_BIN_DIR) + "/vrx_exec_station"};
        if (argument)
            argv.emplace_back(argument);
        t = std::make_unique<Terminal>(Options{
            .argv = argv,
            .env = station.env(),
            .cwd = station.work().string()});
    }

    // From start-up to the run-mode menu of VRX24's PV sequence.
    void to_run_mode_menu()
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("Verify date/time")) << term.screen();
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT DEVICE UNDER TEST")) << term.screen();
        term.type("2");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("Enter DUT Serial Number")) << term.screen();
        // The DUT's own serial number: nothing to confirm.
        term.type("B010123");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << term.screen();
        term.type("2");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("RUN FULL SEQUENCE")) << term.screen();
    }

    // Starts the full sequence and waits until `shown` is on the screen.
    void run_full_sequence(const char* shown)
    {
        ASSERT_NO_FATAL_FAILURE(to_run_mode_menu());
        t->type("1");
        t->key(Key::Enter);
        ASSERT_TRUE(t->wait_for(shown)) << t->screen();
    }

    // Leaves from the menu on the screen (the interrupt or the end menu);
    // a PV sequence that did not pass says first that it cannot ship.
    void leave(const char* choice, bool passed = true)
    {
        t->type(choice);
        t->key(Key::Enter);
        if (!passed) {
            ASSERT_NO_FATAL_FAILURE(shipping_warning());
        }
        EXPECT_EQ(t->wait_exit(30s), 0) << t->screen();
    }

    void shipping_warning()
    {
        ASSERT_TRUE(t->wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << t->screen();
        ASSERT_TRUE(t->wait_for_row(19, "PRESS RETURN KEY TO CONTINUE")) << t->screen();
        t->key(Key::Enter);
    }

    std::string log() const { return StationFixture::read(station.vorevud() / "VRX24" / "B010123.DLF"); }
};

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(RunnerE2e, LoopingThreeTimesCountsThePassesInTheHeader)
{
    Bench bench("key");
    ASSERT_NO_FATAL_FAILURE(bench.to_run_mode_menu());
    Terminal& t = *bench.t;
    t.type("1*");
    ASSERT_TRUE(t.wait_for("ENTER LOOPING SPECIFICATIONS:")) << t.screen();
    t.type("3CF");
    t.key(Key::Enter);
    const std::vector<std::string> labels = StationFixture::shipped_tests("VRX24", "PV");
    for (int pass = 1; pass <= 3; ++pass) {
        const std::string field = std::to_string(pass) + " OF 3";
        for (const std::string& label : labels) {
            // The header names the test before it draws its prompt, and its
            // prompt drops keys typed before it: a Return typed once both are
            // there reaches this test, not the one before it.
            ASSERT_TRUE(t.wait_for_row(4, "TEST NAME: " + label + " ")) << "pass " << pass << ":\n" << t.screen();
            ASSERT_TRUE(t.wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
            EXPECT_NE(t.screen().find("BENCH TEST WAITS FOR THE OPERATOR"), std::string::npos) << t.screen();
            EXPECT_NE(t.row(4).find("LOOPING  : " + field), std::string::npos) << t.row(4);
            t.key(Key::Enter);
        }
    }
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    EXPECT_EQ(count(bench.log(), "TSHDR ("), 3 * static_cast<int>(labels.size()));
    bench.leave("1");
    EXPECT_EQ(count(bench.log(), "SQFTR ("), 1);
}

TEST(RunnerE2e, F2WhileATestWaitsForTheOperatorBreaksIntoTheInterruptMenu)
{
    Bench bench("key");
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("BENCH TEST WAITS FOR THE OPERATOR"));
    Terminal& t = *bench.t;
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS")) << t.screen();
    EXPECT_TRUE(t.wait_for("FORWARD <NEXT TEST>"));
    // The sanitizer build ends with a leak report and a non-zero status when
    // the abandoned test left memory behind.
    bench.leave("4", false);
    const std::string log = bench.log();
    EXPECT_NE(log.find("TTSES \"2:OPERATOR INTERRUPT\""), std::string::npos) << log;
    EXPECT_NE(log.find("SSQES \"2:OPERATOR INTERRUPT\""), std::string::npos) << log;
}

TEST(RunnerE2e, F2BreaksIntoATestThatWaitsWithoutReadingKeys)
{
    Bench bench("delay", "real");
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("WAITING TEN MINUTES"));
    Terminal& t = *bench.t;
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS", 10s)) << t.screen();
    bench.leave("4", false);
}

TEST(RunnerE2e, AFaultSignalEndsTheProgramWithTheLogWholeUpToItsLastRecord)
{
    Bench bench("key");
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("BENCH TEST WAITS FOR THE OPERATOR"));
    Terminal& t = *bench.t;
    t.signal(SIGSEGV);
    const int status = t.wait_exit(20s);
    EXPECT_NE(status, -1) << "a fault must end the program";
    EXPECT_NE(status, 0);
    const std::string dlf = (bench.station.vorevud() / "VRX24" / "B010123.DLF").string();
    // The file ends exactly after the last record written, the first test's
    // header (its name and start time): no record was cut.
    const std::string log = bench.log();
    const auto header = log.rfind("   TSHDR (\n");
    ASSERT_NE(header, std::string::npos) << log;
    EXPECT_EQ(count(log.substr(header), "\n"), 3) << log.substr(header);
    EXPECT_NE(log.find("      TTSDT \"", header), std::string::npos) << log.substr(header);
    EXPECT_EQ(log.back(), '\n');
    // vrxlog finds it well formed and nothing cut short.
    const std::string check = std::string(VRX_BIN_DIR) + "/vrxlog --check '" + dlf + "' 2>&1";
    std::string findings;
    std::FILE* p = ::popen(check.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        findings.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << findings;
    EXPECT_EQ(findings.find("cut short"), std::string::npos) << findings;
}

TEST(RunnerE2e, SigtermDuringARunLogsASystemInterruptAndOpensTheInterruptMenu)
{
    Bench bench("key");
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("BENCH TEST WAITS FOR THE OPERATOR"));
    Terminal& t = *bench.t;
    t.signal(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(bench.shipping_warning());
    ASSERT_TRUE(t.wait_for("SYSTEM INTERRUPT")) << t.screen();
    ASSERT_TRUE(t.wait_for("SIGNAL NUMBER-> 15"));
    const std::string log = bench.log();
    EXPECT_NE(log.find("TTSES \"0:SYSTEM INTERRUPT\""), std::string::npos) << log;
    EXPECT_NE(log.find("SSQES \"0:SYSTEM INTERRUPT\""), std::string::npos) << log;
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS")) << t.screen();
    EXPECT_TRUE(t.running());
    bench.leave("4");
}

TEST(RunnerE2e, ADriveArgumentPutsTheDataLogOnThatDrive)
{
    Bench bench("pass", nullptr, "e");
    std::filesystem::create_directories(bench.station.drive('e'));
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("SEQUENCE COMPLETED"));
    bench.leave("1");
    const std::string log =
        vrx::e2e::StationFixture::read(bench.station.drive('e') / "VRX24" / "B010123.DLF");
    EXPECT_EQ(count(log, "TSHDR ("), static_cast<int>(StationFixture::shipped_tests("VRX24", "PV").size())) << log;
    EXPECT_FALSE(std::filesystem::exists(bench.station.vorevud() / "VRX24" / "B010123.DLF"));
}

TEST(RunnerE2e, AnArgumentThatIsNoDriveLetterIsRefusedAndTheLogStaysInItsRoot)
{
    Bench bench("pass", nullptr, "./x");
    Terminal& t = *bench.t;
    ASSERT_TRUE(t.wait_for("DATA LOG DRIVE IS NOT A LETTER; THE LOG STAYS IN \\vorevud\\")) << t.screen();
    t.key(Key::Enter);
    ASSERT_NO_FATAL_FAILURE(bench.run_full_sequence("SEQUENCE COMPLETED"));
    bench.leave("1");
    EXPECT_EQ(count(bench.log(), "TSHDR ("), static_cast<int>(StationFixture::shipped_tests("VRX24", "PV").size()));
}

namespace {

// The full sequence looped without end (RETURN on an empty looping entry),
// on tests that pass at once: a loop nobody attends.
void start_endless_loop(Bench& bench)
{
    ASSERT_NO_FATAL_FAILURE(bench.to_run_mode_menu());
    Terminal& t = *bench.t;
    t.type("1*");
    ASSERT_TRUE(t.wait_for("ENTER LOOPING SPECIFICATIONS:")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for_row(4, " OF INF.")) << t.screen();
}

// The loop's pass number as the header shows it, or 0.
int shown_pass(Terminal& t)
{
    const std::string row = t.row(4);
    const auto at = row.find("LOOPING  : ");
    return at == std::string::npos ? 0 : std::atoi(row.c_str() + at + 11);
}

}  // namespace

TEST(RunnerE2e, AnEndlessLoopOfTestsThatTakeNoTimeStopsForTheInterruptKeyAndSignals)
{
    const struct {
        const char* how;
        int signo;  // 0: the interrupt key, F2
        const char* shown;
    } cases[] = {
        {"F2", 0, "THESE ARE THE INTERRUPT SELECTIONS"},
        {"SIGINT", SIGINT, "THESE ARE THE INTERRUPT SELECTIONS"},
        {"SIGTERM", SIGTERM, "SIGNAL NUMBER-> 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Bench bench("pass");
        ASSERT_NO_FATAL_FAILURE(start_endless_loop(bench));
        Terminal& t = *bench.t;
        // Some passes have run: the loop is really going round.
        ASSERT_TRUE(t.wait_for_row(4, "3 OF INF.")) << t.screen();
        if (c.signo == 0)
            t.key(Key::F2);
        else
            t.signal(c.signo);
        // A system signal closes the sequence first: the PV run that cannot
        // ship says so before the signal is told.
        if (c.signo == SIGTERM) {
            ASSERT_NO_FATAL_FAILURE(bench.shipping_warning());
        }
        ASSERT_TRUE(t.wait_for(c.shown, 10s)) << t.screen();
        // The loop has stopped: the header's pass stays where it is.
        const int stopped_at = shown_pass(t);
        t.settle();
        EXPECT_EQ(shown_pass(t), stopped_at);
        if (c.signo == SIGTERM) {
            t.key(Key::Enter);
            ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS")) << t.screen();
        }
        bench.leave("4", c.signo == SIGTERM);
        const std::string log = bench.log();
        EXPECT_GE(count(log, "TSHDR ("), 8);
        EXPECT_EQ(count(log, "SQFTR ("), 1) << "the sequence is closed once";
        const std::string dlf = (bench.station.vorevud() / "VRX24" / "B010123.DLF").string();
        const std::string check = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" + dlf + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
}

TEST(RunnerE2e, AHangUpEndsAnEndlessLoopAndClosesItsLog)
{
    Bench bench("pass");
    ASSERT_NO_FATAL_FAILURE(start_endless_loop(bench));
    Terminal& t = *bench.t;
    ASSERT_TRUE(t.wait_for_row(4, "2 OF INF.")) << t.screen();
    t.close_input();
    const int status = t.wait_exit(20s);
    ASSERT_NE(status, -1) << "still running after the hang-up";
    EXPECT_EQ(status, 1);
    const std::string log = bench.log();
    EXPECT_NE(log.find("SSQES \"0:SYSTEM INTERRUPT\""), std::string::npos) << log.substr(log.size() - 400);
    const std::string dlf = (bench.station.vorevud() / "VRX24" / "B010123.DLF").string();
    const std::string check = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" + dlf + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

TEST(RunnerE2e, ALoopStopsBeforeAPassWhenTheDataLogsDiskIsNearlyFull)
{
    // A floor above what any disk holds: the guard stops the loop before its
    // first pass, as it would once a real disk ran low.
    Bench bench("pass", nullptr, nullptr, {{"VRXLOGFREE", "1000000000"}});
    ASSERT_NO_FATAL_FAILURE(bench.to_run_mode_menu());
    Terminal& t = *bench.t;
    t.type("1*");
    ASSERT_TRUE(t.wait_for("ENTER LOOPING SPECIFICATIONS:")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("LOOPING STOPPED")) << t.screen();
    EXPECT_TRUE(t.wait_for("MB LEFT FOR THE DATA LOG: LOOP STOPPED BEFORE PASS 1")) << t.screen();
    // No test has run, and whatever the sequence wrote is closed while the
    // message waits.
    EXPECT_EQ(count(bench.log(), "TSHDR ("), 0);
    EXPECT_EQ(count(bench.log(), "SQHDR ("), count(bench.log(), "SQFTR ("));
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    bench.leave("1");
    EXPECT_EQ(count(bench.log(), "TSHDR ("), 0);
}
