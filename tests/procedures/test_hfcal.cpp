// The frequency-response calibration on the simulated station: the shipped
// instruments, wiring, routes and correction table beside a simulated
// VRX24, the shipped control file. The words it finds are checked against
// the unit's hidden response, and the faults it must catch end it before a
// word is written from a search.
#include "proc_fixture.h"

#include <cmath>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/inst_config.h"
#include "procedures/calstat.h"
#include "procedures/hfcal.h"
#include "procedures/procedures.h"
#include "routing/os_route_init.h"
#include "sim/devices/vrx20_response.h"

namespace vrx::test {
namespace {

namespace v20 = sim::vrx20;

constexpr double F_CAL = 200e6;
constexpr double TARGET_DB = -2.0;
constexpr std::uint32_t HF_ICON_WORD = 12584;

std::string station_instruments()
{
    // The shipped description's board 0, its wiring, without its DUT.
    std::istringstream in(shipped_file("sim/station.sim"));
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("device 0 ", 0) == 0)
            out += line + "\n";
    }
    return out + "wiring " + std::string(VRX_SOURCE_DIR) + "/station/sim/wiring\n";
}

class HfCal : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        const auto vorevud = root_ / "c" / "vorevud";
        for (const char* f : {"g_config", "r_config", "sg1.tbl"})
            std::ofstream(vorevud / f, std::ios::binary) << shipped_file(f);
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
        reset_route_state();
        ASSERT_EQ(load_r_config(), 0) << current_error_text();
        use_sequence("ADJ");
    }
    void TearDown() override
    {
        reset_route_state();
        ProcedureTest::TearDown();
    }
    // The station with the DUT's knobs; the generator flat unless asked.
    void start_station(const std::string& knobs = "", const std::string& generator = "flatness_db=0")
    {
        std::string devices = station_instruments();
        const std::string rs72 = "device 0 19 rs72 unit=1 seed=117";
        devices.replace(devices.find(rs72), rs72.size(), rs72 + " " + generator);
        start_dut(knobs, devices);
        // The sequence start: the calibration status words and their addresses.
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_EQ(calStart(), 0) << current_error_text();
    }

    std::int64_t nv_word(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 2, &raw), v20::NvRam::Access::ok);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    }
    int hf_word(int c, int k) { return static_cast<int>(nv_word(v20::hf_word_address(c, k))); }
    int trans_word(int c) { return static_cast<int>(nv_word(v20::trans_word_address(c))); }

    // The hidden response of channel c at setting k with the words NV RAM
    // holds (or `word`), in dB at f relative to 10 MHz.
    double hidden_db(int c, int k, double f, int word = -1)
    {
        const v20::ResponseParams& p = dut()->hidden().channel[static_cast<std::size_t>(c - 1)].response;
        v20::ResponseState st;
        st.k = k;
        st.hf_word = word >= 0 ? word : hf_word(c, k);
        st.trans_word = trans_word(c);
        return 20.0 * std::log10(v20::response_gain(p, st, f) / v20::response_gain(p, st, v20::REFERENCE_HZ));
    }
    // The step results of the data log, in order, "P"/"F".
    std::string results() const
    {
        const std::string log = dlf();
        std::string out;
        for (auto at = log.find("PRSLT \""); at != std::string::npos; at = log.find("PRSLT \"", at + 1))
            out += log[at + 7];
        return out;
    }
};

// The hidden response is the front end's linear one; the calibration sets
// what a 6-division sine shows, which a unit's third harmonic compresses or
// stretches by up to 0.05 dB. Where the words are checked against the
// hidden response the front end is linear.
constexpr const char* LINEAR = "distortion_x=0";
// The search stops within 0.03 dB of what it reads; the readings, at 1 V/div
// a sine of 1.4 divisions, carry up to a hundredth more of noise.
constexpr double FOUND_DB = 0.03 + 0.01;

TEST_F(HfCal, EveryWordItFindsGivesTheTargetResponseAndTheWordsAreStored)
{
    start_station(LINEAR);
    // What the unit would show left at the initial word: far below the target.
    for (int c = 1; c <= 4; ++c)
        EXPECT_LT(hidden_db(c, 7, F_CAL, 4095), -3.0) << c;

    ASSERT_EQ(run_test("hf_cal", hf_cal), 0) << current_error_text() << dlf();
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE("CH" + std::to_string(c));
        for (int k = 3; k <= 10; ++k) {
            EXPECT_NEAR(hidden_db(c, k, F_CAL), TARGET_DB, FOUND_DB) << "setting " << k;
            EXPECT_GE(hf_word(c, k), 600);
            EXPECT_LE(hf_word(c, k), 3000);
        }
        // The settings that share a network share its word.
        for (int k : {1, 2})
            EXPECT_EQ(hf_word(c, k), hf_word(c, 3));
        for (int k : {11, 12, 13})
            EXPECT_EQ(hf_word(c, k), hf_word(c, 10));
        // The transition is flat: 1.5 MHz against 11 MHz.
        EXPECT_NEAR(hidden_db(c, 7, 1.5e6) - hidden_db(c, 7, 11e6), 0.0, FOUND_DB);
        EXPECT_EQ(nv_word(12560 + 2 * c), 2048);  // TRANS_CAL_FISO
    }
    EXPECT_EQ(nv_long(HF_ICON_WORD), 548);
    // Calibration temperature, as the DUT gave it.
    std::uint64_t temp = 0;
    ASSERT_EQ(dut()->nv().read(v20::CAL_TEMP_ADDRESS, 1, &temp), v20::NvRam::Access::ok);
    EXPECT_GE(temp, 23u);
    const std::string log = dlf();
    EXPECT_NE(log.find("\"CH1 100mV Cal freq (MHz)\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"CH4 1V Cal freq (MHz)\""), std::string::npos);
    EXPECT_EQ(results().find('F'), std::string::npos) << results();
    EXPECT_EQ(count_sent("CALIBRATE:STORE?"), 1);
}

TEST_F(HfCal, EachModelsControlFileCalibratesItsDut)
{
    struct Case {
        const char* model;
        int channels;
        double f_cal, target_db;
    } cases[] = {
        {"VRX21", 2, 100e6, -2.0},
        {"VRX28", 4, 500e6, -2.0},
        {"VRX29", 4, 500e6, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        run().dut.name = c.model;
        open_control(shipped_file((std::string(c.model) + ".CON").c_str()));
        use_sequence("ADJ");
        start_station(std::string("model=") + c.model + " " + LINEAR);
        // The DUT preparation's NUM_OF_CHAN.
        step_state().dut_channels = static_cast<std::int16_t>(c.channels);
        ASSERT_EQ(run_test("hf_cal", hf_cal), 0) << current_error_text();
        for (int ch = 1; ch <= c.channels; ++ch) {
            for (int k : {3, 7, 10})
                EXPECT_NEAR(hidden_db(ch, k, c.f_cal), c.target_db, FOUND_DB) << "CH" << ch << " setting " << k;
        }
        EXPECT_EQ(nv_long(HF_ICON_WORD), 548);
    }
}

TEST_F(HfCal, ATargetOutOfReachPinsTheWordAndTheLimitsFailIt)
{
    start_station("hf_unreachable=2");
    EXPECT_EQ(run_test("hf_cal", hf_cal), -1);
    EXPECT_NE(std::string(current_error_text()).find("endTest(): TEST FAILED"), std::string::npos)
        << current_error_text();
    for (int k = 3; k <= 10; ++k) {
        EXPECT_EQ(hf_word(2, k), 0) << k;
        EXPECT_NEAR(hidden_db(1, k, F_CAL), TARGET_DB, 0.03) << k;
    }
    // Channel 2's word steps and its response fail; the dip ratio passes.
    const std::string log = dlf();
    const auto ch2 = log.find("PSTPD \"CH2  HF compensation at 5 mV/div\"");
    ASSERT_NE(ch2, std::string::npos) << log;
    EXPECT_NE(log.rfind("PRSLT \"F\"", ch2), std::string::npos);
    EXPECT_EQ(nv_long(HF_ICON_WORD), 549);
    EXPECT_EQ(count_sent("CALIBRATE:STORE?"), 1);
}

TEST_F(HfCal, NoSignalOrTooMuchNoiseEndsItBeforeASearchWritesAWord)
{
    struct Case {
        const char* knobs;
        int channel;
        const char* message;
    } cases[] = {
        {"dead=1", 1, "TESTERROR-> runStep: NO SINEWAVE SIGNAL PRESENT"},
        {"noisy=3", 3, "TESTERROR-> runStep: NO-SIGNAL NOISE TOO HIGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start_station(c.knobs);
        const int before = trans_word(c.channel);
        EXPECT_EQ(run_test("hf_cal", hf_cal), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        // The transition section comes first: the faulty channel's word is
        // the one it had, nothing was sent for it, and no search began.
        EXPECT_EQ(trans_word(c.channel), before);
        EXPECT_EQ(count_sent("WORDCONSTANT:ATOFFSET 12544, " + std::to_string(c.channel)), 0);
        EXPECT_EQ(count_sent("setdac " + std::to_string(50 + c.channel)), 0);
        EXPECT_EQ(count_sent("CALIBRATE:STORE?"), 0);
    }
}

TEST_F(HfCal, AGeneratorThatTakesNoCommandEndsItWithTheDriversMessage)
{
    start_station("", "flatness_db=0 stuck");
    EXPECT_EQ(run_test("hf_cal", hf_cal), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CANNOT RESET Sg");
    EXPECT_EQ(count_sent("setdac"), 0);
    EXPECT_EQ(count_sent("WORDCONSTANT:ATOFFSET 12544"), 0);
}

TEST_F(HfCal, ABadTableIsRefusedBeforeTheDutMeasures)
{
#define FIRST_STEP "text = PTABLE ( \"5.0e-3\" \"200e6\" \"3\" \"-2.0\" \"0\" )"
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {FIRST_STEP, FIRST_STEP "\n        text = DIPFREQTABLE ( \"100e6\" \"190e6\" \"2e6\" \"-2.0\" \"1\" )",
         "CONTROL FILE ERROR: DIPFREQTABLE HAS MORE THAN 40 FREQUENCIES"},
        {FIRST_STEP, FIRST_STEP "\n        text = DIPFREQTABLE ( \"100e6\" \"180e6\" \"0\" \"-2.0\" \"1\" )",
         "CONTROL FILE ERROR: DIPFREQTABLE HAS MORE THAN 40 FREQUENCIES"},
        {FIRST_STEP, FIRST_STEP "\n        text = DIPFREQTABLE ( \"100e6\" \"180e6\" \"20e6\" \"-2.0\" )",
         "CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES"},
        {FIRST_STEP, "text = PTABLE ( \"5.0e-3\" \"200e6\" \"0\" \"-2.0\" \"0\" )", "CONTROL FILE ERROR: TABLE ENTRY ERROR"},
        {"text = PTABLE ( \"1.0e-1\" \"1.5e6\" \"0.0\" \"0\" )", "text = PTABLE ( \"1.0e-1\" \"1.5e6\" \"0.0\" )",
         "CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES"},
        {"text = PTABLE ( \"1.0e-1\" \"1.5e6\" \"0.0\" \"0\" )", "text = PTABLE ( \"1.0e-1\" \"1.5e6x\" \"0.0\" \"0\" )",
         "CONTROL FILE ERROR: TABLE ENTRY ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        TearDown();
        SetUp();
        // Only the calibration section, so the table is the first one met.
        std::string text = edited(shipped_file("VRX24.CON"), c.from, c.to);
        if (std::string(c.from) == FIRST_STEP)
            text = edited(text, "text = SECTIONS ( \"trans\" \"hfcal\" \"temp\" )", "text = SECTIONS ( \"hfcal\" )");
        open_control(text);
        use_sequence("ADJ");
        start_station();
        EXPECT_EQ(run_test("hf_cal", hf_cal), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(count_sent(":MEASUREMENT:IMMED:VALUE?"), 0);
        EXPECT_EQ(count_sent("setdac"), 0);
    }
#undef FIRST_STEP
}

TEST_F(HfCal, CalcDacCombinesTheChannelsStoredWords)
{
    // Word 3 minus word 5 into word 1; a difference below 0 is 0.
    struct Case {
        int w3, w5, expected;
    } cases[] = {{2500, 700, 1800}, {700, 2500, 0}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        std::string text = edited(shipped_file("VRX24.CON"), "text = CALC_DAC ( \"3\" )", "text = CALC_DAC ( \"3\" \"-\" \"5\" )");
        text = edited(text, "text = SECTIONS ( \"trans\" \"hfcal\" \"temp\" )", "text = SECTIONS ( \"hfcal\" )");
        // The calibration steps go: the words are the test's.
        const auto first = text.find("      step = 10 (\n        name \"HF compensation at 5 mV/div\"");
        const auto copies = text.find("      step = 90 (");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(copies, std::string::npos);
        text.erase(first, copies - first);
        text = edited(text, "variable = CAL_OFFSET ( value 13 )", "variable = CAL_OFFSET ( value 0 )");
        open_control(text);
        use_sequence("ADJ");
        start_station();
        ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
        ASSERT_EQ(setWordConst(12288, 3, static_cast<std::int16_t>(c.w3)), 0);
        ASSERT_EQ(setWordConst(12288, 5, static_cast<std::int16_t>(c.w5)), 0);
        (void)run_test("hf_cal", hf_cal);
        EXPECT_EQ(hf_word(1, 1), c.expected);
        EXPECT_NE(dlf().find("PMSVL \"" + std::to_string(c.expected) + "\""), std::string::npos) << dlf();
    }
}

TEST_F(HfCal, AScreeningRunWritesItsDataFileAndStoresNothing)
{
    std::string text = edited(shipped_file("VRX24.CON"), "sequence = PV (", "sequence = SCREEN ( hf_cal = hf_cal )\n  sequence = PV (");
    text = edited(text, "text = SECTIONS ( \"trans\" \"hfcal\" \"temp\" )", "text = SECTIONS ( \"screen\" )");
    text = edited(text, "    section = trans (", R"(    section = screen (
      text = TEST_TYPE ( "BW_SCREEN" )
      variable = WRITE_DATA_FILE ( value 1 )
      text = CHANNELS ( "1" )
      text = MF_SET_SEC ( ":SELECT:CH%d ON" "CH%d:IMPEDANCE FIFTY" ":TRIGGER:MAIN:EDGE:SOURCE CH%d" ":HORIZONTAL:MAIN:SCALE 2.0e-8" )
      step = 10 (
        name "Flatness over V/div switching"
        text = PTABLE ( "1.0e-1" "2.0e-1" "200e6" "6" "1" "1" "1" )
        text = MF_SET_LOC ( "NONE" )
        spectype = SCREEN ( absolute 0.0, 2.0 unit "%" )
      )
    )
    section = trans ()");
    open_control(text);
    use_sequence("SCREEN");
    start_station();
    ASSERT_EQ(run_test("hf_cal", hf_cal), 0) << current_error_text() << dlf();
    EXPECT_EQ(count_sent("CALIBRATE:STORE?"), 0);
    std::ifstream in(root_ / "relay.var");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "VRX24 B010123");
    EXPECT_EQ(lines[2], "Channel 1 Data");
    EXPECT_EQ(lines[3].rfind("1:\t", 0), 0u) << lines[3];
    EXPECT_EQ(lines[8].rfind("6:\t", 0), 0u) << lines[8];
    EXPECT_EQ(lines[10].rfind("CH1  Flatness over V/div switching ", 0), 0u) << lines[10];
    // The spread of a settled channel is small but not nothing.
    const double spread = std::strtod(lines[10].c_str() + lines[10].rfind(' '), nullptr);
    EXPECT_GT(spread, 0.0);
    EXPECT_LT(spread, 2.0);
}

TEST(HfCalTables, DipScansAndLabels)
{
    EXPECT_EQ(dip_point_count(100e6, 180e6, 20e6), 5);
    EXPECT_EQ(dip_point_count(150e6, 150e6, 0.0), 1);
    EXPECT_EQ(dip_point_count(100e6, 139e6, 1e6), 40);
    EXPECT_EQ(dip_point_count(100e6, 140e6, 1e6), -1);
    EXPECT_EQ(dip_point_count(100e6, 180e6, 0.0), -1);
    EXPECT_EQ(dip_point_count(180e6, 100e6, 1e6), -1);
    EXPECT_EQ(cal_freq_label(1, 2.0), "CH1 2V Cal freq (MHz)");
    EXPECT_EQ(cal_freq_label(1, 0.01), "CH1 10mV Cal freq (MHz)");
}

}  // namespace
}  // namespace vrx::test
