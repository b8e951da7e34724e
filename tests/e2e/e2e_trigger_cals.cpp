// The trigger and probe-compensation calibrations as an operator meets them
// in vrxcal on the simulated station, in an 80 x 25 terminal: an ADJ of a
// VRX24 with them in its sequence passes every test, and its data log holds
// their steps; a unit whose skew delay lines saturate stops the skew
// calibration with its message, the run goes on, and the adjustment status
// says the unit is not adjusted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "operator_steps.h"
#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;
namespace fs = std::filesystem;

namespace {

struct Station {
    StationFixture s;
    std::unique_ptr<Terminal> t;

    // The shipped station, whose VRX24 ADJ holds the calibrations;
    // `knobs` on the DUT's line.
    explicit Station(const std::string& knobs = "")
    {
        s.write(s.station() / "dutlist", "VRX24\n");
        s.set_env("VEXATEMP", "23");
        s.set_env("VEXAHYD", "45");
        edit(s.station() / "sim" / "station.sim", "seed=1 state=", "seed=1 " + knobs + " state=");
    }
    void edit(const fs::path& path, const std::string& from, const std::string& to)
    {
        std::string text = StationFixture::read(path);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        s.write(path, text);
    }
    fs::path dlf() const { return s.vorevud() / "VRX24" / "B010123.DLF"; }

    void run_adj()
    {
        t = std::make_unique<Terminal>(program(s, "vrxcal"));
        Terminal& term = *t;
        start_up(term);
        enter_dut_serial(term);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << term.screen();
        choose(term, 1);
        ASSERT_TRUE(term.wait_for("Let the VRX24 warm up for 20 minutes", 30s)) << term.screen();
        acknowledge(term);
        ASSERT_TRUE(term.wait_for(" RUN FULL SEQUENCE", 30s)) << term.screen();
        choose(term, 1);
    }
    void next_test_after(const char* message)
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("APPLICATION TEST RETURNED ERROR", 120s)) << term.screen();
        EXPECT_TRUE(term.wait_for(message)) << term.screen();
        acknowledge(term);
        ASSERT_TRUE(term.wait_for("WHAT DO YOU WANT TO DO NEXT?")) << term.screen();
        choose(term, 2);  // RUN NEXT TEST
    }
    // An adjustment alone is no shipping sequence: the warning comes whatever its end.
    void close_protection_and_leave()
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("MEMORY WRITE PROTECT SWITCH", 120s)) << term.screen();
        acknowledge(term);
        ASSERT_NO_FATAL_FAILURE(shipping_warning(term));
        ASSERT_TRUE(term.wait_for("SEQUENCE COMPLETED")) << term.screen();
        choose(term, 1);
        ASSERT_EQ(term.wait_exit(30s), 0) << term.screen();
    }
    int vrxlog_check() const
    {
        const std::string cmd = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" + dlf().string() + "'";
        return std::system(cmd.c_str());
    }
};

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(TriggerCalsE2E, AnAdjustmentWithTheCalibrationsPassesEveryTest)
{
    Station st;
    ASSERT_NO_FATAL_FAILURE(st.run_adj());
    Terminal& t = *st.t;
    for (const char* test : {"skew_cals", "glitch_trig_cal", "pnp_latency_cal", "probe_comp_cal", "pfchk"})
        ASSERT_TRUE(t.wait_for((std::string("TEST NAME: ") + test).c_str(), 120s)) << test << "\n" << t.screen();
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave());

    const std::string log = StationFixture::read(st.dlf());
    EXPECT_EQ(st.vrxlog_check(), 0) << log;
    // Every test of the shipped ADJ passes, pf_check last.
    EXPECT_EQ(count(log, "TTSES \"1:PASS\""), 10) << log;
    EXPECT_EQ(count(log, "PRSLT \"F\""), 0) << log;
    for (const char* description : {"Edge trigger position", "Channel 4 skew to channel 1",
                                    "Setup/hold trigger hold time", "Timer 2 slow ramp C", "Timer 1 latency",
                                    "Probe compensation amplitude"})
        EXPECT_NE(log.find(std::string("PSTPD \"") + description + "\""), std::string::npos) << description;
    EXPECT_NE(log.find("SSQES \"1:PASS\""), std::string::npos) << log;
}

TEST(TriggerCalsE2E, SaturatingSkewLinesStopTheSkewCalibrationAndTheRunGoesOn)
{
    Station st("skew_nonlinear");
    ASSERT_NO_FATAL_FAILURE(st.run_adj());
    ASSERT_NO_FATAL_FAILURE(st.next_test_after("CANNOT ADJUST SKEW WITHIN 10pS"));
    Terminal& t = *st.t;
    // The group has not passed: pf_check says so.
    ASSERT_TRUE(t.wait_for("ADJUSTMENT STATUS FLAG(S) ARE NOT PASS", 120s)) << t.screen();
    acknowledge(t);
    ASSERT_NO_FATAL_FAILURE(st.next_test_after("endTest(): TEST FAILED 1 STEPS, pfchk"));
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave());

    const std::string log = StationFixture::read(st.dlf());
    EXPECT_EQ(st.vrxlog_check(), 0) << log;
    EXPECT_NE(log.find("TTSES \"0:TESTERROR-> runStep: CANNOT ADJUST SKEW WITHIN 10pS\""), std::string::npos) << log;
    for (const char* test : {"glitch_trig_cal", "pnp_latency_cal", "probe_comp_cal"}) {
        const auto at = log.find(std::string("TTSBL \"") + test + "\"");
        ASSERT_NE(at, std::string::npos) << test;
        EXPECT_EQ(log.find("TTSES \"", at), log.find("TTSES \"1:PASS\"", at)) << test;
    }
    EXPECT_NE(log.find("SSQES \"0:FAIL\""), std::string::npos) << log;
}

}  // namespace
