// The route engine on the simulated station: a table of route commands with
// the instruction pages they show and what the world then holds (the world
// is asked, not the router); the refusals, each leaving every relay as it
// was; a route that failed; the limits of one command; route_path_text.
#include <functional>
#include <string>
#include <vector>

#include "route_fixture.h"

namespace vrx::test {
namespace {

using Pages = std::vector<std::vector<std::string>>;

const sim::Terminal SG = sim::Terminal::of("Sg", 1, "OUT");
const sim::Terminal PS = sim::Terminal::of("Ps", 1, "OUT");

// A small station: two sources, two DUT inputs, a meter, a tee, a rear
// selector and a front switch, two scanner relays; and its r_config, with a
// few paths that are wrong on purpose.
const std::string WIRING = R"(PORT 1 SG_OUT SG OUTPUT
PORT 2 PS_OUT PS OUTPUT
PORT 3 CH1 DUT CH1 INPUT
PORT 4 CH2 DUT CH2 INPUT
PORT 5 DMM DMM INPUT
PORT 6 T_1 TEE SIDE
PORT 7 T_C TEE CENTRE
PORT 8 SEL SELECTOR COMMON
PORT 9 GATE DUT GATE OUTPUT
CABLE 20 2 6 BNC CABLE
CABLE 21 7 3 DIRECT
CABLE 22 7 4 DIRECT
CABLE 23 6 5 BANANA CABLE
CABLE 24 1 3 SMA CABLE
CABLE 25 8 3 GATE CABLE
SWITCH 31 ch3 X X REAR SELECTOR
SWITCH 30 main 8 9 REAR SELECTOR
SWITCH 34 OFF X X FRONT SWITCH
SWITCH 32 ON 2 5 FRONT SWITCH
WIRE 6 7
RELAY 1 101 1 3
RELAY 1 102 1 4
BIND Sg 1 OUT 1
BIND Ps 1 OUT 2
BIND DUT CH1 3
BIND DUT CH2 4
BIND Dm 1 IN 5
)";

const std::string R_CONFIG = R"(# $Revision: 2.0 $
1 SG_OUT SG OUTPUT
2 PS_OUT PS OUTPUT
3 CH1 DUT CH1 INPUT
4 CH2 DUT CH2 INPUT
5 DMM DMM INPUT
6 T_1 TEE SIDE
7 T_C TEE CENTRE
8 SEL SELECTOR COMMON
9 GATE DUT GATE OUTPUT
####
20 C X 2 6 BNC CABLE
21 C 22,24 7 3 DIRECT
22 C 21 7 4 direct
23 C X 6 5 BANANA CABLE
24 C 21 1 3 SMA CABLE
25 C X 8 3 GATE CABLE
26 C X 1 77 BROKEN CABLE
27 C 98 1 3 ODD CABLE
30 M 31 main X REAR SELECTOR
31 M 30 ch3 X REAR SELECTOR
32 M X ON OFF FRONT SWITCH
####
SG_OUT CH1 1 2 X X O
SG_OUT CH2 3 4 X X O
PS_OUT T_1 X X 20 X O
T_1 DMM X X 23 X O
T_C CH1 X X 21 X O
T_C CH2 X X 22 X O
SG_OUT CH1_CAB 5 X 24 X O
GATE CH1 X X 30,25 25 O
CH3 CH1 X X 31,25 25 O
PS_OUT DMM X X 32 X O
BAD PATH X X 99 X D
SG_OUT NOWHERE X X 26 X D
BAD REF X X 27 X D
SG_OUT BADUNIT 6 X X X D
SG_OUT BADACT 7 X X X D
####
1 1:O102;C101
2 1:O101
3 1:O101;C102
4 1:O102
5 1:O101
6 A:C101
7 1:C101;X5
)";

class Routes : public RouteStation {
protected:
    void SetUp() override
    {
        RouteStation::SetUp();
        write_text(root_ / "wiring", WIRING);
        start((root_ / "wiring").string(), R_CONFIG);
        world().drive(SG, sim::Signal::dc(1.0, 50.0));
        world().drive(PS, sim::Signal::dc(0.25, 0.1));
    }
};

TEST_F(Routes, CommandsTheirInstructionsAndWhatTheWorldThenHolds)
{
    struct Step {
        std::string command;
        Pages pages;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"RESET;", {}, [&] { EXPECT_FALSE(relay(101) || relay(102)); }},
        // Automatic only: no box, the relay closes, the signal is on CH1.
        {"close sg_out:ch1", {}, [&] {
             EXPECT_TRUE(relay(101));
             EXPECT_TRUE(joined("SG_OUT", "CH1"));
         }},
        // The same path twice: its connections once, its close text twice.
        {"CLOSE SG_OUT:CH1;CLOSE CH1:SG_OUT", {}, [&] {
             EXPECT_EQ(route_state().command.auto_text, "1:O102;C101_1:O102;C101_");
         }},
        // Blanks after CLOSE and after a comma are no part of a label. Two
        // pages: a page never holds more than ten lines.
        {"CLOSE  PS_OUT:T_1, T_1:DMM,  T_C:CH1",
         {{"CONNECT PS OUTPUT", "TO TEE SIDE", "USING BNC CABLE", "", "CONNECT TEE SIDE", "TO DMM INPUT",
           "USING BANANA CABLE"},
          {"CONNECT TEE CENTRE", "TO DUT CH1 INPUT"}},
         [&] {
             EXPECT_TRUE(joined("PS_OUT", "DMM"));
             // The relay still puts SG on CH1: two sources on one net.
             EXPECT_TRUE(joined("PS_OUT", "SG_OUT"));
             EXPECT_EQ(contentions(), 1u);
         }},
        {"OPEN SG_OUT:CH1", {}, [&] { EXPECT_FALSE(relay(101)); }},
        // In both the remove and the connect set: neither removed nor made.
        {"OPEN T_C:CH1;CLOSE T_C:CH1", {}, [&] { EXPECT_TRUE(joined("PS_OUT", "CH1")); }},
        // A conflict that is made is removed first ("direct" in any case).
        {"CLOSE T_C:CH2",
         {{"REMOVE TEE CENTRE", "FROM DUT CH1 INPUT", "", "CONNECT TEE CENTRE", "TO DUT CH2 INPUT"}},
         [&] {
             EXPECT_TRUE(joined("PS_OUT", "CH2"));
             EXPECT_FALSE(joined("PS_OUT", "CH1"));
         }},
        {"CLOSE T_C:CH2,T_C:CH2", {}, nullptr},
        // A hand switch: a lower-case position is a word, an upper-case one
        // is quoted; one that conflicts is turned away from its position.
        {"CLOSE GATE:CH1",
         {{"Set the REAR SELECTOR", "to the main position.", "", "CONNECT SELECTOR COMMON", "TO DUT CH1 INPUT",
           "USING GATE CABLE"}},
         [&] { EXPECT_TRUE(joined("GATE", "CH1")); }},
        {"CLOSE CH3:CH1",
         {{"Set the REAR SELECTOR", "away from the main position.", "", "Set the REAR SELECTOR",
           "to the ch3 position."}},
         [&] {
             EXPECT_EQ(world().switch_position("REAR SELECTOR"), 31);
             EXPECT_FALSE(joined("GATE", "CH1"));
         }},
        {"CLOSE PS_OUT:DMM", {{"Set the FRONT SWITCH", "to \"ON\"."}},
         [&] { EXPECT_EQ(world().switch_position("FRONT SWITCH"), 32); }},
        // Put back to the second position r_config gives.
        {"OPEN PS_OUT:DMM", {{"Set the FRONT SWITCH", "to \"OFF\"."}},
         [&] { EXPECT_EQ(world().switch_position("FRONT SWITCH"), 34); }},
        // The pages are built but not shown: nobody removes anything.
        {"RESET NO_COMMAND",
         {{"REMOVE GATE CABLE", "BETWEEN SELECTOR COMMON", "AND DUT CH1 INPUT", "", "REMOVE TEE CENTRE",
           "FROM DUT CH2 INPUT"},
          {"REMOVE BANANA CABLE", "BETWEEN TEE SIDE", "AND DMM INPUT", "", "REMOVE BNC CABLE", "BETWEEN PS OUTPUT",
           "AND TEE SIDE"}},
         [&] {
             EXPECT_TRUE(joined("PS_OUT", "CH2"));
             EXPECT_TRUE(joined("SEL", "CH1"));
         }},
        // ... and the router now takes them as removed.
        {"RESET", {}, [&] { EXPECT_TRUE(joined("PS_OUT", "CH2")); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(route_command(s.command), 0) << current_error_text();
        EXPECT_EQ(pages(), s.pages);
        if (s.check)
            s.check();
    }
}

TEST_F(Routes, PagesOfTenLinesAtMostCarriedOutAsConfirmed)
{
    ASSERT_EQ(route_command("RESET;CLOSE PS_OUT:T_1,T_1:DMM,T_C:CH2,GATE:CH1"), 0) << current_error_text();
    const Pages expected = {
        {"CONNECT PS OUTPUT", "TO TEE SIDE", "USING BNC CABLE", "", "CONNECT TEE SIDE", "TO DMM INPUT",
         "USING BANANA CABLE"},
        {"CONNECT TEE CENTRE", "TO DUT CH2 INPUT", "", "Set the REAR SELECTOR", "to the main position.", "",
         "CONNECT SELECTOR COMMON", "TO DUT CH1 INPUT", "USING GATE CABLE"},
    };
    EXPECT_EQ(pages(), expected);
    const auto& acts = station_->sim_operator().actions();
    ASSERT_EQ(acts.size(), 5u);
    EXPECT_EQ(acts[0].conn, 20);
    EXPECT_EQ(acts[4].conn, 25);
    EXPECT_TRUE(joined("PS_OUT", "CH2"));
    EXPECT_TRUE(joined("GATE", "CH1"));
    // Made, they are not asked for again.
    ASSERT_EQ(route_command("CLOSE PS_OUT:T_1,T_1:DMM,T_C:CH2,GATE:CH1"), 0);
    EXPECT_TRUE(pages().empty());
    EXPECT_EQ(acts.size(), 5u);
}

TEST_F(Routes, RefusedCommandsLeaveEveryRelayAsItWas)
{
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"CLOSE", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR ROUTER CLOSE COMMAND."},
        {"OPEN  ,  ", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR ROUTER OPEN COMMAND."},
        {"OCLOSE", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR ROUTER OCLOSE COMMAND."},
        {"CLOSE SG_OUT CH1", "ROUTER-> MISSING LABEL SEPARATOR IN SG_OUT CH1"},
        {"CLOSE SG_OUT:CH9", "ROUTER-> INVALID PATH. (SG_OUT - CH9) SPECIFIED TO ROUTE()"},
        {"CLOSE BAD:PATH", "ROUTER-> INVALID CONN. (99) SPECIFIED TO ROUTE()"},
        {"CLOSE SG_OUT:NOWHERE", "ROUTER-> INVALID PORT (77) SPECIFIED TO ROUTE()"},
        {"CLOSE BAD:REF", "ROUTER-> REFERENCE (98) IS NOT LISTED IN R_CONFIG FILE"},
        {"CLOSE SG_OUT:CH1,SG_OUT:BADUNIT", "ROUTER-> MISSING UNIT # (1:O102;C101_A:C101_)IN AUTO SWITCH COMMAND"},
        // the whole switch text is read first: 101 of the first path stays open
        {"CLOSE SG_OUT:CH1;CLOSE SG_OUT:BADACT", "ROUTER-> INVALID COMMAND (X5) IN AUTO SWITCH COMMAND"},
        {"FROB A:B", "DRIVER ERROR-> ROUTER COMMAND <FROB> NOT SUPPORTED"},
        {"CLOSE SG_OUT:CH1;BOGUS", "DRIVER ERROR-> ROUTER COMMAND <BOGUS> NOT SUPPORTED"},
        {"CLOSE PS_OUT:T_1;CLOSE BAD:PATH", "ROUTER-> INVALID CONN. (99) SPECIFIED TO ROUTE()"},
    };
    const std::string long_label = "CLOSE SG_OUT:" + std::string(100000, 'Z');
    EXPECT_EQ(route_command(long_label), -1);
    EXPECT_TRUE(std::string(current_error_text()).starts_with("ROUTER-> INVALID PATH. (SG_OUT - ZZZZ"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(route_command(c.command), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_EQ(messages_on_bus().find("CL "), std::string::npos) << messages_on_bus();
        EXPECT_FALSE(relay(101) || relay(102));
        EXPECT_TRUE(station_->sim_operator().actions().empty());  // no box was shown
    }
}

TEST_F(Routes, AfterARouteThatFailedAConflictThatMayBeMadeIsRemoved)
{
    ASSERT_EQ(route_command("RESET;CLOSE PS_OUT:T_1,T_C:CH1"), 0) << current_error_text();
    EXPECT_TRUE(joined("PS_OUT", "CH1"));
    ASSERT_EQ(route_command("CLOSE SG_OUT:BADACT"), -1);
    // Nothing is known for sure now: the tee on CH1 may still be there, so
    // the operator is asked to take it off before SG is plugged onto CH1.
    ASSERT_EQ(route_command("CLOSE SG_OUT:CH1_CAB"), 0) << current_error_text();
    const Pages expected = {
        {"REMOVE TEE CENTRE", "FROM DUT CH1 INPUT", "", "CONNECT SG OUTPUT", "TO DUT CH1 INPUT", "USING SMA CABLE"}};
    EXPECT_EQ(pages(), expected);
    EXPECT_TRUE(joined("SG_OUT", "CH1"));
    EXPECT_FALSE(joined("PS_OUT", "CH1"));
    EXPECT_EQ(contentions(), 0u);
    // Completed, the next command plans from known states again.
    ASSERT_EQ(route_command("CLOSE SG_OUT:CH1_CAB"), 0);
    EXPECT_TRUE(pages().empty());
}

TEST_F(Routes, PathTexts)
{
    const struct {
        const char* l1;
        const char* l2;
        const char* text;  // null when refused
        const char* message;
    } cases[] = {
        {"t_c", "ch1", "C;TEE CENTRE;DUT CH1 INPUT;DIRECT;", ""},
        {"CH1_CAB", "SG_OUT", "C;SG OUTPUT;DUT CH1 INPUT;SMA CABLE;1:O101", ""},
        {"GATE", "CH1", "M;main;X;REAR SELECTOR;C;SELECTOR COMMON;DUT CH1 INPUT;GATE CABLE;", ""},
        {"SG_OUT", "CH1", "1:O102;C101", ""},
        {"SG_OUT", "NOWHERE", nullptr, "ROUTER-> INVALID PORT (77) SPECIFIED TO ROUTE()"},
        {"BAD", "PATH", nullptr, "ROUTER-> INVALID CONN. (99) SPECIFIED TO ROUTE()"},
        {"X", "y", nullptr, "ROUTER-> INVALID PATH. (X - Y) SPECIFIED TO ROUTE()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.l1);
        const char* text = route_path_text(c.l1, c.l2);
        if (c.text) {
            ASSERT_NE(text, nullptr) << current_error_text();
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }
    const char* kept = route_path_text("T_C", "CH2");
    EXPECT_STREQ(kept, "C;TEE CENTRE;DUT CH2 INPUT;direct;");
}

// The limits of one command: 400 connections to make or remove, 32 000
// characters of switch commands. Beyond them the command is refused whole.
TEST_F(RouteStation, OneCommandsLimitsAreRefusedWithAMessage)
{
    std::string text = "# $Revision: 1.0 $\n1 A SOURCE\n2 B INPUT\n####\n";
    for (int id = 1; id <= 450; ++id)
        text += std::to_string(id) + " C X 1 2 CABLE " + std::to_string(id) + "\n";
    text += "####\n";
    for (int p = 0; p < 6; ++p) {
        std::string list;
        for (int k = 1; k <= 75; ++k)
            list += (k > 1 ? "," : "") + std::to_string(p * 75 + k);
        text += "P" + std::to_string(p) + " Q X X " + list + " X D\n";
    }
    std::string relays;
    for (int k = 0; k < 90; ++k)
        relays += (k ? "," : "") + std::string("101");
    text += "LONG Q 1 X X X D\n####\n1 1:C" + relays + "\n";
    start("wiring", text);

    const struct {
        std::string command;
        const char* message;
    } cases[] = {
        {"CLOSE P0:Q,P1:Q,P2:Q,P3:Q,P4:Q,P5:Q", "ROUTER-> MORE THAN 400 CONNECTIONS TO MAKE IN ONE COMMAND"},
        {"OPEN P0:Q,P1:Q,P2:Q,P3:Q,P4:Q,P5:Q", "ROUTER-> MORE THAN 400 CONNECTIONS TO REMOVE IN ONE COMMAND"},
        {[] {
             std::string c;
             for (int s = 0; s < 10; ++s)
                 c += "CLOSE LONG:Q,LONG:Q,LONG:Q,LONG:Q,LONG:Q,LONG:Q,LONG:Q,LONG:Q,LONG:Q;";
             return c;
         }(),
         "ROUTER-> SWITCH COMMANDS OF ONE COMMAND EXCEED 32000 CHARACTERS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(route_command(c.command), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_TRUE(pages().empty());
        EXPECT_FALSE(relay(101));
        EXPECT_TRUE(bus().trace().empty());
    }
    // Just below the limits all is well (the boxes not shown: this wiring
    // has none of these cables for the simulated operator to find).
    ASSERT_EQ(route_command("RESET NO_COMMAND;CLOSE P0:Q,P1:Q,P2:Q,P3:Q,P4:Q"), 0) << current_error_text();
    EXPECT_EQ(route_state().command.connect.size(), 375u);
    EXPECT_EQ(pages().size(), 188u);  // two cables a page
}

}  // namespace
}  // namespace vrx::test
