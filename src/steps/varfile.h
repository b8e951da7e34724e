// The text rules of a variable-test-rate list file: which lines list a test,
// and the shape of the "Test Removed" blocks. No screen: vrxcheck uses it.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

constexpr std::size_t VAR_LINE_MAX = 99;

// Whether a list line puts `test` on the variable rate: it begins with the
// name (case kept).
bool var_line_lists(std::string_view line, std::string_view test);
// vrxcheck's check: 0 (summary filled) or -1 with the line and the message.
int check_var_text(std::string_view text, int* line, std::string* message, std::string* summary);

}  // namespace vrx
