// The main loop on the bench (vrx_exec_station: every subsystem this build
// lacks answers success, each test looks its equipment up, opens a work file
// and waits): the end menu closes each unit's sequence, the interrupt path
// leaves the buses unaddressed, the instrument configuration reloaded and
// the test's files closed, and what is asked once per run is not asked
// again after an interrupt.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;
namespace fs = std::filesystem;

namespace {

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A program's standard output and error, and its exit status.
struct Ran {
    int status = -1;
    std::string output;
};

Ran run(const std::string& command)
{
    Ran r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.output.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Whether the program has a file open whose name ends in `name`.
bool holds_open(int pid, const std::string& name)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.filename() == name)
            return true;
    }
    return false;
}

// The bench with VRX24 as its only type; each key is typed once, when the
// prompt that takes it is ready.
struct Bench {
    StationFixture station;
    std::unique_ptr<Terminal> t;

    explicit Bench(const char* wait, std::vector<std::pair<std::string, std::string>> settings = {})
    {
        station.write(station.station() / "dutlist", "VRX24\n");
        station.set_env("VRXBENCH_WAIT", wait);
        for (const auto& [key, value] : settings)
            station.set_env(key, value);
        t = std::make_unique<Terminal>(Options{
            .argv = {std::string(VRX_BIN_DIR) + "/vrx_exec_station"},
            .env = station.env(),
            .cwd = station.work().string()});
    }

    void choose(int item)
    {
        const std::string digits = std::to_string(item);
        ASSERT_TRUE(t->wait_for_prompt(19, "ENTER SELECTION NUMBER:")) << t->screen();
        t->type(digits);
        ASSERT_TRUE(t->wait_for_row(19, "ENTER SELECTION NUMBER: " + digits)) << t->screen();
        t->key(Key::Enter);
    }
    void answer(const std::string& text)
    {
        ASSERT_TRUE(t->wait_for_prompt(19, "INPUT:")) << t->screen();
        t->type(text);
        ASSERT_TRUE(t->wait_for_row(19, "INPUT: " + text)) << t->screen();
        t->key(Key::Enter);
    }
    void acknowledge()
    {
        ASSERT_TRUE(t->wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE")) << t->screen();
        t->key(Key::Enter);
    }
    void clock_check()
    {
        ASSERT_TRUE(t->wait_for("Verify date/time")) << t->screen();
        ASSERT_TRUE(t->wait_for_prompt(19, "INPUT:")) << t->screen();
        t->key(Key::Enter);
        ASSERT_TRUE(t->wait_gone("Verify date/time")) << t->screen();
    }
    // The unit's serial number. The simulated DUT is B010123: another
    // number is confirmed and given to the DUT.
    void enter_unit(const std::string& serial)
    {
        ASSERT_TRUE(t->wait_for("Enter DUT Serial Number")) << t->screen();
        ASSERT_NO_FATAL_FAILURE(answer(serial));
        if (serial == "B010123")
            return;
        ASSERT_TRUE(t->wait_for("Is this correct?")) << t->screen();
        t->key(Key::Enter);  // Yes is preselected
        ASSERT_TRUE(t->wait_for("Do you want to change DUT serial number?")) << t->screen();
        ASSERT_TRUE(t->wait_for("Enter choice")) << t->screen();
        t->key(Key::Enter);  // Yes
    }
    // From the serial-number prompt to a running full PV sequence of `serial`.
    void run_pv(const std::string& serial)
    {
        ASSERT_NO_FATAL_FAILURE(enter_unit(serial));
        ASSERT_TRUE(t->wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t->screen();
        ASSERT_NO_FATAL_FAILURE(choose(2));
        ASSERT_TRUE(t->wait_for(" RUN FULL SEQUENCE")) << t->screen();
        ASSERT_NO_FATAL_FAILURE(choose(1));
    }

    fs::path dlf(const std::string& serial) const { return station.vorevud() / "VRX24" / (serial + ".DLF"); }
};

}  // namespace

TEST(MainLoopE2e, TwoUnitsInARowGoIntoTheirOwnDataLogs)
{
    Bench bench("pass");
    Terminal& t = *bench.t;
    ASSERT_NO_FATAL_FAILURE(bench.clock_check());
    ASSERT_NO_FATAL_FAILURE(bench.run_pv("B010123"));
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    ASSERT_TRUE(t.wait_for(" TEST ANOTHER VRX24")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.choose(3));
    // The next unit: its serial number, then the same sequence, straight to
    // its run mode; the header keeps the type and the sequence.
    ASSERT_NO_FATAL_FAILURE(bench.enter_unit("B010124"));
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE")) << t.screen();
    EXPECT_EQ(t.screen().find("PLEASE SELECT SEQUENCE TO EXECUTE"), std::string::npos) << t.screen();
    EXPECT_TRUE(t.wait_for("DUT NAME : VRX24")) << t.screen();
    EXPECT_TRUE(t.wait_for("SEQUENCE : PV")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.choose(1));
    ASSERT_TRUE(t.wait_for("SEQUENCE COMPLETED")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.choose(1));  // LEAVE <GOOD BYE>
    ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();

    for (const char* serial : {"B010123", "B010124"}) {
        SCOPED_TRACE(serial);
        const fs::path dlf = bench.dlf(serial);
        ASSERT_TRUE(fs::exists(dlf));
        // Well formed without a warning: every sequence in it was closed.
        const Ran check = run(std::string(VRX_BIN_DIR) + "/vrxlog --summary '" + dlf.string() + "'");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output.find("warning"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("sequence 1 of 1"), std::string::npos) << check.output;
        // One sequence of its own unit, every test of it, one footer.
        const std::string log = StationFixture::read(dlf);
        EXPECT_EQ(count(log, "SQHDR ("), 1) << log;
        EXPECT_EQ(count(log, "SSRLN \"" + std::string(serial) + "\""), 1) << log;
        EXPECT_EQ(count(log, "SSRLN \""), 1) << log;
        EXPECT_EQ(count(log, "TSHDR ("), static_cast<int>(StationFixture::shipped_tests("VRX24", "PV").size())) << log;
        EXPECT_EQ(count(log, "SQFTR ("), 1) << log;
        EXPECT_EQ(count(log, "SSQES \"1:PASS\""), 1) << log;
    }
}

TEST(MainLoopE2e, ABreakInATestUnaddressesBothBusesReloadsGConfigAndClosesTheTestsFiles)
{
    Bench bench("key", {{"VRXBENCH_BUSTRACE", "bus.trace"}});
    Terminal& t = *bench.t;
    ASSERT_NO_FATAL_FAILURE(bench.clock_check());
    ASSERT_NO_FATAL_FAILURE(bench.run_pv("B010123"));
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    EXPECT_TRUE(holds_open(t.pid(), "bench.tmp"));

    // The configuration changes on disk while the test runs: an instrument
    // now falls due in eight days. Only a forced reload reads it again (the
    // test's lookup has loaded the file already).
    bench.station.write(bench.station.station() / "g_config",
                        "GVERSION \"$Revision: 1.5 $\"\n"
                        "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"hp3478a\" IUNIT \"1\"\n"
                        "        IADDRESS \"23\" IIDNO \"VV-10231\" IDUEDATE \"03/10/26\" )\n");
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("WARNING! The following instruments are within two")) << t.screen();
    EXPECT_TRUE(t.wait_for("hp3478a unit #: 1 pool #: VV-10231 due: 03/10/26")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.acknowledge());
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    EXPECT_FALSE(holds_open(t.pid(), "bench.tmp")) << "the test's file is still open";
    ASSERT_NO_FATAL_FAILURE(bench.choose(4));  // LEAVE <GOOD BYE>
    // The sequence ends: a PV run that cannot ship says so.
    ASSERT_TRUE(t.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.acknowledge());
    ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();

    // Since the test started: UNT and UNL under ATN on the instruments' and
    // on the DUT's bus.
    const std::string trace = StationFixture::read(bench.station.work() / "bus.trace");
    for (const char* board : {"board 0", "board 1"}) {
        const std::string untalk_unlisten = std::string(board) + " ATN 5F\n" + board + " ATN 3F\n";
        EXPECT_NE(trace.find(untalk_unlisten), std::string::npos) << board << ":\n" << trace;
    }
    const std::string log = StationFixture::read(bench.dlf("B010123"));
    EXPECT_NE(log.find("TTSES \"2:OPERATOR INTERRUPT\""), std::string::npos) << log;
}

TEST(MainLoopE2e, TheOperatorsNameIsAskedOnceAndNotAgainAfterAnInterrupt)
{
    Bench bench("key", {{"OPER", ""}});
    Terminal& t = *bench.t;
    ASSERT_TRUE(t.wait_for("Enter your FIRST and LAST name.")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.answer("ann other"));
    ASSERT_TRUE(t.wait_for("USER NAME: ANN OTHER")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.clock_check());
    ASSERT_NO_FATAL_FAILURE(bench.run_pv("B010123"));
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.choose(1));  // RETURN <RE-RUN>
    // Straight back into the test, without the name question.
    ASSERT_TRUE(t.wait_gone("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    ASSERT_TRUE(t.wait_for("BENCH TEST WAITS FOR THE OPERATOR")) << t.screen();
    EXPECT_EQ(t.screen().find("Enter your FIRST and LAST name."), std::string::npos) << t.screen();
    EXPECT_TRUE(t.wait_for("USER NAME: ANN OTHER")) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.choose(4));
    ASSERT_TRUE(t.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.acknowledge());
    EXPECT_EQ(t.wait_exit(30s), 0) << t.screen();
}
