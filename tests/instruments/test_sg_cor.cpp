// The path-loss correction as the drivers use it, through the Fluke 6060
// (the full lookup, V rms) and the RS72 (the step lookup, Vpp) on their
// simulated generators: PATH and its block, the last setting of a command
// corrected, ATTEN with and without a path, PATH OFF, RESET, and every way
// a table is refused.
#include <cstdio>
#include <filesystem>
#include <string>

#include "instruments/inst_util.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

const GeneratorId FLUKE{"SN-1", "01/02/96"};
const GeneratorId RS72{"RS72-9", "02/03/96"};
const std::string CH1_TEXT = "1:O102,103,104,201,301,401,501,601,701,711;O901;O1001,1101;C101";
const std::string CH2_TEXT = "1:O101,103,104,202,302,402,502,602,701,722;O1002,1102;C102";

std::string header(const std::string& name, const GeneratorId& id, const std::string& more = "")
{
    return "Serial_No " + id.serial + "\nInst_name " + name + "\nInst_cal_date " + id.cal_date + "\n" + more + "####\n";
}

// The Fluke's: CH1 rises with frequency and level, CH2 is a flat 2.
const std::string FLUKE_BLOCKS = "dbm_val: -20,0,10\nPath_content:" + CH1_TEXT +
                                 "\n1e5 1.10 1.20 1.30\n1e8 1.50 1.60 1.70\n####\n"
                                 "dbm_val: -20,0,10\nPath_content:" + CH2_TEXT + "\n1e5 2 2 2\n1e8 2 2 2\n";

constexpr double VPP_PER_VRMS = 2.8284271;
constexpr double ZERO_DBM_VPP = 0.632455532;

std::string ap(double vrms)
{
    char text[48];
    std::snprintf(text, sizeof text, "AP%lfV", vrms);
    return text;
}

// CH1's factor at 0 dBm and f (Hz).
double ch1_at_0dbm(double f) { return 1.20 + 0.40 * (f - 1e5) / (1e8 - 1e5); }

class SgCorrection : public SourceStation {
protected:
    void SetUp() override
    {
        SourceStation::SetUp();
        start("device 0 19 fl6060 model=fl6062 unit=1 flatness_db=0\n"
              "device 0 17 fl6060 model=fl6062 unit=2 flatness_db=0\n"
              "device 0 18 rs72 unit=3 flatness_db=0\n",
              instrument("Sg", "fl6062", 1, 19, FLUKE.extra()) + instrument("Sg", "fl6062", 2, 17, FLUKE.extra()) +
                  instrument("Sg", "rs72", 3, 18, RS72.extra()));
        write_table(1, header("fl6062", FLUKE, "Attenuation: 10\n") + FLUKE_BLOCKS);
        ASSERT_EQ(sg("RESET"), 0) << current_error_text();
    }
};

TEST_F(SgCorrection, TheLastSettingOfACommandIsCorrectedForItsPath)
{
    // With a pad of 10 in the path, 63 mVpp wanted is 0 dBm at the generator.
    ASSERT_EQ(sg("PATH SG_OUT CH1; FREQ 1e6; VPP 0.0632455532; OUT ON"), 0) << current_error_text();
    // The frequency goes with the amplitude in force, uncorrected; the last
    // setting with both new, corrected.
    EXPECT_EQ(sent(), "FR1.000000MZ," + ap(0.0) + "\n" + ap(ZERO_DBM_VPP * ch1_at_0dbm(1e6) / VPP_PER_VRMS) +
                          "\nRO1\n");
    // The labels match in either order and any case; a second PATH to the
    // same path keeps its block.
    ASSERT_EQ(sg("PATH ch1 sg_out; FREQ 5e7"), 0) << current_error_text();
    EXPECT_EQ(sent(), "FR50.000000MZ," + ap(ZERO_DBM_VPP * ch1_at_0dbm(5e7) / VPP_PER_VRMS) + "\n");
    // Another path, another block.
    ASSERT_EQ(sg("PATH SG_OUT CH2; VPP 0.0632455532"), 0) << current_error_text();
    EXPECT_EQ(sent(), ap(ZERO_DBM_VPP * 2.0 / VPP_PER_VRMS) + "\n");
}

TEST_F(SgCorrection, EverySettingStatementCountsNotTheLettersOfTheText)
{
    ASSERT_EQ(sg("PATH SG_OUT CH1; FREQ 1e6; VPP 0.0632455532"), 0) << current_error_text();
    const std::string corrected = ap(ZERO_DBM_VPP * ch1_at_0dbm(1e6) / VPP_PER_VRMS) + "\n";
    // The "F" of OFF, or a "D" or "V" in a label, leaves the one setting
    // the last: it is corrected.
    ASSERT_EQ(sg("VPP 0.0632455532; OUT OFF"), 0) << current_error_text();
    EXPECT_EQ(sent(), corrected + "RO0\n");
    // Two frequencies: the second is the last setting.
    ASSERT_EQ(sg("FREQ 5e6; FREQ 1e6"), 0) << current_error_text();
    EXPECT_EQ(sent(), "FR5.000000MZ," + ap(ZERO_DBM_VPP / VPP_PER_VRMS) + "\nFR1.000000MZ," +
                          ap(ZERO_DBM_VPP * ch1_at_0dbm(1e6) / VPP_PER_VRMS) + "\n");
}

TEST_F(SgCorrection, AttenuationWithAPathWithoutOneAndAfterPathOff)
{
    ASSERT_EQ(sg("FREQ 1e6; ATTEN 2; VPP 0.1"), 0) << current_error_text();
    EXPECT_EQ(sent(), "FR1.000000MZ," + ap(0.0) + "\n" + ap(0.2 / VPP_PER_VRMS) + "\n");
    // The path's attenuation (the table's 10) stands while it is on; an
    // ATTEN meanwhile is taken and ignored.
    ASSERT_EQ(sg("PATH SG_OUT CH1; ATTEN 3; VPP 0.0632455532"), 0) << current_error_text();
    EXPECT_EQ(sent(), ap(ZERO_DBM_VPP * ch1_at_0dbm(1e6) / VPP_PER_VRMS) + "\n");
    // PATH OFF ends the correction and the path's attenuation: the DUT gets
    // what ATTEN gave before the path, not ten times what it asks.
    ASSERT_EQ(sg("PATH OFF; VPP 0.1"), 0) << current_error_text();
    EXPECT_EQ(sent(), ap(0.2 / VPP_PER_VRMS) + "\n");
    ASSERT_EQ(sg("ATTEN 1; VPP 0.1"), 0) << current_error_text();
    EXPECT_EQ(sent(), ap(0.1 / VPP_PER_VRMS) + "\n");
    // The path again, and a RESET: no path, attenuation 1, nothing corrected.
    ASSERT_EQ(sg("PATH SG_OUT CH1; RESET; FREQ 1e6; VPP 0.1"), 0) << current_error_text();
    EXPECT_EQ(sent(), "AE0,AI0,FI0,FE0\nAP-120DB,FR1MZ,RO0\nFR1.000000MZ," + ap(0.0) + "\n" + ap(0.1 / VPP_PER_VRMS) +
                          "\n");
}

TEST_F(SgCorrection, ACorrectionThatCannotBeGivenLeavesTheSettingAsItWas)
{
    ASSERT_EQ(sg("PATH SG_OUT CH1; FREQ 1e6; VPP 0.0632455532"), 0) << current_error_text();
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"FREQ 2e8", "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ >= 100000000.00"},
        {"FREQ 5e4", "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ < 100000.00"},
        {"VPP 0.3", "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00"},
        {"VPP 0.001", "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL < -20.00"},
        // corrected, the generator's range: 1.5 Vpp at the DUT is 15 V at the generator
        {"ATTEN 1; PATH OFF; PATH SG_OUT CH2; VPP 3.1", "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(sent(), "");
    }
    // What went before stands: the frequency and amplitude of the last
    // settings that were made, corrected for CH1's path again.
    ASSERT_EQ(sg("PATH SG_OUT CH1; FREQ 1e6"), 0) << current_error_text();
    EXPECT_EQ(sent(), "FR1.000000MZ," + ap(ZERO_DBM_VPP * ch1_at_0dbm(1e6) / VPP_PER_VRMS) + "\n");
}

TEST_F(SgCorrection, PathErrors)
{
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"PATH", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG PATH COMMAND."},
        {"PATH SG_OUT", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR SG PATH SG_OUT COMMAND."},
        {"PATH SG_OUT NOWHERE", "ROUTER-> INVALID PATH. (SG_OUT - NOWHERE) SPECIFIED TO ROUTE()"},
        {"PATH SG_OUT CH3", "DRIVER ERROR-> SG TABLE FOR PATH SG_OUT DOES NOT EXIST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sg(c.command), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(sent(), "");
    }
    // Without a route configuration no path is known.
    reset_route_state();
    EXPECT_EQ(sg("PATH SG_OUT CH1"), -1);
    EXPECT_STREQ(current_error_text(), "ROUTER-> INVALID PATH. (SG_OUT - CH1) SPECIFIED TO ROUTE()");
}

TEST_F(SgCorrection, ATableMeasuredWithAnotherGeneratorIsRefused)
{
    const std::string ok_body = "dbm_val: 0\nPath_content:" + CH1_TEXT + "\n1e5 1\n1e8 1\n";
    const struct {
        std::string table;
        const char* message;
    } cases[] = {
        {header("fl6062", {"SN-2", FLUKE.cal_date}) + ok_body,
         "SG TABLE ERROR-> Serial_No DOES NOT MATCH WITH THE INSTRUMENT'S"},
        {header("fl6061", FLUKE) + ok_body, "SG TABLE ERROR-> Inst_name DOES NOT MATCH WITH THE INSTRUMENT'S"},
        {header("fl6062", {FLUKE.serial, "01/02/97"}) + ok_body,
         "SG TABLE ERROR-> Inst_cal_date DOES NOT MATCH WITH THE INSTRUMENT'S"},
        {"Serial_No SN-1\nInst_name fl6062\n####\n" + ok_body, "DRIVER ERROR-> SG INFORMATION IS NOT COMPLETE"},
        {header("fl6062", FLUKE, "Attenuation: 0\n") + ok_body, "SG TABLE ERROR-> INVALID ATTENUATION"},
        {header("fl6062", FLUKE, "Attenuation: -3\n") + ok_body, "SG TABLE ERROR-> INVALID ATTENUATION"},
        // the header is judged first, then the blocks
        {header("fl6061", FLUKE) + "garbage\n", "SG TABLE ERROR-> Inst_name DOES NOT MATCH WITH THE INSTRUMENT'S"},
        {header("fl6062", FLUKE) + "garbage\n", "SG_TBL-> MISSING DBM POWER LEVELS"},
        {header("fl6062", FLUKE) + "dbm_val: 0\nPath_content:P\nx\n1e5 1 \n1x6 1\n", "SG_TBL HAS WRONG FREQ FORMAT"},
    };
    // Unit 2 has no table yet.
    EXPECT_EQ(sg("PATH SG_OUT CH1", 2), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR -> COULDN'T OPEN 'sg2.tbl' FILE");
    // A table that failed to load is read again at the next PATH.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        write_table(2, c.table);
        EXPECT_EQ(sg("PATH SG_OUT CH1", 2), -1);
        EXPECT_STREQ(current_error_text(), c.message);
    }
    write_table(2, header("fl6062", FLUKE) + ok_body);
    EXPECT_EQ(sg("PATH SG_OUT CH1", 2), 0) << current_error_text();
    // Once loaded, a table is kept for the run, RESET or not.
    std::filesystem::remove(drive_ / "vorevud" / "sg2.tbl");
    EXPECT_EQ(sg("RESET; PATH SG_OUT CH1", 2), 0) << current_error_text();
}

TEST_F(SgCorrection, TheRs72TakesTheLevelAtOrAboveAndNoInterpolationBetweenLevels)
{
    write_table(3, header("rs72", RS72) + "dbm_val: -20,0,10\nPath_content:" + CH1_TEXT +
                       "\n0.1 1.1 1.2 1.3\n1e9 1.1 1.2 1.3\n");
    ASSERT_EQ(sg("RESET; PATH SG_OUT CH1; FREQ 1e6", 3), 0) << current_error_text();
    const struct {
        double wanted_dbm;
        double factor;
    } cases[] = {{5.0, 1.3}, {0.0, 1.2}, {-10.0, 1.2}, {-30.0, 1.1}, {10.0, 1.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted_dbm);
        ASSERT_EQ(sg("DBM " + std::to_string(c.wanted_dbm), 3), 0) << current_error_text();
        char expected[48];
        std::snprintf(expected, sizeof expected, "AMP %lf\n", dbm_to_vpp(c.wanted_dbm) * c.factor);
        EXPECT_EQ(sent(), expected);
    }
    EXPECT_EQ(sg("DBM 10.5", 3), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > 10.00");
}

}  // namespace
}  // namespace vrx::test
