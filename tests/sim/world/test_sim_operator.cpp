// The simulated operator: instruction pages as the router shows them, read
// back to connections and carried out on the wiring; a description that
// fits two connections refused; the mis-plug knob caught at the DUT input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "sim/devices/vrx20.h"
#include "sim/world/sim_operator.h"

namespace vrx::sim {
namespace {

const Terminal PS = Terminal::of("Ps", 1, "SCOPE");
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");
const Terminal CH2 = Terminal::of("DUT", 1, "CH2");
const Terminal DMM = Terminal::of("Dm", 1, "IN");

class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_clock_ = set_station_clock(std::make_unique<VirtualClock>(0, false));
        ASSERT_EQ(world.load_file(std::string(VRX_SOURCE_DIR) + "/station/sim/wiring"), 0) << current_error_text();
        world.drive(PS, Signal::dc(0.25));
    }
    void TearDown() override { set_station_clock(std::move(old_clock_)); }
    bool sees_ps(const Terminal& t) const { return std::fabs(world.resolve(t).mean() - 0.25) < 1e-9; }

    World world;
    SimOperator op{world};

private:
    std::unique_ptr<Clock> old_clock_;
};

// "RESET;CLOSE PS_OUT:T_1,T_2:DMM,T_C:CH1": two pages, a page never holds
// more than ten lines.
const std::vector<std::string> TEE_PAGE_1 = {
    "CONNECT WAVETEK 9100 SCOPE OUTPUT HEAD",
    "TO BNC TEE FIRST SIDE JACK",
    "USING 50 OHM BNC CABLE, 1 M",
    "",
    "CONNECT BNC TEE SECOND SIDE JACK",
    "TO HP 3478A MULTIMETER VOLTS/OHMS INPUT",
    "USING BNC TO DUAL BANANA CABLE",
};
const std::vector<std::string> TEE_PAGE_2 = {
    "CONNECT BNC TEE CENTRE PLUG",
    "TO DUT CHANNEL 1 INPUT",
};

TEST_F(OperatorTest, PagesOfInstructionsMakeAndRemoveTheConnections)
{
    ASSERT_EQ(op.carry_out(TEE_PAGE_1), 0) << current_error_text();
    EXPECT_TRUE(sees_ps(DMM));
    EXPECT_FALSE(sees_ps(CH1));
    ASSERT_EQ(op.carry_out(TEE_PAGE_2), 0) << current_error_text();
    EXPECT_TRUE(sees_ps(CH1));
    EXPECT_TRUE(sees_ps(DMM));
    ASSERT_EQ(op.actions().size(), 3u);
    EXPECT_EQ(op.actions()[0].conn, 20);
    EXPECT_EQ(op.actions()[1].conn, 21);
    EXPECT_EQ(op.actions()[2].conn, 22);
    EXPECT_EQ(op.actions()[2].port_b, 21);
    EXPECT_FALSE(op.actions()[2].misplugged);

    // "CLOSE T_C:CH2": the tee comes off channel 1 and goes onto channel 2.
    ASSERT_EQ(op.carry_out_text("REMOVE BNC TEE CENTRE PLUG\n"
                           "FROM DUT CHANNEL 1 INPUT\n"
                           "\n"
                           "CONNECT BNC TEE CENTRE PLUG\n"
                           "TO DUT CHANNEL 2 INPUT\n"),
              0)
        << current_error_text();
    EXPECT_FALSE(sees_ps(CH1));
    EXPECT_TRUE(sees_ps(CH2));
    EXPECT_FALSE(world.plugged(22));
    EXPECT_TRUE(world.plugged(23));

    // Two cables share a description; their ports tell them apart.
    ASSERT_EQ(op.carry_out({"REMOVE 50 OHM BNC CABLE, 1 M", "BETWEEN WAVETEK 9100 SCOPE OUTPUT HEAD",
                            "AND BNC TEE FIRST SIDE JACK", ""}),
              0)
        << current_error_text();
    EXPECT_FALSE(world.plugged(20));
    EXPECT_FALSE(sees_ps(CH2));
    EXPECT_EQ(op.actions().back().kind, OperatorAction::Kind::remove);
}

TEST_F(OperatorTest, SwitchInstructionsSetTheSwitch)
{
    const Terminal gate = Terminal::of("DUT", 1, "DELAY_GATE");
    world.drive(gate, Signal::square(5.0, 1e3, 2.5));
    ASSERT_EQ(op.carry_out({"Set the REAR OUTPUT SELECTOR", "to the delayed position.", "",
                            "CONNECT REAR OUTPUT SELECTOR COMMON JACK", "TO DUT CHANNEL 1 INPUT",
                            "USING 50 OHM BNC CABLE, 1 M"}),
              0)
        << current_error_text();
    EXPECT_EQ(world.switch_position("REAR OUTPUT SELECTOR"), 31);
    EXPECT_EQ(world.resolve(CH1).shape, Shape::square);
    ASSERT_EQ(op.carry_out({"Set the REAR OUTPUT SELECTOR", "to the main position."}), 0);
    EXPECT_TRUE(world.resolve(CH1).is_off());
    EXPECT_EQ(op.actions().back().kind, OperatorAction::Kind::set_switch);

    // Turned away from a position it stands at, the switch goes one step on
    // (this one has no position that joins nothing); away from a position it
    // does not stand at, it stays.
    ASSERT_EQ(op.carry_out({"Set the REAR OUTPUT SELECTOR", "away from the ch3 position."}), 0);
    EXPECT_EQ(world.switch_position("REAR OUTPUT SELECTOR"), 30);
    ASSERT_EQ(op.carry_out({"Set the REAR OUTPUT SELECTOR", "away from the main position."}), 0);
    EXPECT_EQ(world.switch_position("REAR OUTPUT SELECTOR"), 31);
    EXPECT_EQ(op.actions().back().kind, OperatorAction::Kind::leave_switch);
    EXPECT_EQ(world.resolve(CH1).shape, Shape::square);
}

TEST(OperatorSwitch, AwayFromAPositionPrefersOneThatJoinsNothing)
{
    auto old = set_station_clock(std::make_unique<VirtualClock>(0, false));
    World world;
    ASSERT_EQ(world.load_text("PORT 1 A JACK A\nPORT 2 B JACK B\nSWITCH 5 ON 1 2 FRONT SWITCH\n"
                              "SWITCH 6 LOW 1 2 FRONT SWITCH\nSWITCH 7 OFF X X FRONT SWITCH\n"),
              0)
        << current_error_text();
    SimOperator op{world};
    EXPECT_TRUE(world.joined(1, 2));
    ASSERT_EQ(op.carry_out({"Set the FRONT SWITCH", "away from \"ON\"."}), 0) << current_error_text();
    EXPECT_EQ(world.switch_position("FRONT SWITCH"), 7);
    EXPECT_FALSE(world.joined(1, 2));
    set_station_clock(std::move(old));
}

// A small station for the descriptions that are hard to read.
constexpr const char* CLOSE_CALLS =
    "PORT 1 A BNC JACK ON THE PANEL\n"
    "PORT 2 B BNC JACK ON THE PANEL\n"
    "PORT 3 CH1 DUT CHANNEL 1 INPUT\n"
    "PORT 4 L1 A VERY LONG DESCRIPTION OF A PORT THAT RUNS PAST THE END OF THE LINE, FIRST\n"
    "PORT 5 L2 A VERY LONG DESCRIPTION OF A PORT THAT RUNS PAST THE END OF THE LINE, SECOND\n"
    "PORT 6 L3 ANOTHER LONG DESCRIPTION OF A PORT WHICH RUNS PAST THE END OF THE LINE\n"
    "CABLE 10 1 3 BNC CABLE\n"
    "CABLE 11 2 3 BNC CABLE\n"
    "CABLE 12 4 3 BNC CABLE\n"
    "CABLE 13 5 3 BNC CABLE\n"
    "CABLE 14 6 3 BNC CABLE\n"
    "SWITCH 20 MAIN 1 3 MODE SWITCH\n"
    "SWITCH 21 AUX X X MODE SWITCH\n";

// The router's line: cut at 75 characters.
std::string shown(const std::string& text) { return text.substr(0, INSTRUCTION_LINE_MAX); }

TEST(OperatorDescriptions, CutLinesAmbiguityAndWhatCannotBeFollowed)
{
    World world;
    ASSERT_EQ(world.load_text(CLOSE_CALLS), 0) << current_error_text();
    SimOperator op(world);
    // A cut line is the beginning of one description only.
    ASSERT_EQ(op.carry_out({shown("CONNECT ANOTHER LONG DESCRIPTION OF A PORT WHICH RUNS PAST THE END OF THE LINE"),
                            "TO DUT CHANNEL 1 INPUT", "USING BNC CABLE"}),
              0)
        << current_error_text();
    EXPECT_TRUE(world.plugged(14));
    // An upper-case position is shown in quotes.
    ASSERT_EQ(op.carry_out({"Set the MODE SWITCH", "to \"AUX\"."}), 0) << current_error_text();
    EXPECT_EQ(world.switch_position("MODE SWITCH"), 21);

    struct Case {
        std::vector<std::string> page;
        const char* message;
    };
    const Case cases[] = {
        {{"CONNECT DUT CHANNEL 1 INPUT", "TO DUT CHANNEL 1 INPUT", "USING BNC CABLE"},
         "NO CONNECTION FOR: CONNECT DUT CHANNEL 1 INPUT"},
        {{"CONNECT BNC JACK ON THE PANEL", "TO DUT CHANNEL 1 INPUT", "USING BNC CABLE"},
         "AMBIGUOUS: CONNECT BNC JACK ON THE PANEL"},
        {{shown("CONNECT A VERY LONG DESCRIPTION OF A PORT THAT RUNS PAST THE END OF THE LINE, FIRST"),
          "TO DUT CHANNEL 1 INPUT", "USING BNC CABLE"},
         "AMBIGUOUS: CONNECT A VERY LONG"},
        {{"CONNECT BNC JACK ON THE PANEL", "TO DUT CHANNEL 1 INPUT"}, "NO CONNECTION FOR"},  // not DIRECT
        {{"CONNECT BNC JACK ON THE PANEL", "", "TO DUT CHANNEL 1 INPUT"}, "CANNOT FOLLOW: CONNECT BNC JACK"},
        {{"REMOVE BNC CABLE", "AMONG THE CABLES"}, "CANNOT FOLLOW: REMOVE BNC CABLE"},
        {{"Set the MODE SWITCH", "to the middle"}, "CANNOT FOLLOW: Set the MODE SWITCH"},
        {{"Set the MODE SWITCH", "to the middle position."}, "NO CONNECTION FOR: Set the MODE SWITCH"},
        {{"PLEASE STAND BY"}, "CANNOT FOLLOW: PLEASE STAND BY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page[0]);
        clear_error();
        EXPECT_EQ(op.carry_out(c.page), -1);
        EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos) << current_error_text();
    }
    // A page with one group it cannot read is not carried out at all.
    ASSERT_EQ(op.carry_out({"REMOVE BNC CABLE", "BETWEEN ANOTHER LONG DESCRIPTION OF A PORT WHICH RUNS PAST THE "
                            "END OF THE LINE", "AND DUT CHANNEL 1 INPUT", "", "PLEASE STAND BY"}),
              -1);
    EXPECT_TRUE(world.plugged(14));
}

TEST_F(OperatorTest, AMisplugIsCaughtAtTheInput)
{
    op.policy = OperatorPolicy::wrong_port;
    ASSERT_EQ(op.carry_out(TEE_PAGE_1), 0);
    // The first cable went astray: its far end is not on the tee.
    ASSERT_FALSE(op.actions().empty());
    EXPECT_TRUE(op.actions()[0].misplugged);
    EXPECT_NE(op.actions()[0].port_b, 13);
    EXPECT_FALSE(op.actions()[1].misplugged);  // one slip, then it obeys
    EXPECT_EQ(op.policy, OperatorPolicy::obey);
    ASSERT_EQ(op.carry_out(TEE_PAGE_2), 0);
    EXPECT_FALSE(sees_ps(CH1));
    EXPECT_FALSE(sees_ps(DMM));

    // Putting the tee's centre on the wrong channel: the next port along.
    World fresh;
    ASSERT_EQ(fresh.load_file(std::string(VRX_SOURCE_DIR) + "/station/sim/wiring"), 0);
    SimOperator clumsy(fresh);
    clumsy.policy = OperatorPolicy::wrong_port;
    ASSERT_EQ(clumsy.carry_out(TEE_PAGE_2), 0);
    EXPECT_EQ(fresh.plugged(22), std::make_pair(15, 22));  // CH2, not CH1
    // Told to remove it, it takes off the cable it really plugged.
    ASSERT_EQ(clumsy.carry_out({"REMOVE BNC TEE CENTRE PLUG", "FROM DUT CHANNEL 1 INPUT"}), 0);
    EXPECT_FALSE(fresh.plugged(22));
}

TEST_F(OperatorTest, AnOperatorWhoIgnoresTheBoxChangesNothing)
{
    op.policy = OperatorPolicy::ignore;
    ASSERT_EQ(op.carry_out(TEE_PAGE_1), 0);
    ASSERT_EQ(op.carry_out(TEE_PAGE_2), 0);
    EXPECT_TRUE(op.actions().empty());
    EXPECT_FALSE(world.plugged(20));
    EXPECT_FALSE(sees_ps(CH1));
    // Still, an instruction that fits nothing is reported.
    EXPECT_EQ(op.carry_out({"CONNECT NOWHERE", "TO NOTHING"}), -1);
}

// The box the station shows for the DUT's write-protect switch.
std::vector<std::string> protect_box(const char* way, bool own_line = false)
{
    std::vector<std::string> box = {"-------- MEMORY WRITE PROTECT SWITCH --------", " ",
                                    "LOCATE TWO HOLES NEAR RIGHT FRONT SIDE OF DUT",
                                    "USING A NON-METALLIC TOOL -                  "};
    if (own_line) {
        box.push_back("PUSH SWITCH, THROUGH THE HOLE TOWARDS THE");
        box.push_back(std::string(" ") + way);
    } else {
        box.push_back(std::string("PUSH SWITCH, THROUGH THE HOLE TOWARDS THE ") + way);
    }
    box.push_back(" ");
    box.push_back(" ");
    return box;
}

TEST_F(OperatorTest, TheWriteProtectBoxSetsTheDutsSwitch)
{
    vrx20::Config c;
    c.protect = true;
    Vrx20 dut(c, &world);
    EXPECT_TRUE(dut.nv_protected());
    ASSERT_EQ(op.carry_out(protect_box("FRONT")), 0) << current_error_text();
    EXPECT_FALSE(dut.nv_protected());
    ASSERT_EQ(op.carry_out(protect_box("REAR", true)), 0) << current_error_text();
    EXPECT_TRUE(dut.nv_protected());
    ASSERT_EQ(op.actions().size(), 2u);
    EXPECT_EQ(op.actions()[0].kind, OperatorAction::Kind::protect_switch);
    EXPECT_EQ(op.actions()[0].conn, PROTECT_FRONT);
    EXPECT_EQ(op.actions()[1].conn, PROTECT_REAR);

    // A box that does not say which way is not followed.
    clear_error();
    std::vector<std::string> unclear = protect_box("");
    EXPECT_EQ(op.carry_out(unclear), -1);
    EXPECT_STREQ(current_error_text(), "SIM OPERATOR-> CANNOT FOLLOW: MEMORY WRITE PROTECT SWITCH");
    EXPECT_TRUE(dut.nv_protected());
}

// How the switch instruction is followed, and when the operator stops: a
// stuck switch keeps the station asking.
TEST_F(OperatorTest, TheSwitchInstructionIsIgnoredRefusedOrGivenUp)
{
    struct Case {
        const char* what;
        SwitchPolicy policy;
        bool stuck;
        int asks_max;
        int asks;          // the same box this many times in a row
        int last_result;   // what the last one gives
        bool protected_after;
        const char* message;
    };
    const Case cases[] = {
        {"obeyed", SwitchPolicy::obey, false, 3, 1, 0, false, ""},
        {"ignored", SwitchPolicy::ignore, false, 3, 1, 0, true, ""},
        {"refused", SwitchPolicy::refuse, false, 3, 1, -1, true,
         "SIM OPERATOR-> WILL NOT PUSH THE WRITE PROTECT SWITCH TOWARDS THE FRONT"},
        {"stuck, asked three times", SwitchPolicy::obey, true, 3, 3, 0, true, ""},
        {"stuck, asked a fourth time", SwitchPolicy::obey, true, 3, 4, -1, true,
         "SIM OPERATOR-> ASKED 4 TIMES FOR THE WRITE PROTECT SWITCH, GIVES UP"},
        {"ignored, asked a fourth time", SwitchPolicy::ignore, false, 3, 4, -1, true,
         "SIM OPERATOR-> ASKED 4 TIMES FOR THE WRITE PROTECT SWITCH, GIVES UP"},
        {"never gives up", SwitchPolicy::obey, true, 0, 20, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOperator o(world);
        o.switch_policy = c.policy;
        o.switch_asks_max = c.asks_max;
        vrx20::Config cfg;
        cfg.protect = true;
        cfg.protect_stuck = c.stuck;
        Vrx20 dut(cfg, &world);
        clear_error();
        int r = 0;
        for (int i = 0; i < c.asks; ++i)
            r = o.carry_out(protect_box("FRONT"));
        EXPECT_EQ(r, c.last_result);
        EXPECT_EQ(dut.nv_protected(), c.protected_after);
        EXPECT_EQ(error_pending(), *c.message != '\0');
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }
    // Another box between two switch instructions: they are not in a row.
    SimOperator o(world);
    o.switch_policy = SwitchPolicy::ignore;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(o.carry_out(protect_box("FRONT")), 0) << i;
        ASSERT_EQ(o.carry_out(TEE_PAGE_2), 0);
    }
}

// The hand-set reference and generators: the level a box asks for, as
// told or a decade slipped; a generator's amplitude is what the DUT's
// cursors span on its screen; a box it cannot read is not followed.
TEST_F(OperatorTest, HandSetSourcesAreSetAsTheBoxAsks)
{
    ASSERT_EQ(op.carry_out({"SET the Voltage Reference Output to -1.2500 Volts", " ",
                            "The DUT Display should be at APPROXIMATELY Center Screen"}),
              0)
        << current_error_text();
    EXPECT_DOUBLE_EQ(op.actions().back().volts, -1.25);
    op.source_policy = SourcePolicy::wrong;
    ASSERT_EQ(op.carry_out({"SET the Voltage Reference Output to 0.5000 Volts"}), 0);
    EXPECT_DOUBLE_EQ(op.actions().back().volts, 0.05);
    op.source_policy = SourcePolicy::obey;

    // Without cursors on the DUT's screen there is nothing to set an amplitude by.
    const std::vector<std::string> box = {"WITH RS41 HIGH RANGE BUTTON pushed IN", "ADJUST: RS41 FREQUENCY for 600.0 MHz",
                                          "ADJUST: RS41 AMPLITUDE for 6 DIVS"};
    clear_error();
    EXPECT_EQ(op.carry_out(box), -1);
    EXPECT_STREQ(current_error_text(), "SIM OPERATOR-> NO CURSORS TO SET THE RS41 AMPLITUDE BY");
    world.set_readout(dut_cursor_span(), 0.3);
    ASSERT_EQ(op.carry_out(box), 0) << current_error_text();
    EXPECT_DOUBLE_EQ(op.actions().back().hz, 600e6);
    EXPECT_DOUBLE_EQ(op.actions().back().volts, 0.3);
    // A frequency alone keeps the amplitude.
    ASSERT_EQ(op.carry_out({"PUSH:   RS41 LOW RANGE BUTTON IN", "ADJUST: RS41 FREQUENCY for 300.0 MHz"}), 0);
    EXPECT_DOUBLE_EQ(op.actions().back().volts, 0.3);
    EXPECT_DOUBLE_EQ(op.actions().back().hz, 300e6);

    clear_error();
    EXPECT_EQ(op.carry_out({"SET the Voltage Reference Output to about one Volts"}), -1);
    EXPECT_STREQ(current_error_text(), "SIM OPERATOR-> CANNOT FOLLOW: SET the Voltage Reference Output to about one");
}

}  // namespace
}  // namespace vrx::sim
