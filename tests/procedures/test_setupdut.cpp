// The DUT preparation on the simulated VRX24: the environment readings, the
// identity and firmware against the chosen type and the SETUP_DUT lists,
// the DUT's factory set-up, and the station settings it leaves.
#include "proc_fixture.h"

#include "procedures/proc_state.h"
#include "procedures/setupdut.h"
#include "steps/shipdoc.h"

namespace vrx::test {
namespace {

// The fixture selects a sequence but starts no DUT, so a test can still change the environment or
// the control file and pick its own knobs before start_dut.
class Preparation : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        use_sequence("ADJ");
    }
};

// The order is start_dut, dut_init, setupdut. Both calls are asserted, since the checks after them
// mean nothing on a DUT that was not prepared.
TEST_F(Preparation, SetsTheDutUpAndLeavesTheStationSettings)
{
    start_dut();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    ASSERT_EQ(setupdut(), 0) << current_error_text();
    EXPECT_EQ(dut_state().event_query, "EVMSG?");
    EXPECT_EQ(dut_state().ignore_list, std::vector<int>{401});
    // The counts are exact, so a message sent once too often fails as surely as a missing one;
    // HEADER OFF is expected twice. Wrapping m in a string_view makes the comparison one of text,
    // not of pointers.
    for (const char* m : {"DESE 255", "*ESE 255", "*SRE 32", "ID?", "RECALL:SETUP FACTORY", "DATA:START 1;STOP 500",
                          "DATA:ENCDG SRIBINARY", "HEADER OFF", "SAVE:SETUP 1", "CLEARMENU"})
        EXPECT_EQ(sent(m), std::string_view(m) == "HEADER OFF" ? 2 : 1) << m;
    EXPECT_EQ(dut()->settings().text("DATA:ENCDG"), "SRIBINARY");
    EXPECT_FALSE(dut_state().srq_expected);
    const ProcState& p = proc_state();
    EXPECT_EQ(p.firmware, "FV:v1.2");
    // Whole numbers have exact doubles, so the readings are compared without a tolerance. The text
    // form is padded with blanks to four characters.
    EXPECT_EQ(p.temperature, 23.0);
    EXPECT_EQ(p.humidity, 45.0);
    EXPECT_EQ(p.temperature_text, "  23");
    EXPECT_EQ(p.gen_freq_low, 50.0);
    EXPECT_EQ(p.gen_atten, 1);
    EXPECT_EQ(step_state().dut_channels, 4);
}

TEST_F(Preparation, TheIdentityAndFirmwareAreJudgedAgainstTheTypeAndTheLists)
{
    struct Case {
        const char* knobs;
        const char* tmode;     // null: unset
        const char* pilot;     // PILOT_REV, null: the section has none
        int rc;
        const char* message;   // when it fails
        // The flag is 2 when the firmware equals PILOT_REV (v1.3 here) and 1 for the other passes,
        // even for v0.9 while TMODE has no V. Failing rows do not look at it.
        std::int16_t ship;     // the shipping document's revision flag after a pass
    } cases[] = {
        {"", nullptr, "\"FV:v1.3\"", 0, "", 1},
        // Without V in TMODE any firmware goes.
        {"fw=v0.9", "ad", "\"FV:v1.3\"", 0, "", 1},
        {"fw=v0.9", nullptr, "\"FV:v1.3\"", 0, "", 1},
        {"fw=v1.2", "adV", "\"FV:v1.3\"", 0, "", 1},
        {"fw=v1.3", "adV", "\"FV:v1.3\"", 0, "", 2},
        {"fw=v0.9", "adV", "\"FV:v1.3\"", -1, "PILOT FIRMWARE REVISION IS NOT CORRECT", 0},
        {"fw=v0.9", "adV", nullptr, -1, "FIRMWARE REVISION IS NOT SHIPPABLE", 0},
        {"id=\"CORVEL/VRX 24A,C1,FV:v1.2\"", nullptr, "\"FV:v1.3\"", -1, "DUT ID DOES NOT MATCH SELECTED DUT TYPE", 0},
        {"model=VRX28", nullptr, "\"FV:v1.3\"", -1, "DUT ID DOES NOT MATCH SELECTED DUT TYPE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " TMODE " + (c.tmode ? c.tmode : "unset"));
        // The framework runs SetUp and TearDown once per test, so each row does it by hand to get
        // a fresh station. The first TearDown pairs with the framework's SetUp, and the
        // framework's TearDown with the last row's SetUp.
        TearDown();
        SetUp();
        if (c.tmode)
            ::setenv("TMODE", c.tmode, 1);
        // A null pilot gives an empty text, so the edit removes the PILOT_REV line altogether. The
        // same v0.9 then fails with the message about shippable firmware instead of the pilot one.
        const std::string pilot = c.pilot ? std::string("text = PILOT_REV ( ") + c.pilot + " )" : "";
        open_control(edited(shipped_file("VRX24.CON"), "text = PILOT_REV ( \"FV:v1.3\" )", pilot));
        // SetUp chose ADJ before this row's control file was opened, so it is chosen again from
        // the edited file.
        use_sequence("ADJ");
        // Starting from 0, which no passing row expects, shows that the 1 or 2 found later was
        // written by this run.
        set_ship_revision(0);
        start_dut(c.knobs);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        EXPECT_EQ(setupdut(), c.rc);
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
            // Nothing of the factory set-up is sent to a DUT refused.
            EXPECT_EQ(sent("RECALL:SETUP FACTORY"), 0);
        } else {
            EXPECT_EQ(step_state().ship_revision, c.ship);
        }
        ::unsetenv("TMODE");
    }
}

TEST_F(Preparation, ShipRevNoneAcceptsEveryFirmware)
{
    ::setenv("TMODE", "adV", 1);
    // TMODE holds V, so the firmware is judged, and v0.1 is in neither the list replaced here nor
    // PILOT_REV. Only NONE can let it pass.
    open_control(edited(shipped_file("VRX24.CON"), "SHIP_REV ( \"FV:v1.2\" \"FV:v1.1\" )", "SHIP_REV ( \"NONE\" )"));
    use_sequence("ADJ");
    start_dut("fw=v0.1");
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    EXPECT_EQ(setupdut(), 0) << current_error_text();
    ::unsetenv("TMODE");
}

TEST_F(Preparation, OutOfRangeReadingsAreAskedAgainAtMostThreeTimes)
{
    ::unsetenv("VEXATEMP");
    ::unsetenv("VEXAHYD");
    ::setenv("TMODE", "ad", 1);  // letter a: the humidity is asked too
    start_dut();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    // The warm-up text, then too cold twice and too hot: the third reading
    // stands. Each warning waits for RETURN.
    queue_keys("\r"
               "12\r\r15\r\r31\r\r"
               "95\r\r50\r");
    ASSERT_EQ(setupdut(), 0) << current_error_text();
    // 31 is still out of range: the third answer is kept after its warning instead of being asked
    // for again.
    EXPECT_EQ(proc_state().temperature, 31.0);
    EXPECT_EQ(proc_state().humidity, 50.0);
    // Every queued key must have been used. A question or warning left out would leave keys
    // behind, for example if the humidity 95 were taken at once.
    EXPECT_FALSE(keys_queued());
    ::unsetenv("TMODE");
}

TEST_F(Preparation, AReadingSettingThatIsNoNumberIsRefused)
{
    ::setenv("VEXATEMP", "warm", 1);
    start_dut();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    // dut_init has already passed, so the refusal comes from setupdut, and the message quotes the
    // setting as it was found.
    EXPECT_EQ(setupdut(), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> VEXATEMP IS NO NUMBER (warm)");
}

TEST(IdentityPattern, TheTypesLettersABlankAndTheRestNotFollowedByALetterOrDigit)
{
    struct Case {
        const char* reply;
        const char* type;
        bool matches;
    } cases[] = {
        {"CORVEL/VRX 21,C1,FV:v1.2", "VRX21", true},
        {"CORVEL/VRX 21", "VRX21", true},
        {"CORVEL/VRX 21A,C1,FV:v1.2", "VRX21", false},
        {"CORVEL/VRX 210,C1", "VRX21", false},
        {"CORVEL/VRX21,C1", "VRX21", false},
        {"CORVEL/VRX 24,C1", "vrx24", true},
        {"", "VRX24", false},
    };
    // A type in small letters still matches. VRX 21A and VRX 210 are refused for VRX21 because a
    // letter or digit follows, while a comma or the end of the reply is accepted.
    for (const Case& c : cases)
        EXPECT_EQ(id_matches(c.reply, c.type), c.matches) << c.reply;
    // The blank goes in once, between the leading letters and the first digit, so the B of vrx28b
    // stays attached to its number.
    EXPECT_EQ(id_pattern("VRX21"), "VRX 21");
    EXPECT_EQ(id_pattern("vrx28b"), "VRX 28B");
}

}  // namespace
}  // namespace vrx::test
