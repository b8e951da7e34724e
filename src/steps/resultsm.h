// What the operator sees of the steps: the two status lines (the running
// step with the pass/fail indicator, and the results list's header) and the
// results list, one row per failed step (every judged step with TMODE
// letter d), failures highlighted.
#pragma once

#include <string>
#include <vector>

#include "steps/step_state.h"

namespace vrx {

extern const char* const RESULTS_HEADER;
extern const char* const INDICATOR_PASSING;
extern const char* const INDICATOR_FAILING;

// The status line for `text`; "RESET" empties it and sets the indicator
// back to passing. A failed current step turns the indicator to failing
// until the next "RESET".
void show_step_status(const char* text);
// Adds the current step to the results list.
void add_result_row();

// The first status line: "%-49s     %s".
std::string status_line(const std::string& text, bool failing);
// The results row of a step: status, description, low, measured, high,
// unit, each in its column by comparison kind.
std::string result_row(const StepRecord& step);

// Two status lines (null: none) in the title area.
void show_status_lines(const char* line1, const char* line2);
// A titled choice on the input line (a menu on the work area when it does
// not fit there); the 0-based choice.
int choice_box(const char* title, const std::vector<std::string>& choices);

}  // namespace vrx
