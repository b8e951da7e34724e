// The station's routes: r_config as loaded once per program run (its ports,
// connections and paths, with each connection's state), and what the router
// keeps from one command to the next.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "routing/r_config.h"

namespace vrx {

enum class RouteProgress { none, in_progress, completed };

// What one route command collects (cleared at its start).
struct RouteCommand {
    std::vector<int> remove, connect;  // connection ids, no repeats
    std::string auto_text;             // close and open texts, each followed by '_'
    bool show = true;                  // RESET NO_COMMAND: build the pages, show none
};

struct RouteState {
    RouteConfig config;
    std::string path;  // of the r_config read
    RouteProgress progress = RouteProgress::none;
    RouteCommand command;
    std::vector<std::vector<std::string>> pages;  // the instruction pages of the last command
    std::string path_text;                        // route_path_text's answer
};
RouteState& route_state();

// Loads r_config (the system-file search). 0, or -1 after recording why,
// with the station left without routes. A definition before any version
// shows "CAN'T FIND VERSION NO. IN R_CONFIG FILE" and ends the program
// (TerminateRequest with the error end code).
[[nodiscard]] int load_r_config();
// The loader on an open stream; `path` is kept as the file's path.
[[nodiscard]] int load_r_config_stream(std::FILE* file, const std::string& path);
// The version ("1.2") and path of the r_config loaded, "" before.
const std::string& r_config_version();
const std::string& r_config_path();

// Lookups; each takes the first match, the record standing last in the file.
const RoutePort* find_port(int id);
RouteConn* find_conn(int id);
// A path by its two labels, in either order.
RoutePath* find_path(std::string_view label1, std::string_view label2);

// Frees the three lists.
void free_routes();
// Everything back to the start of a program run.
void reset_route_state();

}  // namespace vrx
