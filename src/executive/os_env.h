// The executive's control variables: read once from the environment at
// start-up (the data lives in core/settings.h, where every subsystem reads
// it), the operator's name, and the control-variable screen.
#pragma once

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
// The name kept from a typed answer: upper case, its first two words; ""
// when the answer is refused (empty, over 50 characters, a double quote or
// a control character).
std::string operator_name_from_answer(const char* answer);
// The eleven lines of the "Display Control Var." screen.
std::vector<std::string> control_variable_lines();

}  // namespace vrx
