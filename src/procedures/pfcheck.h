// The pf_check test: whether every adjustment group of the DUT has passed,
// as its status words and the sequence's own calibrations say.
#pragma once

#include <string>
#include <vector>

namespace vrx {

// pf_check's step: measured 1.0 when the Voltage Reference, Frequency
// Response and Pulse Trigger words and the probe-compensation status are
// all pass, else 0.0 with the notice below. 0 either way (the step's limits
// fail the 0.0), -1 when a word cannot be read.
[[nodiscard]] int adjStatusCheck();
// What the operator is told when a group has not passed.
std::vector<std::string> adjustment_status_lines();

}  // namespace vrx
