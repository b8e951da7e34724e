// The station's control variables: read once from the environment at
// start-up by the executive and changed afterwards only by its
// control-variable menu; every subsystem reads them here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrx {

enum LogMode : std::int16_t { LOG_OFF = 0, LOG_NORMAL = 1, LOG_FAIL = 2, LOG_DEBUG = 3 };

struct ControlVariables {
    std::string station = "PC";         // VEXASTATION
    std::int16_t log_mode = LOG_NORMAL;  // VEXALOG
    std::string log_text = "NOT SET";
    bool trace_d = false, trace_g = false, trace_l = false, trace_o = false;  // VEXATRACE
    std::string trace_text = "OFF";
    std::string print_text = "NOT SET";  // VEXAPRINT
    std::string leep_text = "1";         // VEXALEEP (seconds)
    std::int16_t fail_action = 0;        // VEXAFAIL: 0 ask, 1 continue, 2 abort
    std::string fail_text = "ASK";
    std::string files;                   // VEXAFILES (empty: not set)
    std::string hardcopy = "OFF";        // VEXAHARDCOPY: OFF, NORMAL, FAIL
    std::string calfac = "cal_cfg";      // VEXACALFAC
    std::array<std::string, 4> cal_cfg;  // the calibration-configuration lines
    std::string operator_name;           // full name, for the data log
};

// The one set of control variables of the run.
ControlVariables& ctl();
// Every variable back to its default (tests).
void reset_control_variables();

// ---- the rules, as plain functions ------------------------------------------
// VEXATRACE text (upper case): "ON" all four flags, "OFF" none, else the
// letters D, G, L and O anywhere in it.
void set_trace_flags(const std::string& text);
// VEXAFAIL text (upper case): CONTINUE 1, ABORT or RESTART 2 ("ABORT"), else 0.
void set_fail_action(const std::string& text);
// The trace pause in seconds (VEXALEEP); below 1 means none.
int trace_pause_seconds();
// The leading decimal digits of a setting, held to the range of an int.
int leading_seconds(const char* text);

}  // namespace vrx
