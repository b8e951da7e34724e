// Small text helpers shared by the readers of station files, settings and
// console lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vrx {

// The text without leading and trailing white space.
std::string trim(std::string_view text);
std::string lower_case(std::string text);
std::string upper_case(std::string text);

// The whole text read as an integer in `base` (0: C prefixes, as strtol)
// and within [low, high]. False, with *out untouched, for an empty text,
// trailing characters, an overflow or a value out of range.
bool parse_long(std::string_view text, int base, long low, long high, long* out);

// Reads one line without its line end ('\r' included), keeping at most
// `max` characters and dropping the rest of a longer line, so the tail of a
// long line never reads as a line of its own. False at end of file.
bool read_text_line(std::FILE* file, std::string* line, std::size_t max);

}  // namespace vrx
