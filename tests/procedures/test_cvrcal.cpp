// The voltage-reference calibration on the simulated VRX24 through the
// shipped control file: the gains it finds are the reference's true ones,
// they reach NV RAM only when every step passed, and the internal
// calibration that follows makes DC readings more accurate with them.
#include "cvr_fixture.h"

#include "procedures/cvrcal.h"
#include "procedures/procedures.h"

namespace vrx::test {
namespace {

class CvrCal : public CvrStation {
protected:
    // The last message sent that begins with `prefix`, or "".
    std::string last_sent(const std::string& prefix) const
    {
        std::string last;
        for (const std::string& m : sent_messages()) {
            if (m.rfind(prefix, 0) == 0)
                last = m;
        }
        return last;
    }
    // NV RAM holds the starting constants, not measured gains.
    void expect_starting_constants()
    {
        EXPECT_DOUBLE_EQ(stored_gain(CVR_X1), 1.0);
        EXPECT_DOUBLE_EQ(stored_gain(CVR_X10), 0.1);
        EXPECT_DOUBLE_EQ(stored_gain(CVR_X100), 0.01);
    }
};

TEST_F(CvrCal, FindsTheDriftedGainsStoresThemAndTheInternalCalibrationReadsDcBetter)
{
    start_station("cvr_drift=1.0");
    ASSERT_EQ(run_test("spc", spc), 0) << current_error_text();
    const double before = dc_gain_error();
    // The reference stands 1 % from what NV RAM says: so do the readings.
    EXPECT_GT(before, 0.007);

    ASSERT_EQ(run_test("cvr_cal", cvr_cal), 0) << current_error_text();
    // The codes are found to a fraction of a code in a span of about 1640:
    // each gain to 0.05 % (a code is 0.06 %).
    for (int range : {CVR_X100, CVR_X10, CVR_X1}) {
        SCOPED_TRACE(range);
        EXPECT_NEAR(stored_gain(range) / hidden_gain(range), 1.0, 0.0005);
        const double span = proc_state().cvr.code_high[range - 1] - proc_state().cvr.code_low[range - 1];
        EXPECT_NEAR(span, 2.0 * 819.2 / (hidden_gain(range) / sim::vrx20::CVR_NOMINAL_GAIN[range - 1]), 0.3);
    }
    // The steps are in the log: the gains judged, the codes reported.
    const std::string log = dlf();
    EXPECT_NE(log.find("PSTPD \"X100 reference gain\""), std::string::npos) << log;
    EXPECT_NE(log.find("PSTPD \"X1 DAC code at +1 V\""), std::string::npos);
    EXPECT_EQ(log.find("PRSLT \"F\""), std::string::npos);
    // What the test leaves: the reference back at mid-scale, no dither.
    EXPECT_EQ(dut()->dac_override(0).value_or(-1), CVR_DAC_MID);
    EXPECT_EQ(last_sent(":CH2:NOISYGAIN"), ":CH2:NOISYGAIN OFF");
    EXPECT_FALSE(dut()->cvr_active());
    EXPECT_EQ(proc_state().cal.vref, CAL_PASS);

    ASSERT_EQ(run_test("spc", spc), 0) << current_error_text();
    const double after = dc_gain_error();
    EXPECT_LT(after, 0.001);
    EXPECT_LT(after, before / 5.0);
}

TEST_F(CvrCal, AStepThatDoesNotPassOrCompleteWritesNoMeasuredGain)
{
    const std::string shipped = shipped_file("VRX24.CON");
    struct Case {
        const char* what;
        const char* knobs;
        std::string control;
        const char* message;
        bool stored;  // the test reached its end: the DUT stored, the DAC is back
    } cases[] = {
        {"codes outside the window", "cvr_gain_off", shipped,
         "TESTERROR-> dacRefLevelMatch: TOO FAR AWAY FROM REFERENCE LEVEL", false},
        {"a limit the gain misses", "cvr_drift=1.0",
         edited(shipped, "spectype = ADJ ( tolerance 0.03, 0.03, 1.0 unit \"GAIN\" )",
                "spectype = ADJ ( tolerance 0.001, 0.001, 1.0 unit \"GAIN\" )"),
         "endTest(): TEST FAILED 1 STEPS, cvr_cal", true},
        {"no X100 section", "", edited(shipped, "\"SPC\" \"X1\" \"X10\" \"X100\"", "\"SPC\" \"X1\" \"X10\""),
         "TESTERROR-> cvr_cal: CVR CAL HAS FAILED TO COMPLETE", false},
        {"a gain step of no range", "",
         edited(shipped, "text = GAIN_TYPE ( \"X1_CAL\" )", "text = GAIN_TYPE ( \"X3_CAL\" )"),
         "TESTERROR-> runStep: NO X1, X10, X100 IN CONTROL FILE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        open_control(c.control);
        use_sequence("ADJ");
        start_station(c.knobs);
        EXPECT_EQ(run_test("cvr_cal", cvr_cal), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        expect_starting_constants();
        EXPECT_NE(proc_state().cal.vref, CAL_PASS);
        EXPECT_EQ(last_sent(":CH2:NOISYGAIN"), ":CH2:NOISYGAIN OFF");
        EXPECT_EQ(count_sent("CALIBRATE:STORE?"), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(proc_state().cal.vref, CAL_NOT_PASSED);
            EXPECT_EQ(dut()->dac_override(0).value_or(-1), CVR_DAC_MID);
            EXPECT_NE(dlf().find("PRSLT \"F\""), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vrx::test

namespace vrx::test {
namespace {

// Every model's control file finds every unit's gains, whatever its seed
// drew: the search windows hold the codes of any reference within its
// tolerance, drifted or not.
TEST_F(CvrCal, EveryModelsControlFileFindsTheGainsOfAnyUnit)
{
    struct Case {
        const char* model;
        const char* knobs;
    } cases[] = {
        {"VRX21", "seed=2"},
        {"VRX24", "seed=3 cvr_drift=-1.0"},
        {"VRX28", "seed=4 cvr_drift=1.0"},
        {"VRX29", "seed=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.knobs);
        TearDown();
        SetUp();
        open_control(shipped_file((std::string(c.model) + ".CON").c_str()));
        use_sequence("ADJ");
        start_station(std::string("model=") + c.model + " " + c.knobs);
        ASSERT_EQ(run_test("cvr_cal", cvr_cal), 0) << current_error_text();
        for (int range : {CVR_X100, CVR_X10, CVR_X1})
            EXPECT_NEAR(stored_gain(range) / hidden_gain(range), 1.0, 0.0005) << range;
    }
}

}  // namespace
}  // namespace vrx::test
