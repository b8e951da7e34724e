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
// The rule of an operator's name, typed or from OPER: at most 50 printable
// ASCII characters and no double quote. A typed name that breaks it beeps,
// the rule is shown and the name is asked again.
inline constexpr const char* OPERATOR_NAME_RULE =
    "A NAME IS AT MOST 50 PRINTABLE ASCII CHARACTERS, WITHOUT A DOUBLE QUOTE";
bool operator_name_allowed(const char* name);
// The name kept from a typed answer: upper case, its first two words; ""
// when the answer breaks the rule or holds no word.
std::string operator_name_from_answer(const char* answer);
// The eleven lines of the "Display Control Var." screen.
std::vector<std::string> control_variable_lines();

}  // namespace vrx
