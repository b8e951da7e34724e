// Small text helpers shared by the readers of station files, settings and
// console lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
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

// Upper-cases ASCII letters in place.
void to_upper(std::string& text);
// The position after leading blanks and n blank-separated words.
const char* skip_words(const char* text, int n);
// The RCS revision ("1.7") of a text holding "$Revision: 1.7 $", or nothing.
std::optional<std::string> parse_revision(std::string_view text);
// Reads a decimal number as "%d" does (leading white space, a sign, digits)
// and moves *text past it; a number beyond int is held at the nearest limit
// instead of overflowing. False, *text unchanged, when no digit follows.
bool scan_int(const char** text, int* out);
// -1 if the text holds a double quote or a control character, else 0.
int has_bad_chars(const char* text);

// The whole text read as a finite floating-point number (as strtod reads
// it). False, *out untouched, for an empty text, trailing characters or an
// infinite value.
bool parse_double(std::string_view text, double* out);
// The number a text begins with, read leniently as atol and strtod do
// (leading blanks, a sign, then digits; nothing else counts); 0 when it
// begins with none. Integers beyond long are held at the nearest limit.
long leading_long(std::string_view text);
double leading_double(std::string_view text);
// The number a text begins with, as leading_double reads it ("500e6"; "5V"
// gives 5), but nothing when it begins with no number or the number is not
// finite, so a word that is none is not taken for 0; decimal only ("0x1F"
// is 0). *used, when given, gets the characters the number took, leading
// blanks included.
std::optional<double> leading_number(std::string_view text, std::size_t* used = nullptr);

// Reads one line without its line end ('\r' included), keeping at most
// `max` characters and dropping the rest of a longer line, so the tail of a
// long line never reads as a line of its own. False at end of file.
bool read_text_line(std::FILE* file, std::string* line, std::size_t max);

}  // namespace vrx
