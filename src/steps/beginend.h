// The frame around every measurement: beginstep decides whether a step is
// run (variable test rate, valid channel, missing limits), endstep judges
// it, logs it, shows it, repeats it when asked and loads the next step, and
// endTest turns the failed steps into the test's result.
//
// A procedure's walk: CntlFirstStep(section, spec) with current_step().spec
// pointing at its spec; then per step: the description into
// current_step().text, beginstep, when it answers 1 measure into
// current_step().value, endstep; go on while endstep answers 1.
#pragma once

#include <cstdint>

#include "steps/step_state.h"

namespace vrx {

// The one step record. Never null: it exists before the first DUT
// initialisation remakes it.
StepRecord& current_step();
// Remakes the step record (value 0, status 'P', no text, empty comment,
// every count 0) and resets the status line's pass/fail indicator.
StepRecord* make_step_record();

// 1 measure the step, 0 skip it (neither judged nor logged; its number is
// made -number-1), -1 error.
[[nodiscard]] int beginstep();
// 1 call beginstep again (the step is repeated, or the next one is loaded),
// 0 the section has no more steps, -1 error.
[[nodiscard]] int endstep();
// 0 when no step failed, else -1 with "endTest(): TEST FAILED %d STEPS, %s".
[[nodiscard]] int endTest();

// The step's name as a procedure prints it into the step text: "" for a
// step without a name (or without a spec).
const char* step_name(const StepSpec* spec);
// Prints into the step text, cut to what it holds. The text the record
// points at, which initRunState installs.
void set_step_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vrx
