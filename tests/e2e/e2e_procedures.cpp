// The first procedures as an operator meets them in vrxcal on the simulated
// station, in an 80 x 25 terminal: an ADJ of a VRX24 whose self test,
// cold start and internal calibration pass, with its data log and
// hardcopy; the same with a failing self test, a failing internal
// calibration and an entry in the DUT's error log; a PV refused before an
// adjustment and accepted in a new run after one; NV RAM whose write
// protection the operator will not open.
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

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The shipped station, the printer a file of its own; the readings of the
// DUT preparation from the settings, as ADJ20.BAT may give them.
struct Station {
    StationFixture s;
    std::unique_ptr<Terminal> t;

    Station()
    {
        s.write(s.station() / "dutlist", "VRX24\n");
        s.set_env("VEXAHARDCOPY", "NORMAL");
        s.set_env("VRXPRINTER", printer().string());
        s.set_env("VEXATEMP", "23");
        s.set_env("VEXAHYD", "45");
    }
    fs::path printer() const { return s.work() / "printer.txt"; }
    fs::path dlf() const { return s.vorevud() / "VRX24" / "B010123.DLF"; }
    fs::path state() const { return s.vorevud() / "vrxsim.sta"; }
    // The station description with `from` replaced by `to`.
    void edit_station(const std::string& from, const std::string& to)
    {
        const auto path = s.station() / "sim" / "station.sim";
        std::string text = StationFixture::read(path);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        s.write(path, text);
    }

    Terminal& start()
    {
        t = std::make_unique<Terminal>(program(s, "vrxcal"));
        return *t;
    }
    // From start-up to the sequence running: `sequence` 1 ADJ, 2 PV.
    void run_sequence(int sequence)
    {
        Terminal& term = start();
        start_up(term);
        enter_dut_serial(term);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << term.screen();
        choose(term, sequence);
        ASSERT_TRUE(term.wait_for("Let the VRX24 warm up for 20 minutes", 30s)) << term.screen();
        acknowledge(term);
        ASSERT_TRUE(term.wait_for(" RUN FULL SEQUENCE", 30s)) << term.screen();
        choose(term, 1);
    }
    // The box of a failed test, then the runner's question: go on.
    void next_test_after(const char* message)
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("APPLICATION TEST RETURNED ERROR", 60s)) << term.screen();
        EXPECT_TRUE(term.wait_for(message)) << term.screen();
        acknowledge(term);
        ASSERT_TRUE(term.wait_for("WHAT DO YOU WANT TO DO NEXT?")) << term.screen();
        choose(term, 2);  // RUN NEXT TEST
    }
    // Past every failed test's box (RUN NEXT TEST) and pf_check's notice,
    // to the write-protect box at the sequence end: what the boxes said.
    std::string go_on_to_the_end()
    {
        Terminal& term = *t;
        std::string said;
        const auto end = std::chrono::steady_clock::now() + 200s;
        while (std::chrono::steady_clock::now() < end) {
            if (term.wait_for("MEMORY WRITE PROTECT SWITCH", 100ms))
                return said;
            if (term.wait_for("APPLICATION TEST RETURNED ERROR", 100ms) ||
                term.wait_for("ADJUSTMENT STATUS FLAG(S) ARE NOT PASS", 100ms)) {
                if (!term.wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE"))
                    continue;
                said += term.screen();
                term.key(Key::Enter);
                if (term.wait_for("WHAT DO YOU WANT TO DO NEXT?", 5s)) {
                    choose(term, 2);  // RUN NEXT TEST
                    (void)term.wait_gone("WHAT DO YOU WANT TO DO NEXT?");
                }
            }
        }
        ADD_FAILURE() << "no end of the sequence\n" << term.screen();
        return said;
    }
    // Past every box of a connection made by hand (the simulated operator
    // makes it; RETURN says it is made: the rear panel's selector and
    // cables, the meter's tee) to the write-protect box at the sequence
    // end: the channels the tee boxes named, in order.
    std::string connections_to_the_end()
    {
        Terminal& term = *t;
        std::string channels;
        const auto end = std::chrono::steady_clock::now() + 240s;
        while (std::chrono::steady_clock::now() < end) {
            if (term.wait_for("MEMORY WRITE PROTECT SWITCH", 100ms))
                return channels;
            // A test that failed is the test's failure, told at once.
            if (term.wait_for("APPLICATION TEST RETURNED ERROR", 10ms) ||
                term.wait_for("WHAT DO YOU WANT TO DO NEXT?", 10ms)) {
                ADD_FAILURE() << "a test failed on the way\n" << term.screen();
                return channels;
            }
            if (!term.wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE", 100ms))
                continue;
            // The write-protect box may have come up since the look above:
            // its text is drawn before its prompt.
            const std::string screen = term.screen();
            if (screen.find("MEMORY WRITE PROTECT SWITCH") != std::string::npos)
                return channels;
            const auto at = screen.find("TO DUT CHANNEL ");
            if (screen.find("CONNECT BNC TEE CENTRE PLUG") != std::string::npos && at != std::string::npos)
                channels += screen.substr(at, 16).back();
            term.key(Key::Enter);
            (void)term.wait_gone("PRESS RETURN KEY TO CONTINUE", 5s);
        }
        ADD_FAILURE() << "no end of the sequence\n" << term.screen();
        return channels;
    }
    // pf_check of an ADJ whose groups had not passed when it started.
    void adjustment_status_notice()
    {
        ASSERT_TRUE(t->wait_for("ADJUSTMENT STATUS FLAG(S) ARE NOT PASS", 60s)) << t->screen();
        EXPECT_TRUE(t->wait_for("Instrument adjustment must be successfully completed"));
        acknowledge(*t);
        ASSERT_NO_FATAL_FAILURE(next_test_after("endTest(): TEST FAILED 1 STEPS, pfchk"));
    }
    // The end of an adjustment: the operator closes the write protection,
    // the sequence that failed cannot ship, and the station is left.
    void close_protection_and_leave(bool passed = false)
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("MEMORY WRITE PROTECT SWITCH", 60s)) << term.screen();
        EXPECT_TRUE(term.wait_for("PUSH SWITCH, THROUGH THE HOLE TOWARDS THE")) << term.screen();
        EXPECT_TRUE(term.wait_for(" REAR")) << term.screen();
        acknowledge(term);
        if (!passed) {
            ASSERT_NO_FATAL_FAILURE(shipping_warning(term));
        }
        ASSERT_TRUE(term.wait_for("SEQUENCE COMPLETED")) << term.screen();
        choose(term, 1);
        ASSERT_EQ(term.wait_exit(30s), 0) << term.screen();
    }
    int vrxlog_check() const
    {
        const std::string cmd = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" + dlf().string() + "'";
        return std::system(cmd.c_str());
    }
    // The NV RAM the simulated DUT keeps between runs.
    std::string nv_lines() const
    {
        std::string out;
        std::istringstream in(StationFixture::read(state()));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("nv ", 0) == 0)
                out += line + "\n";
        }
        return out;
    }
};

// A step of a test in the data log, by its description and result.
std::string step(const char* description, const char* result)
{
    return std::string("PRSLT \"") + result + "\"\n      PSTPN \"10\"\n      PSTPD \"" + description + "\"";
}


}  // namespace

TEST(ProceduresE2E, AnAdjustmentRunsTheSelfTestColdStartAndInternalCalibration)
{
    Station st;
    ASSERT_NO_FATAL_FAILURE(st.run_sequence(1));
    Terminal& t = *st.t;
    // Every test of the shipped ADJ in turn, pf_check last: the unit is
    // adjusted in one run, each group's word passed.
    const std::vector<std::string> tests = StationFixture::shipped_tests("VRX24", "ADJ");
    ASSERT_TRUE(t.wait_for("TEST NAME: " + tests.front(), 60s)) << t.screen();
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave());

    const std::string log = StationFixture::read(st.dlf());
    EXPECT_EQ(st.vrxlog_check(), 0) << log;
    EXPECT_NE(log.find(step("Internal self test", "P")), std::string::npos) << log;
    EXPECT_NE(log.find(step("Cold start", "P")), std::string::npos) << log;
    EXPECT_NE(log.find(step("Signal path compensation", "P")), std::string::npos) << log;
    EXPECT_NE(log.find(step("Internal calibration", "P")), std::string::npos) << log;
    for (const char* gain : {"X1 reference gain", "X10 reference gain", "X100 reference gain"})
        EXPECT_NE(log.find(std::string("PSTPD \"") + gain + "\""), std::string::npos) << gain;
    EXPECT_NE(log.find(step("Adjustment status flags", "P")), std::string::npos) << log;
    // The frequency response: every word found and stored, each step within its limits.
    EXPECT_NE(log.find("PSTPD \"CH4  HF compensation at 1 V/div\""), std::string::npos) << log;
    EXPECT_NE(log.find("PSTPD \"CH1 100mV Cal freq (MHz)\""), std::string::npos) << log;
    for (const std::string& test : tests)
        EXPECT_NE(log.find("TTSNM \"" + test + "\""), std::string::npos) << test;
    EXPECT_EQ(count(log, "TTSES \"1:PASS\""), static_cast<int>(tests.size())) << log;
    EXPECT_EQ(count(log, "PRSLT \"F\""), 0) << log;
    EXPECT_NE(log.find("SSQES \"1:PASS\""), std::string::npos) << log;

    // The hardcopy: the same steps, every one passed.
    const std::string paper = StationFixture::read(st.printer());
    for (const char* line : {"Internal self test", "Cold start", "X1 reference gain", "X1 DAC code at +1 V",
                             "Signal path compensation", "Transition compensation", "HF compensation",
                             "Edge trigger position", "Probe compensation amplitude", "Adjustment status flags"})
        EXPECT_NE(paper.find(line), std::string::npos) << line << "\n" << paper;
    EXPECT_EQ(count(paper, " PASS "), count(log, "PRSLT \"P\"")) << paper;
    EXPECT_EQ(count(paper, "*FAIL*"), 0) << paper;
}

TEST(ProceduresE2E, FaultsFailTheirOwnStepAndTheRunGoesOnAsTheOperatorSays)
{
    struct Case {
        const char* knob;
        const char* failing;   // the test that fails
        const char* message;   // its message, or null for the sequence-start list
        const char* logged;    // its test record's end
        const char* earlier;   // the message of a test that fails before it, or null
    } cases[] = {
        {"diag_fail=Acquisition", "diags", "TESTERROR-> diags: FAIL: Acquisition (FAIL)",
         "TTSES \"0:TESTERROR-> diags: FAIL: Acquisition (FAIL)\"", nullptr},
        // The reference calibration runs an internal calibration of its own
        // first: without its compensation the channel reads a level one way
        // at one setting and another way at the next, and no code matches.
        {"spc_fail", "spc", "endTest(): TEST FAILED 1 STEPS, spc", "TTSES \"0:endTest(): TEST FAILED 1 STEPS, spc\"",
         "TESTERROR-> dacRefLevelMatch: TOO FAR AWAY FROM REFERENCE LEVEL"},
        {"errlog=\"Fan stopped\"", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        Station st;
        st.edit_station("seed=1 state=", std::string("seed=1 ") + c.knob + " state=");
        ASSERT_NO_FATAL_FAILURE(st.run_sequence(1));
        Terminal& t = *st.t;
        const bool logged_at_power_on = c.message == nullptr || std::string(c.knob).rfind("diag_fail", 0) == 0;
        if (logged_at_power_on) {
            // The DUT's error log holds a serious entry: the operator is
            // shown it at the sequence start, and the VRX24 goes on.
            ASSERT_TRUE(t.wait_for(c.message ? "pu_diag: power-up diagnostics failed" : "Fan stopped", 60s))
                << t.screen();
            acknowledge(t);
        }
        // The operator goes on after every failed test to the sequence's end.
        const std::string said = st.go_on_to_the_end();
        if (c.earlier) {
            EXPECT_NE(said.find(c.earlier), std::string::npos) << said;
        }
        if (c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        }
        ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave());

        const std::string log = StationFixture::read(st.dlf());
        EXPECT_EQ(st.vrxlog_check(), 0) << log;
        // Every test ran, each with its own record.
        const std::vector<std::string> tests = StationFixture::shipped_tests("VRX24", "ADJ");
        for (const std::string& test : tests)
            EXPECT_NE(log.find("TTSNM \"" + test + "\""), std::string::npos) << test;
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(count(log, "TTSES \"1:PASS\""), static_cast<int>(tests.size())) << log;
        }
        if (std::string_view(c.knob) == "spc_fail") {
            EXPECT_NE(log.find(step("Signal path compensation", "F")), std::string::npos) << log;
        }
    }
}

TEST(ProceduresE2E, AVerificationIsRefusedBeforeAnAdjustmentAndAcceptedInANewRunAfterOne)
{
    Station st;
    // PV of a unit that was never adjusted: refused at its start.
    ASSERT_NO_FATAL_FAILURE(st.run_sequence(2));
    Terminal& t = *st.t;
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 60s)) << t.screen();
    EXPECT_TRUE(t.wait_for("TESTERROR-> readCheck(): ICON STATUS FOR 'Voltage Reference', NOT SET TO 548"))
        << t.screen();
    acknowledge(t);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();
    EXPECT_FALSE(fs::exists(st.dlf())) << StationFixture::read(st.dlf());

    // The adjustment: its calibrations leave every group's status word at
    // pass, kept in the simulated DUT's state file.
    ASSERT_NO_FATAL_FAILURE(st.run_sequence(1));
    EXPECT_EQ(st.go_on_to_the_end(), "");
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave());
    EXPECT_NE(st.nv_lines().find("nv 000402 0224"), std::string::npos) << st.nv_lines();

    // A new vrxcal: PV accepted; pf_check, the internal calibration and
    // every verification after them pass on the adjusted unit.
    ASSERT_NO_FATAL_FAILURE(st.run_sequence(2));
    Terminal& t2 = *st.t;
    ASSERT_TRUE(t2.wait_for("TEST NAME: pfchk", 60s)) << t2.screen();
    // The input resistance has the operator plug the meter's tee on each
    // channel in turn.
    EXPECT_EQ(st.connections_to_the_end(), "1234");
    // The simulated DUT's switch starts each run open: the operator is asked
    // to close it again at the end.
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave(true));
    const std::string log = StationFixture::read(st.dlf());
    EXPECT_EQ(st.vrxlog_check(), 0) << log;
    const auto pv = log.rfind("SSQNM \"VRX24.PV\"");
    ASSERT_NE(pv, std::string::npos) << log;
    EXPECT_NE(log.find(step("Adjustment status flags", "P"), pv), std::string::npos) << log;
    EXPECT_NE(log.find(step("Signal path compensation", "P"), pv), std::string::npos) << log;
    EXPECT_NE(log.find("PSTPD \"CH4  Effective bits at 10 MHz\"", pv), std::string::npos) << log;
    EXPECT_NE(log.find("PSTPD \"CH1 ->CH4  Isolation at 100 MHz\"", pv), std::string::npos) << log;
    EXPECT_EQ(log.find("PRSLT \"F\"", pv), std::string::npos) << log;
    // Every test of the shipped PV ran, each in a record of its own (a fast
    // one may be on the screen too briefly to be seen there).
    for (const std::string& test : StationFixture::shipped_tests("VRX24", "PV"))
        EXPECT_NE(log.find("TTSNM \"" + test + "\"", pv), std::string::npos) << test;
    EXPECT_NE(log.find("SSQES \"1:PASS\"", pv), std::string::npos) << log;
}

TEST(ProceduresE2E, WriteProtectedNvShowsTheGuidanceAndNothingIsWritten)
{
    Station st;
    st.edit_station("seed=1 state=", "seed=1 protect state=");
    st.edit_station("wiring wiring\n", "wiring wiring\noperator obey switch=refuse\n");
    ASSERT_NO_FATAL_FAILURE(st.run_sequence(1));
    Terminal& t = *st.t;
    // The adjustment needs the NV RAM open: the operator is told how.
    ASSERT_TRUE(t.wait_for("MEMORY WRITE PROTECT SWITCH", 60s)) << t.screen();
    EXPECT_TRUE(t.wait_for("LOCATE TWO HOLES NEAR RIGHT FRONT SIDE OF DUT")) << t.screen();
    EXPECT_TRUE(t.wait_for(" FRONT")) << t.screen();
    acknowledge(t);
    // ... and will not: the sequence does not start.
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 30s)) << t.screen();
    EXPECT_TRUE(t.wait_for("SIM OPERATOR-> WILL NOT PUSH THE WRITE PROTECT SWITCH TOWARDS THE FRONT")) << t.screen();
    acknowledge(t);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();
    // The DUT kept its record (its error log was cleared at the start), and
    // its NV RAM holds nothing but what its factory put there: not the
    // probe's value at 512, nor a status word at 1024, nor the option word.
    ASSERT_TRUE(fs::exists(st.state()));
    const std::string nv = st.nv_lines();
    std::istringstream lines(nv);
    for (std::string line; std::getline(lines, line);) {
        const unsigned long address = std::stoul(line.substr(3, 6), nullptr, 16);
        const unsigned long end = address + (line.size() - 10) / 2;
        EXPECT_FALSE(address < 0x210 && end > 0x200) << line;
        EXPECT_FALSE(address < 0x404 && end > 0x400) << line;
    }
    EXPECT_FALSE(fs::exists(st.dlf()));
}

// A station whose RV81 is set by hand (TMODE m, its g_config record marked
// '*'), joined to channel 2 by a cable the operator plugs: the reference
// calibration asks for each level in a box, the simulated operator sets it
// (a decade wrong the first time), the DUT's mean catches the slip and the
// level is asked for again; the gains are found and the test passes.
TEST(ProceduresE2E, AHandSetReferenceIsAskedForCheckedAndAskedAgainWhenWrong)
{
    Station st;
    st.s.set_env("TMODE", "adm");
    const auto edit = [&](const char* file, const std::string& from, const std::string& to) {
        const auto path = st.s.station() / file;
        std::string text = StationFixture::read(path);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        st.s.write(path, text);
    };
    edit("g_config", "INAME \"Ps\"  IDDRIVER \"wt9100r\"  IUNIT \"1\"  IADDRESS \"9\"",
         "INAME \"*Ps\"  IDDRIVER \"rv81\"  IUNIT \"1\"  IADDRESS \"0\"");
    edit("r_config", "24 CH4 DUT CHANNEL 4 INPUT\n", "24 CH4 DUT CHANNEL 4 INPUT\n26 RV81 RV81 VOLTAGE REFERENCE OUTPUT\n");
    edit("r_config", "32 M 30,31 ch3 X REAR OUTPUT SELECTOR\n",
         "32 M 30,31 ch3 X REAR OUTPUT SELECTOR\n40 C X 26 22 50 OHM BNC CABLE, 1 M\n");
    edit("r_config", "CH3_OUT CH1 X X 32,33 33 O\n", "CH3_OUT CH1 X X 32,33 33 O\nRV81 CH2 X X 40 X O\n");
    edit("sim/wiring", "PORT 24 CH4 DUT CHANNEL 4 INPUT\n",
         "PORT 24 CH4 DUT CHANNEL 4 INPUT\nPORT 26 RV81 RV81 VOLTAGE REFERENCE OUTPUT\n"
         "CABLE 40 26 22 50 OHM BNC CABLE, 1 M\nBIND Ps 1 OUT 26\n");
    st.edit_station("wiring wiring\n", "wiring wiring\noperator obey source=wrong_once\n");
    // The field adjustment of the reference alone: the hand-set sources of
    // the other calibrations are not in this build.
    edit("VRX24.CON",
         "cvr_cal = cvr_cal, spc = spc, hf_cal = hf_cal,\n"
         "                   skew_cals = trig_pos_cal, glitch_trig_cal = glitch_trig_cal, pnp_latency_cal = pnp_latency_cal,\n"
         "                   probe_comp_cal = probe_comp_cal, pfchk",
         "cvr_cal = cvr_cal, spc = spc, pfchk");

    // TMODE m is a field adjustment: no serial number, no warm-up text.
    Terminal& t = st.start();
    start_up(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    choose(t, 1);
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE", 30s)) << t.screen();
    choose(t, 1);
    ASSERT_TRUE(t.wait_for("TEST NAME: cvr_cal", 90s)) << t.screen();
    ASSERT_TRUE(t.wait_for("RV81 VOLTAGE REFERENCE OUTPUT", 60s)) << t.screen();
    acknowledge(t);
    // +1 V twice (the first setting a tenth of it), then the other levels.
    const std::vector<std::string> levels = {"1.0000",  "1.0000", "-1.0000", "0.1000",
                                             "-0.1000", "0.0100", "-0.0100", "0.0000"};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + levels[i]);
        ASSERT_TRUE(t.wait_for("SET the Voltage Reference Output to " + levels[i] + " Volts", 60s)) << t.screen();
        acknowledge(t);
        // The box goes while the DUT reads the level; a box asked again
        // with the same words may be redrawn before the screen shows it gone.
        if (i + 1 < levels.size() && levels[i + 1] == levels[i])
            continue;
        ASSERT_TRUE(t.wait_gone("PRESS RETURN KEY TO CONTINUE", 60s)) << t.screen();
    }
    ASSERT_TRUE(t.wait_for("TEST NAME: spc", 60s)) << t.screen();
    // The internal calibration has the routes reset: the cable comes off.
    ASSERT_TRUE(t.wait_for("REMOVE 50 OHM BNC CABLE, 1 M", 60s)) << t.screen();
    EXPECT_TRUE(t.wait_for("BETWEEN RV81 VOLTAGE REFERENCE OUTPUT")) << t.screen();
    acknowledge(t);
    // pf_check: the other groups have not been adjusted.
    ASSERT_NO_FATAL_FAILURE(st.adjustment_status_notice());
    // A field adjustment shows no shipping warning.
    ASSERT_NO_FATAL_FAILURE(st.close_protection_and_leave(true));

    const fs::path dlf = st.s.vorevud() / "VRX24" / "NA.DLF";
    const std::string log = StationFixture::read(dlf);
    const std::string cmd = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" + dlf.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << log;
    const auto cvr = log.find("TTSNM \"cvr_cal\"");
    ASSERT_NE(cvr, std::string::npos) << log;
    EXPECT_NE(log.find("PSTPD \"X100 reference gain\"", cvr), std::string::npos) << log;
    // The reference calibration with its hand-set levels passed.
    const auto end = log.find("TTSES \"", cvr);
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_EQ(log.substr(end, 14), "TTSES \"1:PASS\"") << log.substr(cvr, 4000);
}

// A control file that asks for what the station lacks (an instrument g_config
// does not declare, a route r_config does not have) is refused at the
// sequence start with what is missing, before the DUT is touched: no data
// log, no constant written.
TEST(ProceduresE2E, AnAdjustmentThatNeedsWhatTheStationLacksIsRefusedAtItsStart)
{
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"g_config", "INAME \"Sg\"  IDDRIVER \"rs72\"  IUNIT \"1\"", "INAME \"Sg\"  IDDRIVER \"rs72\"  IUNIT \"2\"",
         "VEXA ERROR-> TEST hf_cal: NO Sg 1 IN G_CONFIG"},
        // A path's switch commands stay in use (a valid file) on a path to
        // another port.
        {"r_config", "SG_OUT CH1 1 2 X X O\n", "SG_OUT CH1_WDM 1 2 X X O\n",
         "VEXA ERROR-> TEST hf_cal: NO ROUTE SG_OUT - CH1 IN R_CONFIG"},
        // hf_cal walks every channel NUM_OF_CHAN gives, not only the first.
        {"r_config", "SG_OUT CH3 5 6 X X O\n", "SG_OUT CH3_WDM 5 6 X X O\n",
         "VEXA ERROR-> TEST hf_cal: NO ROUTE SG_OUT - CH3 IN R_CONFIG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Station st;
        const auto path = st.s.station() / c.file;
        std::string text = StationFixture::read(path);
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        st.s.write(path, text.replace(at, std::string(c.from).size(), c.to));
        ASSERT_NO_FATAL_FAILURE(st.run_sequence(1));
        Terminal& t = *st.t;
        ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 60s)) << t.screen();
        EXPECT_TRUE(t.wait_for(c.message)) << t.screen();
        acknowledge(t);
        ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
        choose(t, 4);
        ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();
        EXPECT_FALSE(fs::exists(st.dlf())) << StationFixture::read(st.dlf());
        // The DUT keeps only what it had: nothing of an adjustment.
        EXPECT_EQ(st.nv_lines().find("nv 000418"), std::string::npos) << st.nv_lines();
    }
}
