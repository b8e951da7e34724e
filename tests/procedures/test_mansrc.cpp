// The manual sources on the simulated station: the voltage-reference
// calibration at a station whose RV81 is set by hand (TMODE m, the Ps
// record marked '*'), the operator told which cable to plug and which level
// to set, the simulated operator doing it, and the level checked on the
// DUT's own mean before the calibration uses it; a level set wrong is asked
// again and, set wrong every time, ends the test with nothing measured
// written. The rules of the layer: the mode from the bus flag, the
// generator by frequency, the value in a command text.
#include "cvr_fixture.h"

#include <algorithm>

#include "procedures/cvrcal.h"
#include "procedures/gtrigcal.h"
#include "procedures/hfcal.h"
#include "procedures/mansrc.h"
#include "procedures/procedures.h"
#include "sim/devices/vrx20_response.h"
#include "sim/devices/vrx20_trigger.h"

namespace vrx::test {
namespace {

// A station whose hand-set RV81 reaches channel 2 by a cable the operator
// plugs: its port, the cable and the path.
const std::string RV81_WIRING = "PORT 1 RV81 RV81 VOLTAGE REFERENCE OUTPUT\n"
                                "PORT 21 CH1 DUT CHANNEL 1 INPUT\n"
                                "PORT 22 CH2 DUT CHANNEL 2 INPUT\n"
                                "CABLE 40 1 22 50 OHM BNC CABLE, 1 M\n"
                                "BIND Ps 1 OUT 1\n"
                                "BIND DUT CH1 21\n"
                                "BIND DUT CH2 22\n";
const std::string RV81_ROUTES = "# $Revision: 1.1 $\n"
                                "# The hand-set reference's station.\n"
                                "1 RV81 RV81 VOLTAGE REFERENCE OUTPUT\n"
                                "21 CH1 DUT CHANNEL 1 INPUT\n"
                                "22 CH2 DUT CHANNEL 2 INPUT\n"
                                "####\n"
                                "40 C X 1 22 50 OHM BNC CABLE, 1 M\n"
                                "####\n"
                                "RV81 CH2 X X 40 X O\n"
                                "####\n";
const std::string HAND_PS = "INAME \"*Ps\" IDDRIVER \"rv81\" IADDRESS \"0\"";

class ManualSource : public CvrStation {
protected:
    // `policy` the operator line's words after "operator obey".
    void start_manual(const std::string& knobs, const std::string& policy, const std::string& how = "obey")
    {
        ::setenv("TMODE", "adm", 1);
        const auto wiring = root_ / "rv81.wiring";
        std::ofstream(wiring) << RV81_WIRING;
        start_station(knobs, "operator " + how + " source=" + policy + "\n", HAND_PS, "", wiring.string(),
                      RV81_ROUTES);
    }
    // The levels the simulated operator set, in order.
    std::vector<double> levels_set() const
    {
        std::vector<double> out;
        for (const auto& a : st_->sim_operator().actions()) {
            if (a.kind == sim::OperatorAction::Kind::set_level)
                out.push_back(a.volts);
        }
        return out;
    }
    bool cable_plugged() const
    {
        for (const auto& a : st_->sim_operator().actions()) {
            if (a.kind == sim::OperatorAction::Kind::connect && a.conn == 40)
                return true;
        }
        return false;
    }
};

TEST_F(ManualSource, TheOperatorSetsTheReferenceAsToldAndTheGainsAreFound)
{
    start_manual("cvr_drift=1.0", "obey");
    ASSERT_EQ(run_test("cvr_cal", cvr_cal), 0) << current_error_text();
    EXPECT_EQ(manual_source_mode(), SOURCE_HAND_RV81);
    EXPECT_TRUE(cable_plugged());
    // +V and -V of each range, and 0 V at the end.
    const std::vector<double> want = {1.0, -1.0, 0.1, -0.1, 0.01, -0.01, 0.0};
    EXPECT_EQ(levels_set(), want);
    for (int range : {CVR_X100, CVR_X10, CVR_X1})
        EXPECT_NEAR(stored_gain(range) / hidden_gain(range), 1.0, 0.0005) << range;
    // The Ps family was never called: the operator set every level.
    EXPECT_TRUE(inst_state().ps_source.id.empty());
    EXPECT_EQ(sent(":CH2:OFFSET 0.0"), 1);
}

TEST_F(ManualSource, ALevelSetWrongIsCaughtOnTheDutsOwnMean)
{
    struct Case {
        const char* how;
        const char* policy;
        int rc;
        std::vector<double> levels;  // the first levels set
    } cases[] = {
        // A slip once: the mean is far from the level, the operator is asked again.
        {"obey", "wrong_once", 0, {0.1, 1.0, -1.0}},
        // Every time: four tries, then the test ends and nothing is written.
        {"obey", "wrong", -1, {0.1, 0.1, 0.1, 0.1}},
        // Never set at all: the same four tries.
        {"ignore", "obey", -1, {}},
        // Set right, but the cable's far end on channel 1: channel 2 sees nothing.
        {"wrong_port", "obey", -1, {1.0, 1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.policy);
        TearDown();
        SetUp();
        start_manual("", c.policy, c.how);
        EXPECT_EQ(run_test("cvr_cal", cvr_cal), c.rc);
        const std::vector<double> set = levels_set();
        ASSERT_GE(set.size(), c.levels.size());
        EXPECT_EQ(std::vector<double>(set.begin(), set.begin() + static_cast<long>(c.levels.size())), c.levels);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), "TESTERROR-> psCvrCal: CANNOT SETUP DC LEVEL CORRECTLY");
            EXPECT_EQ(set.size(), c.levels.size());
            EXPECT_DOUBLE_EQ(stored_gain(CVR_X1), 1.0);
            EXPECT_DOUBLE_EQ(stored_gain(CVR_X10), 0.1);
            EXPECT_DOUBLE_EQ(stored_gain(CVR_X100), 0.01);
        } else {
            EXPECT_NE(stored_gain(CVR_X1), 1.0);
        }
    }
}

TEST_F(ManualSource, TheModeFollowsTmodeAndTheBusFlag)
{
    struct Case {
        const char* tmode;
        const char* ps;
        int kind;
        std::int16_t mode;
        const char* source;
    } cases[] = {
        {"ad", "INAME \"*Ps\" IDDRIVER \"rv81\" IADDRESS \"0\"", SOURCE_DC, SOURCE_AUTOMATIC, ""},
        {"adm", "INAME \"*Ps\" IDDRIVER \"rv81\" IADDRESS \"0\"", SOURCE_DC, SOURCE_HAND_RV81, "RV81"},
        {"adm", "INAME \"Ps\" IDDRIVER \"rv81\" IADDRESS \"12\"", SOURCE_DC, SOURCE_RV81_HAND_ROUTES, "RV81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmode) + " " + c.ps);
        ::setenv("TMODE", c.tmode, 1);
        reset_proc_state();
        std::ofstream(root_ / "c" / "vorevud" / "g_config")
            << "GVERSION \"$Revision: 1.4 $\"\nCEDAT ( ISYSTEMNO \"1\" " << c.ps
            << " IUNIT \"1\" IIDNO \"VV-2\" IDUEDATE \"n/a\" )\n";
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
        ASSERT_EQ(chooseSourceMode(c.kind), 0) << current_error_text();
        EXPECT_EQ(manual_source_mode(), c.mode);
        EXPECT_EQ(proc_state().manual.source, c.source);
    }
    // A DC source the station does not declare.
    std::ofstream(root_ / "c" / "vorevud" / "g_config") << "GVERSION \"$Revision: 1.4 $\"\n";
    ASSERT_EQ(ensure_g_config(1), 0);
    EXPECT_EQ(chooseSourceMode(SOURCE_DC), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CAN'T FIND INST Ps UNIT 1");
}

// A station whose rs31 and rs41 are set by hand, each joined to channel 1 by
// a cable the operator plugs.
const std::string GENERATOR_WIRING = "PORT 1 RS31 RS31 LOW FREQUENCY GENERATOR OUTPUT\n"
                                     "PORT 2 RS41 RS41 HIGH FREQUENCY GENERATOR OUTPUT HEAD\n"
                                     "PORT 21 CH1 DUT CHANNEL 1 INPUT\n"
                                     "PORT 22 CH2 DUT CHANNEL 2 INPUT\n"
                                     "CABLE 41 1 21 50 OHM BNC CABLE, 1 M\n"
                                     "CABLE 42 2 21 DIRECT\n"
                                     "BIND RS31 1 OUT 1\n"
                                     "BIND RS41 1 OUT 2\n"
                                     "BIND DUT CH1 21\n"
                                     "BIND DUT CH2 22\n";
const std::string GENERATOR_ROUTES = "# $Revision: 1.1 $\n"
                                     "# The hand-set generators' station.\n"
                                     "1 RS31 RS31 LOW FREQUENCY GENERATOR OUTPUT\n"
                                     "2 RS41 RS41 HIGH FREQUENCY GENERATOR OUTPUT HEAD\n"
                                     "21 CH1 DUT CHANNEL 1 INPUT\n"
                                     "22 CH2 DUT CHANNEL 2 INPUT\n"
                                     "####\n"
                                     "41 C 42 1 21 50 OHM BNC CABLE, 1 M\n"
                                     "42 C 41 2 21 DIRECT\n"
                                     "####\n"
                                     "RS31 CH1 X X 41 X O\n"
                                     "RS41 CH1 X X 42 X O\n"
                                     "####\n";

class HandGenerators : public CvrStation {
protected:
    void start_generators(const std::string& policy)
    {
        ::setenv("TMODE", "adm", 1);
        const auto wiring = root_ / "generators.wiring";
        std::ofstream(wiring) << GENERATOR_WIRING;
        start_station("", "operator obey source=" + policy + "\n", "INAME \"*Sg\" IDDRIVER \"rs31\" IADDRESS \"0\"", "",
                      wiring.string(), GENERATOR_ROUTES);
        ASSERT_EQ(chooseSourceMode(SOURCE_GENERATOR), 0) << current_error_text();
        ASSERT_EQ(manual_source_mode(), SOURCE_HAND_GENERATORS);
    }
    const sim::OperatorAction* last_setting() const
    {
        const sim::OperatorAction* last = nullptr;
        for (const auto& a : st_->sim_operator().actions()) {
            if (a.kind == sim::OperatorAction::Kind::set_generator)
                last = &a;
        }
        return last;
    }
};

TEST_F(HandGenerators, TheOperatorIsGuidedToTheSignalAndItIsCheckedOnTheDut)
{
    struct Case {
        const char* what;
        const char* policy;
        const char* command;
        double hz;       // of the route, and the generator chosen by it
        double vdiv;
        int kind;
        int rc;
        double vpp, set_hz;  // what the operator set last
        const char* message;
    } cases[] = {
        {"level and frequency", "obey", "FREQ 5e6; VPP 0.6", 5e6, 0.1, CHECK_LEVEL_AND_FREQUENCY, 0, 0.6, 5e6, ""},
        // At 1 V/div the wanted amplitude is 4 divisions, whatever is asked.
        {"4 divisions from 1 V/div", "obey", "FREQ 1e6; VPP 6", 1e6, 1.0, CHECK_LEVEL_AND_FREQUENCY, 0, 4.0, 1e6, ""},
        {"the rs31's reference", "obey", "FREQ 5e6", 5e6, 0.1, CHECK_REFERENCE, 0, 0.6, 50000.0, ""},
        {"the rs41's reference", "obey", "FREQ 3e8", 3e8, 0.1, CHECK_REFERENCE, 0, 0.6, 6e6, ""},
        {"frequency only", "obey", "FREQ 2e6", 2e6, 0.1, CHECK_FREQUENCY, 0, 0.5, 2e6, ""},
        {"a slip once, asked again", "wrong_once", "FREQ 5e6; VPP 0.6", 5e6, 0.1, CHECK_LEVEL_AND_FREQUENCY, 0, 0.6,
         5e6, ""},
        {"a slip every time", "wrong", "FREQ 5e6; VPP 0.6", 5e6, 0.1, CHECK_LEVEL_AND_FREQUENCY, -1, 0.06, 5e6,
         "TESTERROR-> sgManCheck: CANNOT SETUP SIGNAL CORRECTLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start_generators(c.policy);
        ASSERT_NE(DutWrite((":CH1:VOLTS " + std::to_string(c.vdiv)).c_str()), -1);
        ASSERT_EQ(manRoute("CH1", "", c.hz), 0) << current_error_text();
        const HandGenerator g = generator_for(c.hz);
        EXPECT_EQ(proc_state().manual.last_generator, g);
        const int rc = sgManCheck(c.command, g, "CH1", 6, c.kind, 0.1);
        EXPECT_EQ(rc, c.rc) << current_error_text();
        if (rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        const sim::OperatorAction* set = last_setting();
        ASSERT_NE(set, nullptr);
        EXPECT_NEAR(set->volts, c.vpp, 1e-9);
        EXPECT_DOUBLE_EQ(set->hz, c.set_hz);
    }
}

TEST_F(HandGenerators, TheSameConnectionAgainIsAskedForOnce)
{
    start_generators("obey");
    ASSERT_NE(DutWrite(":CH1:VOLTS 0.05"), -1);
    ASSERT_EQ(manRoute("CH1", "", 1e6), 0) << current_error_text();
    ASSERT_EQ(manRoute("CH1", "", 2e6), 0) << current_error_text();
    ASSERT_EQ(manRoute("CH1", "", 245e6), 0) << current_error_text();
    // The rs31 twice (the second time no RESET and nothing to do), then the rs41.
    int connects = 0;
    for (const auto& a : st_->sim_operator().actions())
        connects += a.kind == sim::OperatorAction::Kind::connect;
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(proc_state().manual.last_generator, GEN_RS41);
}

// A station whose rs31 and rs41 reach every channel by cables the operator
// plugs, for the calibrations that walk the channels.
std::string four_channel_generator_wiring()
{
    std::string w = "PORT 1 RS31 RS31 LOW FREQUENCY GENERATOR OUTPUT\n"
                    "PORT 2 RS41 RS41 HIGH FREQUENCY GENERATOR OUTPUT HEAD\n";
    for (int c = 1; c <= 4; ++c)
        w += "PORT " + std::to_string(20 + c) + " CH" + std::to_string(c) + " DUT CHANNEL " + std::to_string(c) +
             " INPUT\n";
    for (int c = 1; c <= 4; ++c) {
        w += "CABLE " + std::to_string(40 + c) + " 1 " + std::to_string(20 + c) + " 50 OHM BNC CABLE, 1 M\n";
        w += "CABLE " + std::to_string(50 + c) + " 2 " + std::to_string(20 + c) + " DIRECT\n";
    }
    w += "BIND RS31 1 OUT 1\nBIND RS41 1 OUT 2\n";
    for (int c = 1; c <= 4; ++c)
        w += "BIND DUT CH" + std::to_string(c) + " " + std::to_string(20 + c) + "\n";
    return w;
}

std::string four_channel_generator_routes()
{
    std::string r = "# $Revision: 1.1 $\n"
                    "# The hand-set generators' station, every channel.\n"
                    "1 RS31 RS31 LOW FREQUENCY GENERATOR OUTPUT\n"
                    "2 RS41 RS41 HIGH FREQUENCY GENERATOR OUTPUT HEAD\n";
    for (int c = 1; c <= 4; ++c)
        r += std::to_string(20 + c) + " CH" + std::to_string(c) + " DUT CHANNEL " + std::to_string(c) + " INPUT\n";
    r += "####\n";
    for (int c = 1; c <= 4; ++c) {
        r += std::to_string(40 + c) + " C X 1 " + std::to_string(20 + c) + " 50 OHM BNC CABLE, 1 M\n";
        r += std::to_string(50 + c) + " C X 2 " + std::to_string(20 + c) + " DIRECT\n";
    }
    r += "####\n";
    for (int c = 1; c <= 4; ++c) {
        r += "RS31 CH" + std::to_string(c) + " X X " + std::to_string(40 + c) + " X O\n";
        r += "RS41 CH" + std::to_string(c) + " X X " + std::to_string(50 + c) + " X O\n";
    }
    return r + "####\n";
}

TEST_F(HandGenerators, AGeneratorOperationTakesTheGeneratorItsFrequencyNeeds)
{
    start_generators("obey");
    ASSERT_NE(DutWrite(":CH1:VOLTS 0.1"), -1);
    ASSERT_EQ(connectGenerator("CH1", "", 1e6), 0) << current_error_text();
    EXPECT_EQ(proc_state().manual.last_generator, GEN_RS31);
    const GeneratorCheck check{"CH1", 6, 0.1};
    // Nothing to do: no box, no connection.
    const std::size_t before = st_->sim_operator().actions().size();
    ASSERT_EQ(sgOperation("OUT OFF", GEN_NO_CHANGE, check), 0);
    EXPECT_EQ(st_->sim_operator().actions().size(), before);
    // 300 MHz is the rs41's: its head goes where the rs31's cable was.
    ASSERT_EQ(sgOperation("FREQ 3e8; VPP 0.6; OUT ON", GEN_LEVEL_AND_FREQUENCY, check), 0) << current_error_text();
    EXPECT_EQ(proc_state().manual.last_generator, GEN_RS41);
    const auto& acts = st_->sim_operator().actions();
    bool rs41_plugged = false;
    for (const auto& a : acts)
        rs41_plugged = rs41_plugged || (a.kind == sim::OperatorAction::Kind::connect && a.conn == 42);
    EXPECT_TRUE(rs41_plugged);
    ASSERT_EQ(acts.back().kind, sim::OperatorAction::Kind::set_generator);
    EXPECT_DOUBLE_EQ(acts.back().hz, 3e8);
    // The DUT's time base is back as it was before the check.
    double scale = 0.0;
    ASSERT_EQ(readDutNum(":HORIZONTAL:MAIN:SCALE?", &scale), 0);
    EXPECT_DOUBLE_EQ(scale, proc_state().manual.saved_time_per_div);
    // Output off: the signal comes off the DUT.
    ASSERT_EQ(sgOperation("OUT OFF", GEN_OUTPUT_OFF, check), 0) << current_error_text();
    EXPECT_EQ(st_->sim_operator().actions().back().kind, sim::OperatorAction::Kind::remove);
    EXPECT_EQ(sgOperation("OUT OFF", 7, check), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> NO GENERATOR CHANGE 7");
}

namespace v20 = sim::vrx20;

// The frequency-response calibration with the generators set by hand: the
// operator removes the signal for each noise measurement, plugs it back,
// sets the rs31's reference and then the calibration frequency, and every
// setting is checked on the DUT before the search uses it.
class HandGeneratorsHfCal : public HandGenerators {
protected:
    void start_hf(const std::string& policy, const std::string& knobs = "distortion_x=0")
    {
        ::setenv("TMODE", "adm", 1);
        const auto wiring = root_ / "generators4.wiring";
        std::ofstream(wiring) << four_channel_generator_wiring();
        start_station(knobs, "operator obey source=" + policy + "\n", "INAME \"*Sg\" IDDRIVER \"rs31\" IADDRESS \"0\"",
                      "", wiring.string(), four_channel_generator_routes());
    }
    int nv_word(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 2, &raw), v20::NvRam::Access::ok);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    }
    std::vector<int> words()
    {
        std::vector<int> out;
        for (int c = 1; c <= 4; ++c) {
            for (int k = 1; k <= v20::VDIV_SETTINGS; ++k)
                out.push_back(nv_word(v20::hf_word_address(c, k)));
            out.push_back(nv_word(v20::trans_word_address(c)));
        }
        return out;
    }
    // The hidden response of channel c at setting k with the words NV RAM
    // holds, at f against `reference_hz`, in dB.
    double hidden_db(int c, int k, double f, double reference_hz)
    {
        const v20::ResponseParams& p = dut()->hidden().channel[static_cast<std::size_t>(c - 1)].response;
        v20::ResponseState st;
        st.k = k;
        st.hf_word = nv_word(v20::hf_word_address(c, k));
        st.trans_word = nv_word(v20::trans_word_address(c));
        return 20.0 * std::log10(v20::response_gain(p, st, f) / v20::response_gain(p, st, reference_hz));
    }
    std::vector<double> frequencies_set() const
    {
        std::vector<double> out;
        for (const auto& a : st_->sim_operator().actions()) {
            if (a.kind == sim::OperatorAction::Kind::set_generator)
                out.push_back(a.hz);
        }
        return out;
    }
};

TEST_F(HandGeneratorsHfCal, TheOperatorSetsTheGeneratorsAndTheWordsReachTheTarget)
{
    start_hf("obey");
    ASSERT_EQ(run_test("hf_cal", hf_cal), 0) << current_error_text() << dlf();
    EXPECT_EQ(manual_source_mode(), SOURCE_HAND_GENERATORS);
    // No bus command reached a generator: the operator set every signal.
    EXPECT_TRUE(inst_state().sg_source.id.empty());
    // The references and the calibration frequencies, all on the rs31.
    const std::vector<double> f = frequencies_set();
    for (double hz : {10e6, 11e6, 200e6, 1.5e6})
        EXPECT_NE(std::find(f.begin(), f.end(), hz), f.end()) << hz;
    const std::string log = dlf();
    EXPECT_EQ(log.find("PRSLT \"F"), std::string::npos) << log;
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE("CH" + std::to_string(c));
        // Against the reference the operator set, each setting is at the target.
        for (int k = 3; k <= 10; ++k) {
            EXPECT_NEAR(hidden_db(c, k, 200e6, v20::REFERENCE_HZ), -2.0, 0.04) << "setting " << k;
            EXPECT_GE(nv_word(v20::hf_word_address(c, k)), 600);
            EXPECT_LE(nv_word(v20::hf_word_address(c, k)), 3000);
        }
        EXPECT_NEAR(hidden_db(c, 7, 1.5e6, 11e6), 0.0, 0.04);
    }
    EXPECT_EQ(nv_long(12584), 548);
}

TEST_F(HandGeneratorsHfCal, ASlipEveryTimeEndsItWithNothingStored)
{
    start_hf("wrong");
    const std::vector<int> before = words();
    EXPECT_EQ(run_test("hf_cal", hf_cal), -1);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> sgManCheck: CANNOT SETUP SIGNAL CORRECTLY");
    // Four tries at the first reference, each a tenth of the level.
    EXPECT_EQ(frequencies_set().size(), 4u);
    EXPECT_EQ(words(), before);
    EXPECT_EQ(nv_long(12584), 552);
}

// The RS72 on the bus, its output joined to channel 1 by a cable the
// operator plugs.
const std::string RS72_WIRING = "PORT 1 RS72 RS72 SIGNAL GENERATOR RF OUTPUT\n"
                                "PORT 21 CH1 DUT CHANNEL 1 INPUT\n"
                                "CABLE 41 1 21 50 OHM BNC CABLE, 1 M\n"
                                "BIND Sg 1 OUT 1\n"
                                "BIND DUT CH1 21\n";
const std::string RS72_ROUTES = "# $Revision: 1.1 $\n"
                                "# The RS72 on hand connections.\n"
                                "1 RS72 RS72 SIGNAL GENERATOR RF OUTPUT\n"
                                "21 CH1 DUT CHANNEL 1 INPUT\n"
                                "####\n"
                                "41 C X 1 21 50 OHM BNC CABLE, 1 M\n"
                                "####\n"
                                "RS72 CH1 X X 41 X O\n"
                                "####\n";

// The glitch-trigger ramps with the generator set by hand (every width's
// frequency and level by the operator, checked on the DUT) and with the
// RS72 on the bus but its cable plugged by hand: either way the ramps
// found are the unit's own.
class ManualGlitchRamps : public HandGenerators {
protected:
    void start_mode(std::int16_t mode, const std::string& policy = "obey")
    {
        ::setenv("TMODE", "adm", 1);
        const auto wiring = root_ / "glitch.wiring";
        if (mode == SOURCE_HAND_GENERATORS) {
            std::ofstream(wiring) << GENERATOR_WIRING;
            start_station("", "operator obey source=" + policy + "\n", "INAME \"*Sg\" IDDRIVER \"rs31\" IADDRESS \"0\"",
                          "", wiring.string(), GENERATOR_ROUTES);
        } else {
            std::ofstream(wiring) << RS72_WIRING;
            start_station("", "operator obey\n", "INAME \"Sg\" IDDRIVER \"rs72\" IADDRESS \"19\"",
                          "device 0 19 rs72 unit=1 seed=117 flatness_db=0\n", wiring.string(), RS72_ROUTES);
        }
    }
    double nv_float(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 8, &raw), sim::vrx20::NvRam::Access::ok);
        double d = 0.0;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    int connects() const
    {
        int n = 0;
        for (const auto& a : st_->sim_operator().actions())
            n += a.kind == sim::OperatorAction::Kind::connect;
        return n;
    }
};

TEST_F(ManualGlitchRamps, EachModeFindsTheUnitsRamps)
{
    namespace v = sim::vrx20;
    for (std::int16_t mode : {SOURCE_HAND_GENERATORS, SOURCE_RS72_HAND_ROUTES}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        start_mode(mode);
        ASSERT_EQ(run_test("glitch_trig_cal", glitch_trig_cal), 0) << current_error_text() << dlf();
        EXPECT_EQ(manual_source_mode(), mode);
        EXPECT_EQ(dlf().find("PRSLT \"F"), std::string::npos) << dlf();
        for (int j = 0; j < v::RAMPS; ++j) {
            SCOPED_TRACE("ramp " + std::to_string(j));
            const v::Ramp& r = dut()->hidden().trigger.ramp[static_cast<std::size_t>(j)];
            const std::uint32_t at = v::RAMP_ADDRESS + v::RAMP_STRIDE * static_cast<std::uint32_t>(j);
            EXPECT_NEAR(nv_float(at) * 1e9, r.k, 0.02 * r.k);
            EXPECT_NEAR(nv_float(at + 8) * 1e9, r.t, j % 2 == 0 ? 0.05 : 0.5);
            EXPECT_NEAR(static_cast<double>(nv_long(at + 16)), r.c, 3.0);
        }
        // The cable was asked for once and stayed.
        EXPECT_EQ(connects(), 1);
        if (mode == SOURCE_HAND_GENERATORS) {
            // Three widths a ramp, each set by the operator (a width the DUT's
            // response shows smaller set again); no bus command to a generator.
            int settings = 0;
            for (const auto& a : st_->sim_operator().actions())
                settings += a.kind == sim::OperatorAction::Kind::set_generator;
            EXPECT_GE(settings, 12);
            EXPECT_LE(settings, 16);
            EXPECT_TRUE(inst_state().sg_source.id.empty());
        } else {
            EXPECT_FALSE(inst_state().sg_source.id.empty());
        }
    }
}

TEST_F(ManualGlitchRamps, AWidthSetWrongEndsItAndNoRampIsStored)
{
    namespace v = sim::vrx20;
    start_mode(SOURCE_HAND_GENERATORS, "wrong");
    const double k_before = nv_float(v::RAMP_ADDRESS);
    EXPECT_EQ(run_test("glitch_trig_cal", glitch_trig_cal), -1);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> sgManCheck: CANNOT SETUP SIGNAL CORRECTLY");
    EXPECT_DOUBLE_EQ(nv_float(v::RAMP_ADDRESS), k_before);
    EXPECT_EQ(nv_long(1032), 552);
}

TEST(ManualSourceRules, NoOperatorGeneratorByFrequencyAndValuesOfACommand)
{
    // With nobody at the station a box would wait for ever: the guidance ends.
    clear_error();
    EXPECT_EQ(psCvrCal("RESET", "CH2"), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> NO OPERATOR TO SET THE SOURCE");

    EXPECT_EQ(generator_for(244999999.0), GEN_RS31);
    EXPECT_EQ(generator_for(245000000.0), GEN_RS41);
    struct Case {
        const char* command;
        const char* word;
        bool found;
        double value;
    } cases[] = {
        {"VOLTS 1.500000e+00", "VOLTS", true, 1.5},
        {"FREQ 5e6; VPP 0.7; OUT ON", "FREQ", true, 5e6},
        {"freq 2.5e8;vpp 1", "VPP", true, 1.0},
        {"VOLTS X", "VOLTS", false, 0.0},
        {"RESET", "VOLTS", false, 0.0},
        {"MVOLTS 3", "VOLTS", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        double v = 0.0;
        EXPECT_EQ(command_value(c.command, c.word, &v), c.found);
        if (c.found) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

}  // namespace
}  // namespace vrx::test
