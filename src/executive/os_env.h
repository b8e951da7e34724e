// The executive's control variables: read once from the environment at
// start-up (the data lives in core/settings.h, where every subsystem reads
// it), the operator's name, and the control-variable screen.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/settings.h"

namespace vrx {

// Reads the variables in their documented order; -1 only when the
// calibration-configuration file fails.
[[nodiscard]] int read_control_variables();

// Obtains the operator's name (environment, or asked) and shows it in the
// header.
void ask_operator_name();

void display_control_variables();

// ---- the rules, as plain functions ------------------------------------------------
// The environment part of read_control_variables (no file).
void read_environment_variables();
// The calibration-configuration lines read from `in`: its first four lines,
// each without its line end ("\n" or "\r\n") and cut to 49 characters (a
// NUL ends a line's text); the lines it does not have are empty. -1 after
// record_error when a line cannot be stored.
using CalCfgLines = decltype(ControlVariables::cal_cfg);
[[nodiscard]] int read_cal_cfg_lines(std::istream& in, CalCfgLines& lines);
// The name kept from a typed answer: upper case, its first two words; ""
// when the answer is refused (empty, over 50 characters, a double quote or
// a control character).
std::string operator_name_from_answer(const char* answer);
// The eleven lines of the "Display Control Var." screen.
std::vector<std::string> control_variable_lines();

}  // namespace vrx
