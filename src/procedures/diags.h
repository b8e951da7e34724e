// The diags test: the DUT's own self test, which ends with a power-on
// reset; the areas its diagnostic log reports failing, less those the step
// tolerates, fail the step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr int SELF_TEST_SETTLE_MS = 14000;

// The failing areas of a diagnostic log (pairs of a status and an area
// name, split at '+', '-', ',', line feed and '"'), those whose name holds
// an entry of `ignore` left out, as the step's message: "FAIL: %s", each
// further area after a comma, "Cal Init" as "FAIL: Cal Init". "" when none
// fails.
std::string diag_failures(std::string_view log, const std::vector<std::string>& ignore);

}  // namespace vrx
