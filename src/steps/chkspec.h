// The limit check of a judged step: its effective limits, its pass or fail
// by comparison kind, the step result line the data log turns into an
// SPDAT block, and the repeat of a failed step.
#pragma once

#include <cstdint>
#include <string>

#include "steps/step_state.h"

namespace vrx {

constexpr int CMP_KINDS = 8;  // CMP_DEF 0..7

struct Limits {
    double low = 0.0, high = 0.0;
    bool advertised = false;  // the step has advertised limits of its own
    double adv_low = 0.0, adv_high = 0.0;
};

// From the absolute limits, or when both are exactly 0.0 from the
// tolerances: nominal -/+ t x |nominal|.
Limits effective_limits(const StepSpec& spec);
// The measured value as the line shows it: "%.3e" beyond +/-1e7, else
// `precision` decimals; at most 23 characters.
std::string value_text(double value, int precision);
// Whether the value passes by its kind (kinds 4..7: 0.0 fails). A value that
// is not a number fails every kind but 0.
bool value_passes(int cmp_def, double value, const Limits& limits);
// The part of the step result line after the status and the number, by
// kind; with `advertised` the variant with the advertised limits (kinds
// 1..3 only). Empty for a kind outside 0..7.
std::string step_line_body(const StepRecord& step, const Limits& limits, bool advertised);
// "%c;%d%s": status, number, body.
std::string step_result_line(char status, int number, const std::string& body);

// Judges current_step(): writes the new repeat request through
// `repeat_request` (0 or 1), logs the line or the repeat record, adds the
// results row. 0 or -1.
[[nodiscard]] int checkspec(std::int16_t* repeat_request);

}  // namespace vrx
