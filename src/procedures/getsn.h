// The unit's serial number: asked of the operator and confirmed, and where
// the control file has a GET_SN section compared with the DUT's own, the two
// reconciled (the DUT may be given the operator's). The run keeps it with a
// flag that says whether it has the standard form.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

constexpr int SERIAL_MAX = 9;  // characters of a serial number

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

// The DUT's serial number as the GET_SN section reads it: characters FIRST
// to LAST of the reply, a letter and a number, as "%c%06ld". "UNKNOWN"
// when the reply holds none.
std::string dut_serial_from_reply(std::string_view reply, double first, double last);

// The operator's serial-number entry, with confirmation and, when the
// control file has a "GET_SN" section, the comparison with the DUT's own
// serial number. Leaves the number and its flag in the run. 0 or -1.
[[nodiscard]] int getsn();

}  // namespace vrx
