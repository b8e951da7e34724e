// What a sequence's tests need of the station, checked at the sequence
// start: the instruments each procedure drives declared in g_config, the
// routes it switches in r_config. A control file naming what the station
// lacks is refused then, before any DUT constant is written, with what is
// missing.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"

namespace vrx {

// A test of the sequence: its label and the test function it runs.
struct SequenceTest {
    std::string label;
    Procedure function = nullptr;
};

// 0, or -1 with the message "VEXA ERROR-> TEST <label> ..." of the first
// test that cannot run.
[[nodiscard]] int check_sequence_needs(const std::vector<SequenceTest>& tests);

}  // namespace vrx
