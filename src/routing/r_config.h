// The r_config file: the ports, connections and paths of a station and the
// automatic switch commands of its relay scanners. Only the reading lives
// here (no screen, for the tools that check files); the station's loaded
// routes are os_route_init, their use os_route.
//
// A text file read line by line. A line whose first character is '#' is a
// comment; one beginning "####" also ends a section. The first line, and
// every "####" line, count sections: a file that begins with anything but
// "####" has its first line in section 1. Sections, fields separated by
// blanks, "rest" the rest of the line:
//   1 ports:        id name rest(description)
//   2 connections:  id kind conflicts A B rest(description)
//                   kind C: a cable between ports A and B (description the
//                   cable or DIRECT); kind M: a hand switch set to position
//                   A (B a second text; description the switch's name)
//   3 paths:        label1 label2 close# open# connect remove reset
//   4 auto switch:  number rest(unit:action;action..., actions C or O + relays)
// Numbers are X for none; lists are ids separated by single non-digits, X
// for none (a remove list X is the connect list); reset is O(pen), C(lose),
// D or X (leave). The version comes from the first comment that holds a
// revision keyword, which must come before the first definition.
#pragma once

#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

// What the router knows of a connection.
enum ConnState : std::int16_t {
    CONN_UNDETERMINED = 1,  // as loaded: never asked to be removed
    CONN_IN_DOUBT = 2,      // after a route that did not complete: may be made
    CONN_OPEN = 3,
    CONN_CLOSED = 4,
};

struct RoutePort {
    int id = 0;
    std::string name;         // upper case
    std::string description;  // shown in the operator's instructions
};

struct RouteConn {
    int id = 0;
    char kind = 'C';             // 'C' a cable, 'M' a switch set by hand
    std::vector<int> conflicts;  // removed when this one is made
    int port_a = 0, port_b = 0;  // kind C
    std::string position;        // kind M: what the switch is set to
    std::string second;          // kind M: the second text ("X": none)
    std::string description;     // the cable (or DIRECT), or the switch's name
    std::int16_t state = CONN_UNDETERMINED;
};

enum class ResetAction { open, close, leave };

struct RoutePath {
    std::string label1, label2;  // upper case
    int close_number = 0, open_number = 0;  // 0: none
    std::optional<std::string> close_text, open_text;
    std::vector<int> connect;
    std::vector<int> remove;
    ResetAction reset = ResetAction::leave;
    char reset_code = 'X';
};

// The three lists run newest first (the reverse of file order), so a lookup
// that takes the first match finds the record that stands last in the file.
struct RouteConfig {
    std::forward_list<RoutePort> ports;
    std::forward_list<RouteConn> conns;
    std::forward_list<RoutePath> paths;
    std::string version;  // "1.2", "" when none was found
    int sections = 0;     // the section the last line was read in
};

constexpr std::size_t R_CONFIG_LINE_MAX = 399;

enum class RConfigStatus { ok, failed, no_version };

// Reads r_config into *out (emptied first). ok; failed after record_error
// with its message (the lists are then emptied); no_version when a
// definition came before any version (recorded as "CAN'T FIND VERSION NO. IN
// R_CONFIG FILE"). *line is the line the reading stopped at (0 for none).
[[nodiscard]] RConfigStatus parse_r_config(std::FILE* file, RouteConfig* out, int* line);

// vrxcheck's view: 0 with "version V, N ports, ..." in *message, or -1 with
// the line (0 when none) and the message.
[[nodiscard]] int check_r_config_file(const char* path, int* line, std::string* message);

// What a path is made of, as the signal generators' correction tables name
// it: per connection of its connect list "kind;port A;port B;description;"
// (for a switch its position and second text in place of the ports), then
// the path's close command text. The labels are upper-cased and match in
// either order; the first path of the list (the last in the file) wins.
// 0, or -1 after recording the router's message for an unknown path, port
// or connection.
[[nodiscard]] int path_text_of(const RouteConfig& config, std::string_view label1, std::string_view label2,
                               std::string* out);

}  // namespace vrx
