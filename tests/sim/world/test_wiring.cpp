// The wiring description: what it reads, every malformed line refused with
// its line number, and the shipped wiring agreeing with the shipped route
// configuration it restates.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "sim/world/wiring.h"
#include "sim/world/world.h"

namespace vrx::sim {
namespace {

constexpr const char* PORTS =
    "PORT 1 SG_OUT SIGNAL GENERATOR OUTPUT\n"
    "PORT 2 CH1 DUT CHANNEL 1 INPUT\n"
    "PORT 3 CH2 DUT CHANNEL 2 INPUT\n";

// One text holds every kind of statement, and the checks after it also pin the reader's tolerance:
// keywords, families and terminals in mixed case, a blank line, a trailing carriage return and an
// optional unit number.
TEST(Wiring, ReadsEveryStatement)
{
    Wiring w;
    // A "#" is treated in two ways here. In the CABLE line the description runs to the end of the
    // line, so the mark and what follows belong to it. After the RELAY line's fixed fields it
    // starts a comment, which would otherwise be refused as too many words.
    ASSERT_EQ(parse_wiring(std::string(PORTS) +
                               "# a comment line\n"
                               "   \n"
                               "cable 7 1 2 50 OHM BNC CABLE  # not a comment: part of the description\n"
                               "SWITCH 8 up 2 3 INPUT SELECTOR\n"
                               "SWITCH 8 up 1 3 INPUT SELECTOR\n"
                               "SWITCH 9 Down X x INPUT SELECTOR\n"
                               "RELAY 1 101 1 2   # SG to CH1\n"
                               "WIRE 2 3\n"
                               "BIND Sg 1 OUT 1\n"
                               "BIND DUT ch2 3\r\n"
                               "ATTEN 1 3 10 zin=75 zout=50 by=Atten,2\n"
                               "LOSS 1 2 1e6 0.1 1e8 0.5\n",
                           "T", &w),
              0)
        << current_error_text();
    ASSERT_EQ(w.ports.size(), 3u);
    EXPECT_EQ(w.port(2)->name, "CH1");
    EXPECT_EQ(w.port(2)->description, "DUT CHANNEL 1 INPUT");
    // The lookup ignores case: the port was declared as SG_OUT.
    EXPECT_EQ(w.port_named("sg_out")->id, 1);
    ASSERT_NE(w.cable(7), nullptr);
    EXPECT_EQ(w.cable(7)->description, "50 OHM BNC CABLE  # not a comment: part of the description");
    // Connection 8 is given twice with the same position, one pole each time, and both are kept.
    // Entry 2 is therefore the "Down" position of connection 9, whose "X x" means that it joins no
    // ports.
    ASSERT_EQ(w.switch_poles.size(), 3u);
    EXPECT_EQ(w.switch_poles[2].position, "Down");  // as written: the router shows it so
    EXPECT_EQ(w.switch_poles[2].a, NO_PORT);
    ASSERT_EQ(w.relays.size(), 1u);
    EXPECT_EQ(w.relays[0].relay, 101);
    ASSERT_EQ(w.binds.size(), 2u);
    EXPECT_EQ(w.binds[0].terminal, Terminal::of("SG", 1, "out"));
    EXPECT_EQ(w.binds[1].terminal, Terminal::of("DUT", 1, "CH2"));  // unit 1 when left out
    ASSERT_EQ(w.attens.size(), 1u);
    EXPECT_EQ(w.attens[0].ratio, 10.0);
    EXPECT_EQ(w.attens[0].zin_ohms, 75.0);
    EXPECT_EQ(w.attens[0].zout_ohms, 50.0);
    // The family in "by=Atten,2" is stored in upper case, unlike a switch position, which keeps
    // its spelling.
    EXPECT_EQ(w.attens[0].by_family, "ATTEN");
    EXPECT_EQ(w.attens[0].by_unit, 2);
    ASSERT_EQ(w.losses.size(), 1u);
    // The four numbers after the ports are read as pairs of frequency and loss: 1e6 Hz with 0.1
    // dB, then 1e8 Hz with 0.5 dB.
    EXPECT_EQ(w.losses[0].points.size(), 2u);
}

TEST(Wiring, MalformedLinesNameTheLine)
{
    struct Case {
        const char* text;  // after the three ports
        // Looked for anywhere in the error text, so a row may start with "LINE n" where the number
        // matters or leave it out.
        const char* message;
    };
    const Case cases[] = {
        {"CONNECT 1 2\n", "LINE 4: UNKNOWN STATEMENT CONNECT"},
        {"\n\nPORT 1 X AGAIN\n", "LINE 6: PORT DECLARED TWICE 1"},
        {"PORT 4 CH1 ANOTHER\n", "PORT NAME USED TWICE CH1"},
        {"PORT 5 LONELY\n", "PORT NEEDS ID, NAME AND DESCRIPTION"},
        {"PORT 40000 BIG A PORT\n", "BAD PORT ID 40000"},
        {"CABLE 7 1 9 A CABLE\n", "UNKNOWN PORT 9"},
        {"CABLE 7 1 2\n", "CABLE NEEDS CONN, TWO PORTS AND DESCRIPTION"},
        {"CABLE x 1 2 A CABLE\n", "BAD CONN ID x"},
        {"CABLE 7 2 2 A CABLE\n", "A PORT JOINED TO ITSELF 2"},
        {"CABLE 7 1 2 A\nCABLE 7 1 3 B\n", "LINE 5: CONN DECLARED TWICE 7"},
        {"SWITCH 8 up 1 2 SEL\nCABLE 8 1 2 C\n", "LINE 5: CONN DECLARED TWICE 8"},
        {"SWITCH 8 up 1 2 SEL\nSWITCH 8 down 1 3 SEL\n", "CONN IS ANOTHER SWITCH POSITION 8"},
        {"SWITCH 8 up 1 2 SEL\nSWITCH 9 up 1 3 SEL\n", "POSITION DECLARED TWICE up"},
        {"SWITCH 8 up X 2 SEL\n", "SWITCH POLE NEEDS TWO PORTS OR X X"},
        {"SWITCH 8 up 1 2\n", "SWITCH NEEDS CONN, POSITION, TWO PORTS AND NAME"},
        {"RELAY 1 101 1\n", "RELAY NEEDS UNIT, RELAY AND TWO PORTS"},
        {"RELAY 1 101 1 2\nRELAY 1 101 1 3\n", "LINE 5: RELAY DECLARED TWICE 101"},
        {"RELAY -1 101 1 2\n", "BAD UNIT -1"},
        {"RELAY 1 1e3 1 2\n", "BAD RELAY 1e3"},
        {"RELAY 1 101 1 2 3\n", "TOO MANY WORDS 3"},
        {"WIRE 1\n", "WIRE NEEDS TWO PORTS"},
        {"WIRE 1 2 3\n", "TOO MANY WORDS 3"},
        {"BIND Sg 1\n", "BIND NEEDS FAMILY, [UNIT,] TERMINAL AND PORT"},
        {"BIND Sg one OUT 1\n", "BAD UNIT one"},
        {"BIND Sg OUT 7\n", "UNKNOWN PORT 7"},
        {"BIND Sg 1 OUT 1\nBIND sg OUT 2\n", "LINE 5: TERMINAL BOUND TWICE SG 1 OUT"},
        {"ATTEN 1 2\n", "ATTEN NEEDS TWO PORTS AND A RATIO"},
        {"ATTEN 1 2 0\n", "BAD RATIO 0"},
        {"ATTEN 1 2 ten\n", "BAD RATIO ten"},
        {"ATTEN 1 2 10 zin=0\n", "BAD zin 0"},
        {"ATTEN 1 2 10 zout=-1\n", "BAD zout -1"},
        {"ATTEN 1 2 10 by=Atten\n", "by NEEDS FAMILY,UNIT Atten"},
        {"ATTEN 1 2 10 by=Atten,x\n", "BAD UNIT x"},
        {"ATTEN 1 2 10 colour=red\n", "UNKNOWN ATTEN OPTION colour=red"},
        {"LOSS 1 2\n", "LOSS NEEDS HZ DB PAIRS"},
        {"LOSS 1 2 1e6\n", "LOSS NEEDS HZ DB PAIRS"},
        {"LOSS 1 2 1e6 0.1 1e5 0.2\n", "LOSS FREQUENCIES MUST RISE 1e5"},
        {"LOSS 1 2 -5 0.1\n", "BAD FREQUENCY -5"},
        {"LOSS 1 2 1e6 nan\n", "BAD DB nan"},
        {"LOSS 1 2 1e6 0.1\nLOSS 2 1 1e6 0.2\n", "LINE 5: LOSS DECLARED TWICE"},
        {"WIRE 1 2\x01\n", "LINE 4: CONTROL CHARACTER IN LINE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Wiring w;
        // A marker for the all-or-nothing rule. The three good ports are read before the bad line,
        // yet after the failure the size must still be 1: nothing added and nothing cleared.
        w.ports.push_back({99, "UNTOUCHED", "A FAILED PARSE LEAVES THIS"});
        // Without this, a message left by the previous row could satisfy the checks below.
        clear_error();
        EXPECT_EQ(parse_wiring(std::string(PORTS) + c.text, "T.WIR", &w), -1);
        const std::string err = current_error_text();
        EXPECT_NE(err.find("SIM ERROR-> T.WIR LINE "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(w.ports.size(), 1u);
    }
    Wiring w;
    EXPECT_EQ(parse_wiring(std::string(PORTS) + "PORT 9 X " + std::string(600, 'x') + "\n", "T", &w), -1);
    EXPECT_NE(std::string(current_error_text()).find("LINE 4: LINE TOO LONG"), std::string::npos);
}

// A refused load must not disturb the wiring in use. The second text declares no ports of its own,
// and those of the first load do not carry over to it, so its relay line cannot be accepted; relay
// 101 has to survive.
TEST(Wiring, WorldKeepsItsWiringWhenANewOneIsRefused)
{
    World world;
    ASSERT_EQ(world.load_text(std::string(PORTS) + "RELAY 1 101 1 2\n"), 0);
    EXPECT_EQ(world.load_text("RELAY 1 102 1 2\n"), -1);
    EXPECT_TRUE(world.has_relay(1, 101));
    EXPECT_EQ(world.load_file("/no/such/wiring"), -1);
    EXPECT_NE(std::string(current_error_text()).find("CAN'T OPEN"), std::string::npos);
}

// ---- the shipped wiring and the route configuration it restates -------------

std::string read_file(const std::string& path)
{
    // A file that cannot be opened gives an empty string here, not an error. The caller notices by
    // finding no ports in the result.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// As much of r_config as the wiring restates: sections by "####" (the file
// begins with a comment, so that first line is already in section 1).
struct RouteFile {
    // The two ends stay text because their meaning depends on the kind: port numbers for a cable
    // ("C"), but for a switch position ("M") the first one is the position's name.
    struct Conn {
        std::string kind, a, b, description;
    };
    struct Path {
        std::string l1, l2;
        // Key into autos of the command that closes this path; 0 when the file has "X", meaning
        // that there is none.
        int close = 0;
    };
    std::map<int, std::pair<std::string, std::string>> ports;
    std::map<int, Conn> conns;
    std::vector<Path> paths;
    std::map<int, std::string> autos;

    // Goes through the text once, counting sections: ports, connections, paths, then automatic
    // switch commands. Lines of later sections are ignored. The fields are not validated, and a
    // repeated id replaces the earlier entry.
    explicit RouteFile(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        int section = 0;
        while (std::getline(in, line)) {
            if (section == 0)
                section = 1;
            // This test has to come before the one for comments, which would otherwise swallow the
            // separators and leave everything in section 1.
            if (line.rfind("####", 0) == 0) {
                ++section;
                continue;
            }
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream f(line);
            if (section == 1) {
                int id;
                std::string name, rest;
                f >> id >> name;
                // The extraction above stops right after the name, so the rest still starts with
                // the blanks between the columns; trim removes them.
                std::getline(f, rest);
                ports[id] = {name, trim(rest)};
            } else if (section == 2) {
                int id;
                Conn c;
                std::string conflicts;
                // The conflicts column is read only to step over it.
                f >> id >> c.kind >> conflicts >> c.a >> c.b;
                std::getline(f, c.description);
                c.description = trim(c.description);
                conns[id] = c;
            } else if (section == 3) {
                Path p;
                std::string close;
                f >> p.l1 >> p.l2 >> close;
                p.close = close == "X" ? 0 : std::stoi(close);
                paths.push_back(p);
            } else if (section == 4) {
                int n;
                std::string rest;
                f >> n;
                std::getline(f, rest);
                autos[n] = trim(rest);
            }
        }
    }
};

// The name is appended to the station/sim directory, so "../r_config" reaches the file one level
// up.
std::string shipped(const char* name) { return std::string(VRX_SOURCE_DIR) + "/station/sim/" + name; }

TEST(ShippedWiring, RestatesTheRouteConfiguration)
{
    World world;
    ASSERT_EQ(world.load_file(shipped("wiring")), 0) << current_error_text();
    const Wiring& w = world.wiring();
    const RouteFile routes(read_file(shipped("../r_config")));
    ASSERT_FALSE(routes.ports.empty());

    // Equal counts, together with finding each route port in the wiring, show that neither side
    // has a port the other lacks. Connections are compared in one direction only, from the route
    // file to the wiring.
    ASSERT_EQ(routes.ports.size(), w.ports.size());
    for (const auto& [id, port] : routes.ports) {
        SCOPED_TRACE(id);
        ASSERT_NE(w.port(id), nullptr);
        EXPECT_EQ(w.port(id)->name, port.first);
        EXPECT_EQ(w.port(id)->description, port.second);
    }
    for (const auto& [id, c] : routes.conns) {
        SCOPED_TRACE(id);
        if (c.kind == "C") {
            const WiredCable* cable = w.cable(id);
            ASSERT_NE(cable, nullptr);
            EXPECT_EQ(std::to_string(cable->a), c.a);
            EXPECT_EQ(std::to_string(cable->b), c.b);
            EXPECT_EQ(cable->description, c.description);
        } else {
            ASSERT_EQ(c.kind, "M");
            // A switch position may have several poles under one connection number, so the loop
            // does not stop at the first: each pole must carry the same position and name.
            bool found = false;
            for (const WiredSwitchPole& p : w.switch_poles) {
                if (p.conn == id) {
                    found = true;
                    EXPECT_EQ(p.position, c.a);
                    EXPECT_EQ(p.name, c.description);
                }
            }
            EXPECT_TRUE(found);
        }
    }
    // Every relay an automatic switch command names is a relay of its unit.
    for (const auto& [n, text] : routes.autos) {
        SCOPED_TRACE(text);
        const std::size_t colon = text.find(':');
        ASSERT_NE(colon, std::string::npos);
        const int unit = std::stoi(text.substr(0, colon));
        std::string number;
        // The added ";" ends the last number, which would otherwise never be checked.
        // "1:O201,301;C101" gives 201, 301 and 101 for unit 1; letters and commas merely separate
        // them.
        for (char ch : text.substr(colon + 1) + ";") {
            if (std::isdigit(static_cast<unsigned char>(ch))) {
                number += ch;
            } else if (!number.empty()) {
                EXPECT_TRUE(world.has_relay(unit, std::stoi(number))) << number;
                number.clear();
            }
        }
    }
}

// Runs an automatic switch text ("1:O201,301;C101") on the world's relays
// as the router and the scanner between them would.
void switch_relays(World& world, const std::string& text)
{
    // The number before the colon is the unit for the whole text. The actions are then carried out
    // from left to right, so the example opens 201 and 301 before it closes 101.
    const std::size_t colon = text.find(':');
    const int unit = std::stoi(text.substr(0, colon));
    std::istringstream actions(text.substr(colon + 1));
    std::string action;
    while (std::getline(actions, action, ';')) {
        // Drops the action letter, leaving the comma-separated relay numbers. "C" closes them and
        // any other letter opens them.
        std::istringstream relays(action.substr(1));
        std::string r;
        while (std::getline(relays, r, ','))
            world.set_relay(unit, std::stoi(r), action[0] == 'C');
    }
}

// For each path with an automatic command, sets the relays to the worst starting state, runs that
// command, and then checks that the source reaches its channels and that no other listed source is
// joined to them.
TEST(ShippedWiring, EveryRelayPathJoinsItsLabelsAndNothingElseDrivesThem)
{
    World world;
    ASSERT_EQ(world.load_file(shipped("wiring")), 0) << current_error_text();
    const RouteFile routes(read_file(shipped("../r_config")));
    const Wiring& w = world.wiring();
    int checked = 0;
    for (const RouteFile::Path& p : routes.paths) {
        if (!p.close)
            continue;
        SCOPED_TRACE(p.l1 + ":" + p.l2);
        // From every relay closed: the path's own command must clear the way.
        for (const WiredRelay& r : w.relays)
            world.set_relay(r.unit, r.relay, true);
        // A path whose command number is not in the file makes at() throw, which fails the test.
        switch_relays(world, routes.autos.at(p.close));
        const WiredPort* from = w.port_named(p.l1);
        ASSERT_NE(from, nullptr);
        // "CH1_CH2" and "CH1_WDM" name the channels the path reaches.
        std::vector<std::string> channels;
        std::istringstream parts(p.l2);
        std::string part;
        // Splits the label at underscores and keeps the pieces that are port names. The assertion
        // below rejects a label that yields none, since the channel loop would then check nothing.
        while (std::getline(parts, part, '_')) {
            if (w.port_named(part))
                channels.push_back(part);
        }
        ASSERT_FALSE(channels.empty());
        for (const std::string& ch : channels) {
            const int port = w.port_named(ch)->id;
            // Reached directly, or through a two-port whose input it drives.
            bool reached = world.joined(from->id, port);
            // The two sides of an attenuator are asked for separately: the source must be joined
            // to its input, and its output to the channel.
            for (const WiredAtten& at : w.attens)
                reached = reached || (world.joined(from->id, at.in) && world.joined(at.out, port));
            EXPECT_TRUE(reached) << ch;
            // No other source row is left on the channel.
            for (const char* other :
                 {"SG_OUT", "PS_OUT", "FG_OUT", "CG_OUT", "ATTEN_OUT", "PROBE_COMP", "FL_DC_OUT", "PG_OUT"}) {
                // The path's own source is meant to be on the channel, so it is left out.
                if (p.l1 != other) {
                    EXPECT_FALSE(world.joined(w.port_named(other)->id, port)) << other << " on " << ch;
                }
            }
        }
        ++checked;
    }
    // Keeps the test from passing on a route file that yields few or no paths with a command.
    EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace vrx::sim
