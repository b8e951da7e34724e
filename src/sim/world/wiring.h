// The wiring description of a simulated station: what physically joins the
// ports that r_config names. r_config says which connections a path needs;
// this says what each relay, cable, switch and adapter really connects and
// where each instrument terminal and DUT input sits, so the simulated
// station's readings follow what is routed.
//
// One statement per line. Words are separated by blanks; a description is
// the rest of the line; elsewhere a word beginning with '#' starts a comment
// that runs to the end of the line (so a line whose first word does is a
// comment line). Keywords may be written in any case. A port must be
// declared before a statement names it.
//
//   PORT <id> <name> <description>
//       A port of r_config, with its id, name and description (the simulated
//       operator reads the router's instructions through the descriptions).
//   CABLE <conn> <port-a> <port-b> <description>
//       An r_config connection of kind C: the cable, adapter or DIRECT plug
//       the operator puts between the two ports.
//   SWITCH <conn> <position> <port-a>|X <port-b>|X <switch name>
//       An r_config connection of kind M: setting the named switch to the
//       position joins the two ports (X X joins nothing). More lines with
//       the same connection are more poles of that position. A switch stands
//       at its first position until it is set.
//   RELAY <unit> <relay> <port-a> <port-b>
//       Relay <relay> of relay scanner <unit> (the g_config unit of an "Rt"
//       instrument) joins the two ports while closed. A scanner has the
//       relays listed here and no others.
//   WIRE <port-a> <port-b>
//       A connection that is always made: a fixed cable, the jacks of a tee.
//   BIND <family> [<unit>] <terminal> <port>
//       An instrument terminal sits on the port: family and unit as in
//       g_config ("BIND Sg 1 OUT 1"); the DUT's inputs and outputs are family
//       DUT ("BIND DUT CH1 21"). The unit is 1 when left out.
//   ATTEN <in-port> <out-port> <ratio> [zin=<ohms>] [zout=<ohms>] [by=<family>,<unit>]
//       A two-port: what reaches the in port leaves the out port divided by
//       the ratio. It loads the in port with zin (50) and drives the out port
//       through zout (0). With by= that instrument sets the ratio.
//   LOSS <port-a> <port-b> <hz> <db> [<hz> <db> ...]
//       Path loss between two ports of one net, in dB at rising frequencies;
//       straight lines between the points, the end values beyond them.
#pragma once

#include <climits>
#include <compare>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrx::sim {

constexpr int NO_PORT = INT_MIN;  // a switch pole that joins nothing

// An instrument's (or the DUT's) terminal: "SG 1 OUT", "DUT 1 CH1". Made
// with Terminal::of, which upper-cases, so "Sg" and "SG" are one family.
struct Terminal {
    std::string family;  // upper case
    int unit = 1;
    std::string name;  // upper case

    static Terminal of(std::string_view family, int unit, std::string_view name);
    std::string text() const;
    auto operator<=>(const Terminal&) const = default;
};

struct WiredPort {
    int id;
    std::string name;
    std::string description;
};

struct WiredCable {
    int conn;
    int a, b;
    std::string description;
};

struct WiredSwitchPole {
    int conn;
    std::string position;
    int a, b;  // NO_PORT when the position joins nothing
    std::string name;
};

struct WiredRelay {
    int unit;
    int relay;
    int a, b;
};

struct WiredBind {
    Terminal terminal;
    int port;
};

struct WiredAtten {
    int in, out;
    double ratio;
    double zin_ohms = 50.0;
    double zout_ohms = 0.0;
    std::string by_family;  // upper case; empty for a fixed pad
    int by_unit = 0;
};

struct WiredLoss {
    int a, b;
    std::vector<std::pair<double, double>> points;  // (hz, dB), rising hz
};

struct Wiring {
    std::vector<WiredPort> ports;
    std::vector<WiredCable> cables;
    std::vector<WiredSwitchPole> switch_poles;
    std::vector<WiredRelay> relays;
    std::vector<std::pair<int, int>> wires;
    std::vector<WiredBind> binds;
    std::vector<WiredAtten> attens;
    std::vector<WiredLoss> losses;

    const WiredPort* port(int id) const;
    const WiredPort* port_named(std::string_view name) const;
    const WiredCable* cable(int conn) const;
};

// Reads a wiring description. Returns 0, or -1 after record_error naming the
// line ("SIM ERROR-> WIRING LINE 3: UNKNOWN PORT 12"); *out is untouched on
// failure.
[[nodiscard]] int parse_wiring(std::string_view text, const std::string& name, Wiring* out);

}  // namespace vrx::sim
