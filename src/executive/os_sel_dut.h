// State 0 of the main loop: the DUT types of `dutlist`, the choice of a type
// (which opens its control file and help index when the type changes) and
// the unit's serial number (the DUT preparation's entry, procedures/getsn).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dutlist.h"
#include "procedures/getsn.h"

namespace vrx {

// State 0's handlers: the number of DUT types at start-up (the program ends
// when there is none), and the choice of type and unit.
[[nodiscard]] int count_duts();
[[nodiscard]] int select_dut();

// The DUT types, built on the first selection and kept for the run.
const std::vector<std::string>& dut_types();
// True when the types come from `dutlist` (otherwise from the built-in
// DutList, which is empty in this application).
bool duts_from_file();
int dut_type_count();

// Fills `out` with the type names of `dutlist`; their number, or -1 after
// "VEXA ERROR-> MISSING INSTRUMENT NAME IN DUTLIST FILE (%s)" or a name that
// cannot be a file name.
[[nodiscard]] int read_dutlist(std::vector<std::string>* out);

// The type name last used to open a control file ("" before the first).
const std::string& current_dut_type_name();

}  // namespace vrx
