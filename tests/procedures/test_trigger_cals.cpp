// The trigger skew, glitch-ramp, pulse-timer latency and probe-compensation
// calibrations on the whole simulated station: an ADJ of the simulated VRX24
// through the executive, unattended, with these calibrations in its sequence
// and their group words at addresses of their own. What they store is held
// against what the unit really is; a unit with a fault knob fails the
// calibration meant to catch it, for its reason, and keeps what it had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "dut/dut_state.h"
#include "dut/gpib/gpib.h"
#include "executive/exec_state.h"
#include "procedures/gtrigcal.h"
#include "procedures/pcompcal.h"
#include "executive/os_env.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "instruments/inst_config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "routing/os_route_init.h"
#include "sim/devices/vrx20.h"
#include "procedures/proc_state.h"
#include "sim/station/station.h"
#include "steps/step_state.h"
#include "ui/keyboard.h"

namespace fs = std::filesystem;

namespace vrx::test {
namespace {

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replace(std::string* text, const std::string& from, const std::string& to)
{
    const auto at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}

constexpr std::uint32_t PULSE_WORD = 1032;
constexpr const char* ALL_CALS =
    "spc = spc, hf_cal = hf_cal, skew_cals = trig_pos_cal, glitch_trig_cal = glitch_trig_cal, pnp_latency_cal = pnp_latency_cal,"
    " probe_comp_cal = probe_comp_cal";

class TriggerCals : public ::testing::Test {
protected:
    void TearDown() override
    {
        forget();
        sim::detach_station();
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }

    // What a run leaves in the station's state, for the next one to start afresh.
    static void forget()
    {
        reset_dut_state();
        reset_instrument_state();
        reset_route_state();
        reset_proc_state();
        reset_step_state();
        reset_data_log();
        reset_exec_state();
        vrx::run() = vrx::Run{};
        ctl() = ControlVariables{};
        gpib_forget_boards();
        clear_error();
    }

    // The shipped station with the calibrations in the VRX24's ADJ (`tests`
    // before pf_check in place of the internal calibration's) and the DUT's
    // line carrying `knobs`; one ADJ run through it.
    void run_adj(const std::string& knobs = "", const std::string& tests = ALL_CALS,
                 const std::pair<std::string, std::string>& con_edit = {})
    {
        forget();
        char tmpl[] = "/tmp/vrxtrigcal-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::create_directories(root_ / "c" / "vorevud");
        const fs::path tree = root_ / "c" / "VRX20.ADJ";
        fs::copy(fs::path(VRX_SOURCE_DIR) / "station", tree, fs::copy_options::recursive);
        std::string con = read_file(tree / "VRX24.CON");
        // The adjustment with the calibrations under test after the self
        // test and cold start.
        const auto adj = con.find("sequence = ADJ (");
        ASSERT_NE(adj, std::string::npos);
        const auto end = con.find(')', adj);
        con.replace(adj, end + 1 - adj,
                    "sequence = ADJ ( diags = diags, coldst = cold_start, cvr_cal = cvr_cal, " + tests +
                        ", pfchk = pf_check )");
        if (!con_edit.first.empty())
            replace(&con, con_edit.first, con_edit.second);
        std::ofstream(tree / "VRX24.CON", std::ios::binary) << con;
        std::string sim = read_file(tree / "sim" / "station.sim");
        replace(&sim, "seed=1 state=", "seed=1 " + knobs + " state=");
        std::ofstream(tree / "sim" / "station.sim", std::ios::binary) << sim;

        ::setenv("VRXDRIVES", root_.c_str(), 1);
        ::setenv("VRXDRIVE", "C", 1);
        ::setenv("VEXAFILES", "\\VRX20.ADJ", 1);
        ::setenv("VRXSIM", (tree / "sim" / "station.sim").c_str(), 1);
        ::setenv("VRXCLOCK", "2026-03-02 09:00:00", 1);
        ::setenv("OPER", "TEST OPERATOR", 1);
        ::setenv("VEXATEMP", "23", 1);
        ::setenv("VEXAHYD", "45", 1);
        ::setenv("VEXAFAIL", "CONTINUE", 1);
        ASSERT_EQ(select_station_clock(), 0) << current_error_text();
        ASSERT_EQ(sim::attach_station_from_env(), 0) << current_error_text();
        ASSERT_EQ(read_control_variables(), 0) << current_error_text();
        ASSERT_GE(count_duts(), 1);
        ASSERT_EQ(load_r_config(), 0) << current_error_text();
        vrx::run().station_number = 1;
        exec().new_dut_type = 1;
        exec().new_unit = 1;
        queue_keys("2\rB010123\r");
        ASSERT_EQ(select_dut(), 0) << current_error_text();
        ASSERT_EQ(setup_dut(), 0) << current_error_text();
        ASSERT_EQ(seq_start(), 0) << current_error_text();
        int end_now = 0, stop = 0;
        ASSERT_EQ(start_partial(&end_now), 0) << current_error_text();
        ASSERT_EQ(run_proc(&stop), 0) << current_error_text();
        (void)sequence_completed();
        log_ = read_file(root_ / "c" / "vorevud" / "VRX24" / "B010123.DLF");
        dut_ = dynamic_cast<sim::Vrx20*>(sim::current_station()->bus(1).device_at(1));
        ASSERT_NE(dut_, nullptr);
    }

    std::int64_t nv_long(std::uint32_t a) const
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut_->nv().read(a, 4, &raw), sim::vrx20::NvRam::Access::ok);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    }
    double nv_float(std::uint32_t a) const
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut_->nv().read(a, 8, &raw), sim::vrx20::NvRam::Access::ok);
        double d = 0.0;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    // The end of a test's record in the data log: "1:PASS" or "0:<message>".
    std::string ending(const std::string& test) const
    {
        const auto at = log_.find("TTSBL \"" + test + "\"");
        if (at == std::string::npos)
            return "(not run)";
        const auto end = log_.find("TTSES \"", at);
        if (end == std::string::npos)
            return "(no end)";
        const auto from = end + 7;
        return log_.substr(from, log_.find('"', from) - from);
    }
    const sim::vrx20::TriggerParams& hidden() const { return dut_->hidden().trigger; }

    fs::path root_;
    std::string log_;
    sim::Vrx20* dut_ = nullptr;
};

TEST_F(TriggerCals, AHealthyUnitIsAdjustedToWhatItReallyIs)
{
    ASSERT_NO_FATAL_FAILURE(run_adj());
    for (const char* test : {"skew_cals", "glitch_trig_cal", "pnp_latency_cal", "probe_comp_cal", "pfchk"})
        EXPECT_EQ(ending(test), "1:PASS") << test << "\n" << log_;

    // Skews within 10 ps of the paths' true delays.
    namespace v = sim::vrx20;
    EXPECT_NEAR(nv_long(v::EDGE_SKEW_ADDRESS), hidden().edge_ps, 10.0);
    EXPECT_NEAR(nv_long(v::GLITCH_SKEW_ADDRESS), hidden().glitch_ps, 10.0);
    EXPECT_NEAR(nv_long(v::RUNT_SKEW_ADDRESS), hidden().runt_ps, 10.0);
    EXPECT_EQ(nv_long(v::CHANNEL_SKEW_ADDRESS), 0);
    for (int c = 2; c <= 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(nv_long(v::CHANNEL_SKEW_ADDRESS + 4 * static_cast<std::uint32_t>(c - 1)),
                    dut_->hidden().channel[static_cast<std::size_t>(c - 1)].skew_ps, 10.0);
    }
    // The hold time where the trigger starts, at the search's 0.2 ns steps.
    const double hold = nv_float(v::SETUP_HOLD_ADDRESS);
    EXPECT_GE(hold, hidden().hold_s - 1e-15);
    EXPECT_LT(hold, hidden().hold_s + 2e-10);
    EXPECT_NEAR(nv_float(v::AUX_CAL_ADDRESS), v::AUX_DEFAULT + 40.0 * hidden().aux_offset_v, 0.05);

    // Each ramp's fitted K, T and C, as good as whole DAC counts allow.
    for (int j = 0; j < v::RAMPS; ++j) {
        SCOPED_TRACE("ramp " + std::to_string(j));
        const v::Ramp& r = hidden().ramp[static_cast<std::size_t>(j)];
        const std::uint32_t at = v::RAMP_ADDRESS + v::RAMP_STRIDE * static_cast<std::uint32_t>(j);
        EXPECT_NEAR(nv_float(at) * 1e9, r.k, 0.02 * r.k);
        EXPECT_NEAR(nv_float(at + 8) * 1e9, r.t, j % 2 == 0 ? 0.05 : 0.5);
        EXPECT_NEAR(static_cast<double>(nv_long(at + 16)), r.c, 3.0);
    }
    for (std::uint32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE("timer " + std::to_string(t + 1));
        EXPECT_NEAR(nv_float(v::PNP_LATENCY_ADDRESS + 8 * t), hidden().latency_s[t], 0.3e-9);
    }

    EXPECT_EQ(nv_long(PULSE_WORD), 548);
}

TEST_F(TriggerCals, TheProbeCompensationStoredIsTheOutputsOwnWhateverTheChannelsGain)
{
    // After a cold start, no internal calibration: channel 1's gain is as
    // far off as the unit made it.
    ASSERT_NO_FATAL_FAILURE(run_adj("", "probe_comp_cal = probe_comp_cal"));
    EXPECT_EQ(ending("probe_comp_cal"), "1:PASS") << log_;
    namespace v = sim::vrx20;
    const v::UnitParams& u = dut_->hidden();
    const int k = v::vdiv_index(0.01);
    const double gain = u.channel[0].gain[static_cast<std::size_t>(k - 1)] * v::corrections(dut_->nv(), 1, k).gain;
    EXPECT_GT(std::fabs(gain - 1.0), 0.004);
    // Within what the verification's match demands (0.2 %).
    EXPECT_NEAR(nv_float(v::PROBE_COMP_ADDRESS + 8), u.probe_comp_vpp, 0.002 * u.probe_comp_vpp);
    EXPECT_NEAR(nv_float(v::PROBE_COMP_ADDRESS + 16), u.probe_comp_base, 0.0005);
}

TEST_F(TriggerCals, TheHoldTimeSearchStartsFromItsInitialConstantAndEndsAt3ns)
{
    namespace v = sim::vrx20;
    struct Case {
        const char* init;  // INIT_HOLD_TIME
        bool at_once;      // the trigger fires with no hold time set
    } cases[] = {{"3.0e-9", true}, {"-5.0e-9", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.init);
        TearDown();
        const std::pair<std::string, std::string> init{"INIT_HOLD_TIME ( value 0.5e-9",
                                                       std::string("INIT_HOLD_TIME ( value ") + c.init};
        ASSERT_NO_FATAL_FAILURE(run_adj("", "spc = spc, skew_cals = trig_pos_cal", init));
        // Triggering at once drops the initial constant; never triggering
        // stops at the search's last step.
        const double expected = c.at_once ? 0.0 : std::strtod(c.init, nullptr) + 3.0e-9;
        EXPECT_NEAR(nv_float(v::SETUP_HOLD_ADDRESS), expected, 1e-15);
        // Either is outside the step's limits: the calibration has not passed.
        EXPECT_EQ(ending("skew_cals"), "0:endTest(): TEST FAILED 1 STEPS, skew_cals") << log_;
    }
}

TEST_F(TriggerCals, OnFirmwareV10EveryRuntConstantIsWrittenNegated)
{
    ASSERT_NO_FATAL_FAILURE(run_adj("fw=v1.0", "spc = spc, skew_cals = trig_pos_cal"));
    EXPECT_EQ(ending("skew_cals"), "1:PASS") << log_;
    // The DUT takes the constant with its sign turned; the step keeps the
    // measurement's sign.
    EXPECT_NEAR(nv_long(sim::vrx20::RUNT_SKEW_ADDRESS), -hidden().runt_ps, 10.0);
    const auto at = log_.find("PSTPD \"Runt trigger position\"");
    ASSERT_NE(at, std::string::npos);
    const auto value = log_.rfind("PMSVL \"", at);
    // The step logs the measurement its last correction was made from: the
    // stored constant is within 10 ps, the measurement within the residual
    // beyond it.
    EXPECT_NEAR(std::strtod(log_.c_str() + value + 7, nullptr), hidden().runt_ps, 20.0);
}

TEST_F(TriggerCals, ADcMatchThatNeverComesWithinItsToleranceEndsWithItsMessage)
{
    // No reading is ever within 0 V of another: the match gives up after its passes.
    const std::pair<std::string, std::string> tolerance{"\"0.01\" \"0.5\" \"32\" \"0.0002\" \"0\"",
                                                        "\"0.01\" \"0.5\" \"32\" \"0\" \"0\""};
    ASSERT_NO_FATAL_FAILURE(run_adj("", "probe_comp_cal = probe_comp_cal", tolerance));
    const std::string e = ending("probe_comp_cal");
    EXPECT_EQ(e.rfind("0:TESTERROR-> dcMatch: DC LEVEL ", 0), 0u) << e;
    EXPECT_NE(e.find(" V NOT MATCHED WITHIN 0 V"), std::string::npos) << e;
    EXPECT_EQ(nv_float(sim::vrx20::PROBE_COMP_ADDRESS + 8), 0.0);
    EXPECT_NE(nv_long(1040), 548);
}

TEST_F(TriggerCals, TheChecksFailAnUnadjustedUnitAndPassItOnceAdjusted)
{
    struct Case {
        const char* tests;
        const char* tpos;   // the end of the trigger position check
        const char* pcomp;  // of the probe-compensation check
    } cases[] = {
        // Nothing adjusted: the uncorrected skews are outside the check's
        // limits, and no amplitude is stored.
        {"spc = spc, tpos = trig_pos_check, pcomp = probe_comp_check", "0:",
         "0:TESTERROR-> probe_cal_check(): STORED AMPLITUDE DOES NOT MATCH, RE-CAL"},
        {"spc = spc, skew_cals = trig_pos_cal, probe_comp_cal = probe_comp_cal, tpos = trig_pos_check,"
         " pcomp = probe_comp_check",
         "1:PASS", "1:PASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tests);
        TearDown();
        ASSERT_NO_FATAL_FAILURE(run_adj("", c.tests));
        EXPECT_EQ(ending("tpos").rfind(c.tpos, 0), 0u) << log_;
        EXPECT_EQ(ending("pcomp"), c.pcomp) << log_;
    }
}

TEST_F(TriggerCals, TheGlitchWidthsAreThoseSetOnceTheRampsAndLatenciesAreCalibrated)
{
    for (const bool adjusted : {false, true}) {
        SCOPED_TRACE(adjusted ? "adjusted" : "not adjusted");
        TearDown();
        ASSERT_NO_FATAL_FAILURE(run_adj("", adjusted ? "spc = spc, glitch_trig_cal = glitch_trig_cal,"
                                                       " pnp_latency_cal = pnp_latency_cal, gacc = glitch_trig_acc"
                                                     : "spc = spc, gacc = glitch_trig_acc"));
        const std::string e = ending("gacc");
        if (adjusted)
            EXPECT_EQ(e, "1:PASS") << log_;
        else
            EXPECT_EQ(e.rfind("0:endTest(): TEST FAILED ", 0), 0u) << e;
        // The timeout trigger needs no calibration.
        const auto at = log_.find("PSTPD \"Timeout trigger at 40 ns\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(log_.rfind("PRSLT \"P\"", at), std::string::npos);
        EXPECT_GT(log_.rfind("PRSLT \"P\"", at), log_.rfind("SPDAT", at));
    }
}

TEST(ProbeCompCheck, AStoredAmplitudeMatchesWithinTwoTenthsOfAPercent)
{
    struct Case {
        double stored;
        bool matches;
    } cases[] = {{0.5, true}, {0.501, true}, {0.499, true}, {0.5015, false}, {0.4985, false}, {0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(vrx::amplitude_matches(c.stored, 0.5), c.matches);
    }
}

TEST(RampModel, TheFixedPointIterationFindsTheRampFromItsThresholds)
{
    struct Case {
        bool fast;
        double k, t, c;     // the true ramp
        double k0, t0, c0;  // where the iteration starts
    } cases[] = {
        {true, 1500.0, 0.5, 40.0, 1500.0, 0.5, 40.0},
        {true, 1350.0, 0.64, -30.0, 1500.0, 0.5, 40.0},
        {true, 1650.0, 0.31, 55.0, 1500.0, 0.5, 40.0},
        {false, 38000.0, 11.0, 18.0, 0.0, 10.0, 10.0},
        {false, 44000.0, 7.0, -8.0, 0.0, 10.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " " + std::to_string(c.t) + " " + std::to_string(c.c));
        const double b = c.fast ? 2048.0 : 4089.0;
        const double widths[3] = {c.fast ? 8.0 : 200.0, c.fast ? 2.4 : 36.0, c.fast ? 35.0 : 1000.0};
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = c.c + b - c.k / (widths[i] - c.t);
        double k = c.k0, t = c.t0, cc = c.c0;
        ASSERT_TRUE(vrx::solve_ramp(c.fast, d, &k, &t, &cc));
        EXPECT_NEAR(k, c.k, 0.005 * c.k);
        EXPECT_NEAR(t, c.t, c.fast ? 0.01 : 0.1);
        EXPECT_NEAR(cc, c.c, 0.5);
    }
    // Thresholds no ramp has run off to no number, and say so.
    const double flat[3] = {2048.0, 2048.0, 2048.0};
    double k = 1500.0, t = 0.5, cc = 0.0;
    EXPECT_FALSE(vrx::solve_ramp(true, flat, &k, &t, &cc));
}

TEST(RampModel, TimerOnesFastRampIsMovedOnlyWhenItsTwoNanosecondThresholdIsAbove2048)
{
    struct Case {
        double k, t, c, expected_t;
    } cases[] = {
        {1500.0, 0.5, 40.0, 0.5},                       // 1000 - 40: left as it is
        {3000.0, 0.5, 0.0, 0.5},                        // 2000: left
        {3200.0, 0.5, 0.0, 2.0 - 3200.0 / 2047.0},      // 2133: moved
        {3000.0, 1.0, -10.0, 2.0 - 3000.0 / 2037.0},    // 3010 > 2048: moved
        {2048.0, 1.0, 0.0, 1.0},                        // exactly 2048: left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " " + std::to_string(c.t) + " " + std::to_string(c.c));
        EXPECT_DOUBLE_EQ(vrx::timer1_fast_t(c.k, c.t, c.c), c.expected_t);
    }
}

TEST_F(TriggerCals, AFaultFailsItsOwnCalibrationAndNothingOfItIsKept)
{
    namespace v = sim::vrx20;
    struct Case {
        const char* knob;
        const char* test;
        const char* ending;
        std::uint32_t untouched;  // a constant of the failed calibration, still 0
    } cases[] = {
        {"skew_nonlinear", "skew_cals", "0:TESTERROR-> runStep: CANNOT ADJUST SKEW WITHIN 10pS",
         v::EDGE_SKEW_ADDRESS},
        {"glitch_dac_out", "glitch_trig_cal", "0:TESTERROR-> runStep: ILLEGAL DAC VALUE 1", v::RAMP_ADDRESS + 16},
        // An edge source that never fires the trigger: the acquisition's
        // bounded wait, and the sequence goes on.
        {"trig_never", "skew_cals", "0:TESTERROR-> readDutAcq: EXPECTED EVENT 402, RECEIVED -1",
         v::EDGE_SKEW_ADDRESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        TearDown();
        ASSERT_NO_FATAL_FAILURE(run_adj(c.knob));
        EXPECT_EQ(ending(c.test), c.ending) << log_;
        EXPECT_EQ(nv_long(c.untouched), 0);
        // The group's word is not pass, so pf_check fails and a PV is refused.
        EXPECT_NE(nv_long(PULSE_WORD), 548);
        EXPECT_NE(ending("pfchk"), "1:PASS");
        // The sequence went on to the calibrations after it.
        EXPECT_NE(ending("probe_comp_cal"), "(not run)") << log_;
    }
}

}  // namespace
}  // namespace vrx::test
