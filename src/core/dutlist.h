// The `dutlist` file: the DUT types a station tests, one a line. A line that
// is neither empty nor a comment ('#' after white space) names a type as its
// first blank-separated word; the station reads lines up to 100 characters.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr int DUTLIST_LINE_MAX = 100;  // characters of a dutlist line that count

// Whether a line names a type (a line of blanks does, and lacks its name).
bool dutlist_naming_line(std::string_view line);
// The number of naming lines of a stream.
int count_dutlist_types(std::FILE* file);

// The type names of a stream. Their number, or -1 after "VEXA ERROR->
// MISSING INSTRUMENT NAME IN DUTLIST FILE (%s)" or a name that cannot be a
// file name (`names` then empty); *error_line is the line of the error.
[[nodiscard]] int parse_dutlist(std::FILE* file, std::vector<std::string>* names, int* error_line = nullptr);

}  // namespace vrx
