// The executive's control variables, read once from the environment at
// start-up and changed afterwards only by the control-variable change menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// Reads the variables in their documented order; -1 only when the
// calibration-configuration file fails.
[[nodiscard]] int read_control_variables();

// Obtains the operator's name (environment, or asked) and shows it in the
// header.
void ask_operator_name();

// "ON-LINE", "OFF-LINE" or "UNAVAILABLE".
const char* printer_status();

// Whether TMODE (lower-cased; "ad" when unset) holds the run-mode letter.
bool tmode_has(char letter);

// -1 if the text holds a double quote or a control character, else 0.
int has_bad_chars(const char* text);

// Trace routines: when their category is switched on by VEXATRACE they write
// their title to the trace output (never over the operator screen).
void trace_driver(const char* name);
void trace_gpib(const char* name);
void trace_dut_io(const char* name, const char* data);
void trace_dut(const char* name);
void trace_monitor(const char* name);
void trace_data_log(const char* name);

void display_control_variables();

// ---- the rules, as plain functions ------------------------------------------------
// The environment part of read_control_variables (no file).
void read_environment_variables();
// VEXATRACE text (upper case): "ON" all four flags, "OFF" none, else the
// letters D, G, L and O anywhere in it.
void set_trace_flags(const std::string& text);
// VEXAFAIL text (upper case): CONTINUE 1, ABORT or RESTART 2 ("ABORT"), else 0.
void set_fail_action(const std::string& text);
// The trace pause in seconds (VEXALEEP); below 1 means none.
int trace_pause_seconds();
// The name kept from a typed answer: upper case, its first two words; ""
// when the answer is refused (empty, over 50 characters, a double quote or
// a control character).
std::string operator_name_from_answer(const char* answer);
// The eleven lines of the "Display Control Var." screen.
std::vector<std::string> control_variable_lines();

// The control file's revision for that screen; the control-file subsystem
// sets the source.
using TextSource = std::string (*)();
void set_control_revision_source(TextSource source);
std::string control_file_revision();

}  // namespace vrx
