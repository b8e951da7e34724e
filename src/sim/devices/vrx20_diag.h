// The self test of the simulated VRX20: its areas, and the result the
// station reads back ("DIAG:RESULT:FLAG?", "DIAG:RESULT:LOG?"). The log has
// one line per area, "pass--Processor" or "fail--Acquisition (FAIL)": the
// station splits it at '-', ',', '"', '+' and line feeds into status and
// area pairs looking for "fail", and judges lines looking for "FAIL".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx::sim::vrx20 {

struct DiagArea {
    const char* keyword;  // DIAG:SELECT argument
    const char* name;     // in the log
};

// Index of an area by keyword or log name (case ignored); "ALL" is none.
std::optional<int> find_area(std::string_view word);

struct DiagResult {
    bool pass = true;
    std::string log;     // lines, without quotes
    std::string failed;  // the failing areas' names, comma-separated
};

// The result of testing `selected` ("ALL" or one area keyword) when the
// areas named in `failing` are faulty.
DiagResult run_diagnostics(std::string_view selected, const std::vector<std::string>& failing);

}  // namespace vrx::sim::vrx20
