// State 0 of the main loop: the DUT types of `dutlist`, the choice of a type
// (which opens its control file and help index when the type changes) and
// the unit's serial number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dutlist.h"

namespace vrx {

constexpr int SERIAL_MAX = 9;          // characters of a serial number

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

// The standard serial-number form: B, C, H or J, any character, then five
// decimal digits; seven characters in all.
bool checkSerialFormat(std::string_view serial);
// 1 when the unit's serial number has the standard form (also before any
// serial number was entered), 0 otherwise.
int standard_serial();
void set_standard_serial(int flag);

// The one rule of serial numbers, as the refusal shows it and the help file
// (serial.hlp) states it: the number becomes part of the data log's file
// name, so it must be a plain name.
inline constexpr const char* SERIAL_NUMBER_RULE[] = {
    "A SERIAL NUMBER IS 1 TO 9 PRINTABLE ASCII CHARACTERS WITH NO BLANK,",
    "NO QUOTE ( ' OR \" ), NO / \\ OR :, NO DOT FIRST AND NO TWO DOTS IN A ROW.",
};
// Why a typed serial number breaks the rule, or null when it keeps it.
const char* serial_number_problem(std::string_view serial);

// The operator's serial-number entry, with confirmation and, when the
// control file has a "GET_SN" section, the comparison with the DUT's own
// serial number. 0 or -1.
[[nodiscard]] int getsn();


}  // namespace vrx
