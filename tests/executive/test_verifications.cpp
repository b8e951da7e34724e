// The verifications of the PV sequence on the whole simulated station, as
// vrxcal runs them: an ADJ of the simulated VRX24 and then its PV, the
// operator's answers typed ahead, every failed test continued; the data log
// says which steps passed. A unit that was adjusted passes every
// verification; a unit with one of the vertical faults fails the test that
// should catch it and only that one.
//
// Each run is a child process of its own: a station, its executive state and
// its simulated DUT are made once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/settings.h"
#include "executive/exec_state.h"
#include "executive/os_env.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "routing/os_route_init.h"
#include "sim/station/station.h"
#include "ui/keyboard.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A change to the shipped control file of the VRX24: its first `from`
// becomes `to`.
struct Edit {
    std::string from, to;
};

// The end of the shipped PV sequence's list, where a test is added to it.
const std::string PV_LAST = "lfstep = vert_lfstep )";
const std::string PV_LAST_AND = "lfstep = vert_lfstep, ";

// The shipped tree on drive C of a station of its own; the DUT's line of
// the station description gets `knobs`, the control file the edits.
fs::path make_station(const std::string& knobs, const std::vector<Edit>& edits, const std::string& model)
{
    char tmpl[] = "/tmp/vrxpv-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "c" / "vorevud");
    fs::copy(fs::path(VRX_SOURCE_DIR) / "station", root / "c" / "VRX20.ADJ", fs::copy_options::recursive);
    const fs::path sim = root / "c" / "VRX20.ADJ" / "sim" / "station.sim";
    std::string text = read(sim);
    const std::string dut = "device 1 1 vrx20 model=VRX24 serial=B010123 seed=1";
    const auto at = text.find(dut);
    if (at == std::string::npos)
        return {};
    text.insert(at + dut.size(), " " + knobs);
    text.replace(text.find("model=VRX24", at), 11, "model=" + model);
    std::ofstream(sim, std::ios::binary) << text;
    const fs::path con = root / "c" / "VRX20.ADJ" / (model + ".CON");
    std::string control = read(con);
    for (const Edit& e : edits) {
        const auto where = control.find(e.from);
        if (where == std::string::npos)
            return {};
        control.replace(where, e.from.size(), e.to);
    }
    std::ofstream(con, std::ios::binary) << control;
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::setenv("VRXDRIVE", "C", 1);
    ::setenv("VEXAFILES", "\\VRX20.ADJ", 1);
    ::setenv("VRXSIM", sim.c_str(), 1);
    ::setenv("VRXCLOCK", "2026-03-02 09:00:00", 1);
    ::setenv("VRXTRACEFILE", (root / "vrxcal.trace").c_str(), 1);
    ::setenv("OPER", "TEST OPERATOR", 1);
    ::setenv("VEXATEMP", "23", 1);
    ::setenv("VEXAHYD", "45", 1);
    ::setenv("VEXAFAIL", "CONTINUE", 1);
    return root;
}

// The models in the order of the shipped DUT list, its type menu.
const char* const MODELS[] = {"VRX21", "VRX24", "VRX28", "VRX29"};

// One sequence from the DUT selection to its end: the type menu's `type`
// (1-based), the serial number, the sequence menu's choice; every other
// answer the one preselected.
int run_sequence(int type, const char* choice)
{
    using namespace vrx;
    exec().new_dut_type = 1;
    exec().new_unit = 1;
    queue_keys((std::to_string(type) + "\rB010123\r" + choice).c_str());
    int end_now = 0, stop = 0;
    if (select_dut() == -1 || setup_dut() == -1 || seq_start() == -1 || start_partial(&end_now) == -1 ||
        run_proc(&stop) == -1)
        return -1;
    return sequence_completed() == LEAVE ? 0 : -1;
}

// The ADJ and then the PV of the unit; the data log's text, or why not.
std::string adjust_then_verify(const std::string& knobs, const std::vector<Edit>& edits = {}, int type = 2)
{
    const std::string model = MODELS[type - 1];
    const fs::path root = make_station(knobs, edits, model);
    if (root.empty())
        return "no DUT line in the station description, or an edit that does not apply";
    const fs::path out = root / "result.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        int rc = 1;
        if (vrx::select_station_clock() == 0 && vrx::sim::attach_station_from_env() == 0 &&
            vrx::read_control_variables() == 0 && vrx::count_duts() >= 1 && vrx::load_r_config() == 0) {
            vrx::run().station_number = 1;
            rc = run_sequence(type, "") == 0 && run_sequence(type, "2\r") == 0 ? 0 : 1;
        }
        if (rc != 0)
            std::ofstream(out) << vrx::current_error_text();
        std::_Exit(rc);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string log = read(root / "c" / "vorevud" / model / "B010123.DLF");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        log = "the run failed (status " + std::to_string(status) + "): " + read(out) + "\n" + log;
    std::error_code ec;
    fs::remove_all(root, ec);
    return log;
}

// What the PV sequence's tests gave: whether each passed (its TTSES
// status) and the descriptions of its failed steps.
struct TestResult {
    bool passed = false;
    std::vector<std::string> failed_steps;
};

std::map<std::string, TestResult> pv_results(const std::string& log)
{
    std::map<std::string, TestResult> out;
    const auto pv = log.rfind(".PV\"\n");
    if (pv == std::string::npos)
        return out;
    std::istringstream in(log.substr(pv));
    std::string line, test;
    bool failed_step = false;
    const auto quoted = [](const std::string& l, std::size_t at) {
        const auto open = l.find('"', at);
        return l.substr(open + 1, l.rfind('"') - open - 1);
    };
    while (std::getline(in, line)) {
        if (const auto at = line.find("TTSNM \""); at != std::string::npos)
            test = quoted(line, at);
        if (const auto at = line.find("PRSLT \""); at != std::string::npos)
            failed_step = quoted(line, at) == "F";
        if (const auto at = line.find("PSTPD \""); at != std::string::npos && failed_step && !test.empty())
            out[test].failed_steps.push_back(quoted(line, at));
        if (const auto at = line.find("TTSES \""); at != std::string::npos && !test.empty())
            out[test].passed = line.find("1:PASS") != std::string::npos;
    }
    return out;
}

const std::set<std::string> VERIFICATIONS = {"gain", "offs",  "dcacc", "bal",   "enob",  "noise", "iso",
                                             "ovld", "bw",    "bwl",   "accpl", "inres", "msens", "pms",
                                             "iosig", "tacc", "dsens", "jit",   "clk",   "hfstep", "lfstep"};

// Each model's shipped PV on a unit of that model that was adjusted.
TEST(Verifications, AnAdjustedUnitOfEveryModelPassesEveryVerification)
{
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(MODELS[type - 1]);
        const std::string log = adjust_then_verify("", {}, type);
        ASSERT_NE(log.find(std::string("SSQNM \"") + MODELS[type - 1] + ".PV\""), std::string::npos) << log;
        const auto results = pv_results(log);
        for (const std::string& test : VERIFICATIONS) {
            ASSERT_TRUE(results.count(test)) << test << "\n" << log;
            EXPECT_TRUE(results.at(test).passed) << test << "\n" << log;
        }
        // No value that is no number reached the log.
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_EQ(log.find("inf\""), std::string::npos);
        // Each trigger's PMS frequency beside its trace width.
        for (const char* trigger : {"MAIN", "DELAY"})
            EXPECT_NE(log.find(std::string("PSTPD \"") + trigger + " Trigger PMS Freq\""), std::string::npos) << trigger;
    }
}

// A fault knob of the DUT, the verifications it must fail (every other
// one passes), and the channel whose steps fail ("" every channel's).
struct Fault {
    const char* knob;
    std::set<std::string> fails;
    const char* channel;
};

class FaultyUnit : public testing::TestWithParam<Fault> {};

TEST_P(FaultyUnit, FailsTheVerificationsThatCatchItAndNoOther)
{
    const Fault& f = GetParam();
    const std::string log = adjust_then_verify(f.knob);
    const auto results = pv_results(log);
    for (const std::string& test : VERIFICATIONS) {
        ASSERT_TRUE(results.count(test)) << test << "\n" << log;
        const TestResult& r = results.at(test);
        EXPECT_EQ(r.passed, !f.fails.count(test)) << f.knob << ": " << test << "\n" << log;
        if (!f.fails.count(test))
            continue;
        // It failed on its limits, not on an error: its steps say so.
        EXPECT_FALSE(r.failed_steps.empty()) << f.knob << ": " << test << "\n" << log;
        for (const std::string& step : r.failed_steps)
            EXPECT_EQ(step.rfind(f.channel, 0), 0u) << f.knob << ": " << step;
    }
}

// knob -> the verifications that fail
INSTANTIATE_TEST_SUITE_P(
    Knobs, FaultyUnit,
    testing::Values(
        // The internal calibration's path brings the reference 3 % off,
        // past where the voltage-reference calibration measures it: every
        // gain is off by 3 %, and so is the span of DC accuracy.
        Fault{"ref_drift=3", {"gain", "dcacc"}, "CH"},
        // Channel 2's noise four times as large: its noise and its effective bits.
        Fault{"noisy_channel=2", {"noise", "enob"}, "CH2"},
        // Six times the crosstalk between channels.
        Fault{"crosstalk_x=6", {"iso"}, "CH1"},
        // The 50 ohm protection never trips.
        Fault{"no_trip", {"ovld"}, "CH"},
        // A slow PMS circuit: its threshold half what it should be, and its
        // jitter there four times as large: the trace is wider than the limit.
        Fault{"pms_low=50", {"pms"}, ""},
        // Channel 2's settings below 5 mV/div, which share the network the
        // adjustment searched at 5 mV/div, roll off some 4 dB early.
        Fault{"narrow_band=2", {"bw"}, "CH2  Response at 200 MHz at 2 mV/div"},
        // The 20 MHz bandwidth limit at 30 MHz.
        Fault{"limit_x=1.5", {"bwl"}, "CH"},
        // The AC coupling's corner at 20 Hz.
        Fault{"ac_corner_x=2", {"accpl"}, "CH"},
        // The 1 Mohm input 3 % high.
        Fault{"meg_off=3", {"inres"}, "CH"},
        // The delayed trigger needs three times the swing of the main one.
        Fault{"dtrig_sens_x=3", {"dsens"}, "CH"},
        // Five times the trigger jitter, 10 ps rms (much more also upsets
        // the skew calibration's averaged crossings).
        Fault{"jitter_x=5", {"jit"}, "Jitter"},
        // The sample clock 20 ppm fast.
        Fault{"clock_ppm=20", {"clk"}, "Delay"},
        // Channel 2's input stage miscompensated: every step overshoots
        // 4 % and settles over 20 us, which only a square's flat top shows.
        Fault{"lf_miscomp=2", {"lfstep"}, "CH2"}),
    [](const testing::TestParamInfo<Fault>& i) {
        std::string n = i.param.knob;
        for (char& c : n)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

// A record the effective-bits fit cannot use: the test stops with the
// message of why, its step is failed and logs no value that is no number.
TEST(Verifications, AnUnusableRecordStopsTheEffectiveBitsWithItsMessage)
{
    const std::string step = "text = PTABLE ( \"0.1\" \"10.1e6\" \"8\" \"200e-9\" \"1\" \"0\" )";
    struct Case {
        const char* what;
        Edit edit;
        const char* message;
    };
    const Case cases[] = {
        // 14 divisions: the converter clips.
        {"clipped", {step, "text = PTABLE ( \"0.05\" \"10.1e6\" \"14\" \"200e-9\" \"1\" \"0\" )"},
         "0:TESTERROR-> runStep: DATA OUT OF RANGE"},
        // The record read is another channel's, which nothing drives: noise
        // about a DC level, which some sine fits as well as any.
        {"no signal", {"\":TRIGGER:MAIN:EDGE:SOURCE CH%d\" \"DATA:SOURCE CH%d\"",
                       "\":TRIGGER:MAIN:EDGE:SOURCE CH%d\" \"DATA:SOURCE CH4\""},
         "0:TESTERROR-> runStep: NO SINEWAVE SIGNAL PRESENT"},
        // 10 kHz in a record of 1 us: a hundredth of a cycle, a slope and no
        // sine; the fit's search walks down to a frequency it cannot use.
        {"near 0 Hz", {step, "text = PTABLE ( \"0.1\" \"10e3\" \"8\" \"200e-9\" \"1\" \"0\" )"},
         "0:CHK_FIT: Freq too close to 0 or nyquist: F = 0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = adjust_then_verify("", {c.edit});
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("enob")) << log;
        EXPECT_FALSE(results.at("enob").passed);
        const auto pv = log.rfind("TTSNM \"enob\"");
        ASSERT_NE(pv, std::string::npos) << log;
        EXPECT_NE(log.find("TTSES \"" + std::string(c.message), pv), std::string::npos) << log.substr(pv, 600);
        EXPECT_EQ(log.find("nan"), std::string::npos);
        // The tests after it still ran, and passed.
        EXPECT_TRUE(results.count("ovld") && results.at("ovld").passed);
    }
}

// The PMS check on a status word that never sets, never clears or is no
// number, and on envelope acquisitions that cannot come in time: the test
// stops with the message of why, its step failed, no value that is no
// number logged, and the tests after it still run.
TEST(Verifications, APmsStatusOrEnvelopeTheCheckCannotUseStopsItWithItsMessage)
{
    struct Case {
        const char* knob;
        Edit edit;
        const char* message;
    };
    const Edit none{"text = SECTIONS ( \"pms\" )", "text = SECTIONS ( \"pms\" )"};
    const Case cases[] = {
        {"pms_status=clear", none, "0:TESTERROR-> runStep: UNABLE TO GET PMS SET"},
        {"pms_status=set", none, "0:TESTERROR-> runStep: UNABLE TO GET PMS UNSET"},
        {"pms_status=garbled", none, "0:readDutNum(): DUT REPLY IS NOT A NUMBER"},
        // 32 envelope acquisitions of 15 ms each cannot come within 1 s of
        // time-out and the second's grace when 1000 are wanted.
        {"", {"variable = NUMACQS ( value 32 )\n    variable = ACQ_TIMEOUT ( value 10 unit \"s\" )",
              "variable = NUMACQS ( value 1000 )\n    variable = ACQ_TIMEOUT ( value 1 unit \"s\" )"},
         "0:TESTERROR-> getTraceWidth: INSUFFICIENT NUMBER OF ACQUISITIONS"},
        // A frequency step of nothing would walk down for ever.
        {"", {"\"320\" \"80\" \"20\" \"1\"", "\"320\" \"80\" \"0\" \"1\""}, "0:CONTROL FILE ERROR: TABLE ENTRY ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string log = adjust_then_verify(c.knob, {c.edit});
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("pms")) << log;
        EXPECT_FALSE(results.at("pms").passed);
        const auto at = log.rfind("TTSNM \"pms\"");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string pms = log.substr(at, log.find("TSFTR", at) + 120 - at);
        EXPECT_NE(pms.find(std::string("TTSES \"") + c.message), std::string::npos) << pms;
        EXPECT_EQ(pms.find("PSPTY \"D\""), std::string::npos) << pms;
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_TRUE(results.count("tacc") && results.at("tacc").passed);
    }
}

// What the step responses cannot use stops their test with its message: a
// pulse the converter clips, a channel that shows no pulse, a square of
// the wrong size or rate at the low-frequency step's entry. The test is
// failed, no value that is no number reaches the log, the tests after it
// still run.
TEST(Verifications, WhatTheStepResponsesCannotUseStopsTheirTestWithItsMessage)
{
    const std::string rise = "name \"Rise time at 100 mV/div\"\n        text = PTABLE ( \"0.1\" \"64\" \"0\" )\n"
                             "        text = MF_SET_LOC ( \":SELECT:CH%d ON\" )";
    const auto rise_with = [&](const char* setup) {
        return "name \"Rise time at 100 mV/div\"\n        text = PTABLE ( \"0.1\" \"64\" \"0\" )\n"
               "        text = MF_SET_LOC ( \"" + std::string(setup) + "\" )";
    };
    struct Case {
        const char* test;
        Edit edit;
        const char* message;
    };
    const Case cases[] = {
        // Three divisions up, the pulse's top is past the converter's rail.
        {"hfstep", {rise, rise_with(":CH%d:POSITION 3")}, "0:TESTERROR-> pmeasure: DATA OUT OF RANGE"},
        // A grounded input: a record without an edge.
        {"hfstep", {rise, rise_with(":CH%d:COUPLING GND")}, "0:TESTERROR-> pmeasure: Rise Time Error"},
        // 50 mV/div: the square is forty divisions and cannot be measured.
        {"lfstep", {"\":CH1:VOLTS 0.5\" \":CH1:OFFSET 1.0\"", "\":CH1:VOLTS 0.05\" \":CH1:OFFSET 1.0\""},
         "0:TESTERROR-> vert_lfstep: EXPECTED 1.7-2.5 VOLT SQUARE WAVE"},
        // A record of 4 us holds no whole period of the 100 Hz square.
        {"lfstep", {"\":HORIZONTAL:MAIN:SCALE 2.0E-3\"", "\":HORIZONTAL:MAIN:SCALE 2.0E-7\""},
         "0:TESTERROR-> vert_lfstep: EXPECTED 100Hz SQUARE WAVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string log = adjust_then_verify("", {c.edit});
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count(c.test)) << log;
        EXPECT_FALSE(results.at(c.test).passed);
        const auto at = log.rfind("TTSNM \"" + std::string(c.test) + "\"");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find("TTSES \"" + std::string(c.message), at), std::string::npos) << log.substr(at, 800);
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_TRUE(results.count("ovld") && results.at("ovld").passed);
        if (std::string(c.test) == "hfstep") {
            EXPECT_TRUE(results.count("lfstep") && results.at("lfstep").passed);
        }
    }
}

// A pulse step that fails on its limits keeps the channel's waveform in its
// reference memory (":SAVE:WAVEFORM", which the DUT takes), fails by its
// steps and not by an error, and the test goes on to its other steps and
// channels.
TEST(Verifications, AFailedPulseStepFailsOnItsLimitsAndTheTestGoesOn)
{
    const std::string log = adjust_then_verify(
        "", {{"spectype = PV ( absolute 0.0, 1.75 unit \"ns\" )", "spectype = PV ( absolute 0.0, 0.5 unit \"ns\" )"}});
    const auto results = pv_results(log);
    ASSERT_TRUE(results.count("hfstep")) << log;
    const TestResult& r = results.at("hfstep");
    EXPECT_FALSE(r.passed);
    // The rise time at 100 mV/div of each of the four channels, nothing else.
    ASSERT_EQ(r.failed_steps.size(), 4u) << log;
    for (const std::string& step : r.failed_steps)
        EXPECT_NE(step.find("Rise time at 100 mV/div"), std::string::npos) << step;
    const auto at = log.rfind("TTSNM \"hfstep\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("TESTERROR", at), std::string::npos) << log.substr(at, 600);
    EXPECT_TRUE(results.count("lfstep") && results.at("lfstep").passed);
}

// With TMODE letter b the low-frequency step's edge source is the
// calibration generator (its 2 V edge into a high impedance) and the
// hand-set pulse generator is not logged as used; without it, the pulse
// generator and its equipment block. Either passes the adjusted unit.
TEST(Verifications, TheLowFrequencyStepsEdgeSourceFollowsTmode)
{
    struct Case {
        const char* tmode;
        bool pulse_generator_logged;
    } cases[] = {{"b", false}, {nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmode ? c.tmode : "no TMODE");
        if (c.tmode)
            ::setenv("TMODE", c.tmode, 1);
        const std::string log = adjust_then_verify("");
        ::unsetenv("TMODE");
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("lfstep")) << log;
        EXPECT_TRUE(results.at("lfstep").passed) << log;
        const auto at = log.rfind("TTSNM \"lfstep\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(log.find("\"*Pg\"", at) != std::string::npos, c.pulse_generator_logged) << log.substr(at);
    }
}

// The bandwidth verification, against the 10.01 MHz reference: at the
// rated bandwidth and over a dip scan below it the response is that of the
// adjustment, and the data log has the frequency the step reports with the
// generator's last command.
TEST(Verifications, TheBandwidthTestReportsTheResponseAndItsFrequency)
{
    const std::string log = adjust_then_verify("");
    const auto results = pv_results(log);
    ASSERT_TRUE(results.count("bw")) << log;
    EXPECT_TRUE(results.at("bw").passed) << log;
    const auto at = log.rfind("TTSNM \"bw\"");
    ASSERT_NE(at, std::string::npos);
    const std::string bw = log.substr(at, log.find("TSFTR", at) - at);
    EXPECT_NE(bw.find("PSTPD \"CH4  Response at 200 MHz at 100 mV/div\""), std::string::npos) << bw;
    // The information record: the frequency of the response (MHz), the
    // generator's last command.
    EXPECT_NE(bw.find("PSPTY \"I\""), std::string::npos) << bw;
    EXPECT_NE(bw.find("PSTPD \"FREQ 2.000000e+08\""), std::string::npos) << bw;
    // The adjustment left -2.0 dB at 200 MHz.
    for (std::size_t v = bw.find("PMSVL \""); v != std::string::npos; v = bw.find("PMSVL \"", v + 1)) {
        const double db = std::atof(bw.c_str() + v + 7);
        if (db < 0.0) {
            EXPECT_NEAR(db, -2.0, 0.25) << bw;
        }
    }
}

// The delayed time base's accuracy reads the sample clock's error: a unit
// whose clock is 20 ppm fast or slow reads it within a point (0.4 ppm) and
// the unit's own error (3 ppm), and fails its limit of 5 ppm.
TEST(Verifications, TheDelayAccuracyReadsTheClocksError)
{
    for (int ppm : {20, -20}) {
        SCOPED_TRACE(ppm);
        const std::string log = adjust_then_verify("clock_ppm=" + std::to_string(ppm));
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("clk")) << log;
        EXPECT_FALSE(results.at("clk").passed);
        const auto at = log.rfind("TTSNM \"clk\"");
        ASSERT_NE(at, std::string::npos);
        const auto v = log.find("PMSVL \"", at);
        ASSERT_NE(v, std::string::npos);
        EXPECT_NEAR(std::atof(log.c_str() + v + 7), ppm, 0.5) << log.substr(at, 600);
    }
}

// The noise of two records' difference (IEEE) and the peak-to-peak
// (PP_N), and the balance between two set-ups of a channel, on an adjusted
// unit: each within the limits of the shipped one-record method.
TEST(Verifications, TheOtherNoiseMethodsAndTheBalanceBetweenSetupsPass)
{
    for (const char* method : {"IEEE", "PP_N"}) {
        SCOPED_TRACE(method);
        std::vector<Edit> edits = {
            {"text = METHOD ( \"RMS_N\" )", std::string("text = METHOD ( \"") + method + "\" )"},
            {"text = PTABLE ( \"1.0e-2\" \"16\" \"0\" )",
             "text = PTABLE ( \"1.0e-2\" \"16\" \"1\" )\n        text = DEFAULT_SETUP ( \"BANDWIDTH FULL\" )\n"
             "        text = TEST_SETUP ( \"BANDWIDTH TWENTY\" )"}};
        if (std::string(method) == "PP_N") {
            // A peak-to-peak of 1000 points is some six times the RMS.
            edits.push_back({"spectype = PV ( absolute 0.0, 0.8 unit \"mV\" )",
                             "spectype = PV ( absolute 0.0, 5.0 unit \"mV\" )"});
            edits.push_back({"spectype = PV ( absolute 0.0, 0.4 unit \"mV\" )",
                             "spectype = PV ( absolute 0.0, 2.5 unit \"mV\" )"});
        }
        const std::string log = adjust_then_verify("", edits);
        const auto results = pv_results(log);
        for (const char* test : {"noise", "bal"}) {
            ASSERT_TRUE(results.count(test)) << test << "\n" << log;
            EXPECT_TRUE(results.at(test).passed) << test << "\n" << log;
        }
    }
}

// A parameter table the gain test cannot use stops it with the message of
// why before any value is logged, and the sequence goes on.
TEST(Verifications, AnUnusableParameterTableStopsTheTestWithItsMessage)
{
    const std::string step = "text = PTABLE ( \"1.0e-2\" \"0.0\" \"16\" \"6\" \"0\" )";
    struct Case {
        const char* ptable;
        const char* message;
    };
    const Case cases[] = {
        {"text = PTABLE ( \"1.0e-2\" \"zero\" \"16\" \"6\" \"0\" )", "0:CONTROL FILE ERROR: TABLE ENTRY ERROR"},
        {"text = PTABLE ( \"1.0e-2\" \"0.0\" \"16\" \"6\" )",
         "0:CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES"},
        // No span: the gain error would be 0 / 0.
        {"text = PTABLE ( \"1.0e-2\" \"0.0\" \"16\" \"0\" \"0\" )", "0:TESTERROR-> runStep: MEASUREMENT IS NOT A NUMBER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ptable);
        const std::string log = adjust_then_verify("", {{step, c.ptable}});
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("gain")) << log;
        EXPECT_FALSE(results.at("gain").passed);
        const auto at = log.rfind("TTSNM \"gain\"");
        ASSERT_NE(at, std::string::npos);
        const std::string gain = log.substr(at, log.find("TSFTR", at) + 120 - at);
        EXPECT_NE(gain.find(std::string("TTSES \"") + c.message), std::string::npos) << gain;
        EXPECT_EQ(gain.find("PSPTY \"D\""), std::string::npos) << gain;
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_TRUE(results.count("tacc") && results.at("tacc").passed);
    }
}

// The input resistance at 1 Mohm, the DMM's ohms through the tee the
// operator plugs; and at 50 ohm, which needs a current this station's
// supply cannot give at its scope head: the test says so and stops.
TEST(Verifications, TheInputResistanceAtOneMegohmAndTheSourceItLacksAtFifty)
{
    const std::string at_fifty =
        "text = PTABLE ( \"0.1\" \"FIFTY\" )\n        spectype = PV ( absolute 49.0, 51.0 unit \"ohm\" )";
    for (bool fifty : {false, true}) {
        SCOPED_TRACE(fifty ? "FIFTY" : "MEGOHM");
        std::vector<Edit> edits;
        if (fifty)
            edits.push_back({"text = PTABLE ( \"0.1\" \"MEGOHM\" )\n        spectype = PV ( absolute 0.99, 1.01 unit \"Mohm\" )",
                             at_fifty});
        const std::string log = adjust_then_verify("", edits);
        const auto results = pv_results(log);
        ASSERT_TRUE(results.count("inres")) << log;
        EXPECT_EQ(results.at("inres").passed, !fifty) << log;
        const auto at = log.rfind("TTSNM \"inres\"");
        ASSERT_NE(at, std::string::npos);
        const std::string inres = log.substr(at, log.find("TSFTR", at) + 120 - at);
        if (fifty) {
            EXPECT_NE(inres.find("TTSES \"0:DRIVER ERROR->WT9100 DOES NOT SUPPORT CURRENT"), std::string::npos)
                << inres;
        } else {
            EXPECT_NE(inres.find("PSTPD \"CH4  Input resistance at 1 Mohm\""), std::string::npos) << inres;
        }
    }
}

// The auxiliary trigger input given a sine below its sensitivity: the
// rear-panel test fails on that step alone.
TEST(Verifications, TheAuxiliaryTriggerDoesNotFireOnASignalTooSmall)
{
    const std::string log =
        adjust_then_verify("", {{"variable = GEN_AMPL ( value 0.3 unit \"V\" )", "variable = GEN_AMPL ( value 0.05 unit \"V\" )"}});
    const auto results = pv_results(log);
    ASSERT_TRUE(results.count("iosig")) << log;
    EXPECT_FALSE(results.at("iosig").passed);
    EXPECT_EQ(results.at("iosig").failed_steps, std::vector<std::string>{"Auxiliary trigger at 0.3 V, 1 MHz"}) << log;
}

// The rear panel: the CH3 signal output's offset and volts a division and
// the main gate's TTL levels, each brought to CH1 through the rear selector.
TEST(Verifications, TheRearPanelOutputsReadTheirLevels)
{
    const std::string test = R"(  test = io (
    header "Rear panel signals"
    text = HELPTOPIC ( "NONE" )
    text = SECTIONS ( "ch3_out" "main_gate" )
    text = CHAN_RESET ( "NONE" )
    text = MF_SET_GLO ( "NONE" )
    variable = ACQ_DELAY1 ( value 200 unit "ms" )
    variable = ACQ_DELAY2 ( value 100 unit "ms" )
    variable = SEC_STEP_OFFSET ( value 0 )
    section = ch3_out (
      text = CHANNELS ( "1" )
      text = TEST_TYPE ( "CH3_OUT" )
      step = 10 (
        name "CH3 output offset"
        text = SWITCH_PATH ( "RESET;CLOSE CH3_OUT:CH1" )
        text = MEAS_TYPE ( "OFFSET" )
        text = MF_SET_LOC ( ":CH3:VOLTS 0.1" ":CH1:VOLTS 0.01" ":CH1:COUPLING GND" ":HORIZONTAL:MAIN:SCALE 1e-6" )
        spectype = PV ( absolute -15.0, 15.0 unit "mV" )
      )
      step = 20 (
        name "CH3 output gain"
        text = SWITCH_PATH ( "RESET;CLOSE CH3_OUT:CH1" )
        text = MEAS_TYPE ( "GAIN" )
        text = MF_SET_LOC ( ":CH3:VOLTS 0.1" ":CH1:VOLTS 0.1" ":CH1:COUPLING DC" ":ACQUIRE:MODE AVERAGE" )
        spectype = PV ( absolute 0.097, 0.103 unit "V" )
      )
    )
    section = main_gate (
      text = CHANNELS ( "1" )
      text = TEST_TYPE ( "MAIN_GATE" )
      step = 10 (
        name "Main gate high"
        text = SWITCH_PATH ( "RESET;CLOSE MAIN_GATE:CH1" )
        text = MEAS_TYPE ( "HI_MEG" )
        text = MF_SET_LOC ( ":CH1:VOLTS 1.0" ":CH1:COUPLING DC" ":HORIZONTAL:MAIN:SCALE 5e-3" )
        spectype = PV ( absolute 2.4, 5.0 unit "V" )
      )
      step = 20 (
        name "Main gate low"
        text = SWITCH_PATH ( "RESET;CLOSE MAIN_GATE:CH1" )
        text = MEAS_TYPE ( "LOW" )
        text = MF_SET_LOC ( ":CH1:VOLTS 1.0" ":CH1:COUPLING DC" ":HORIZONTAL:MAIN:SCALE 5e-3" )
        spectype = PV ( absolute -0.5, 0.8 unit "V" )
      )
    )
  )

)";
    const std::string log =
        adjust_then_verify("", {{PV_LAST, PV_LAST_AND + "io = io_signals )"},
                                {"  # ---- performance verification: the trigger and the time base", test + "  # ---- the trigger"}});
    const auto results = pv_results(log);
    ASSERT_TRUE(results.count("io")) << log;
    EXPECT_TRUE(results.at("io").passed) << log;
}

}  // namespace
