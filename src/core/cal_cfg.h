// The calibration-configuration file (`cal_cfg`, or the file VEXACALFAC
// names): four lines of text for the data log's sequence header. The station
// keeps the first four lines, each to its first 49 characters; the rest of a
// longer line is not taken as the next line.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace vrx {

constexpr std::size_t CAL_LINES = 4;
constexpr std::size_t CAL_LINE_MAX = 49;

using CalLines = std::array<std::string, CAL_LINES>;

// Reads the lines as the station keeps them (missing lines empty; a line's
// text ends at a NUL).
void read_cal_lines(std::FILE* file, CalLines* lines);

// The check of a whole file for the engineers' checker: 0 with the lines, or
// -1 after recording what the station would not keep (a line longer than 49
// characters, a fifth line); *error_line is that line.
[[nodiscard]] int check_cal_cfg(std::FILE* file, CalLines* lines, int* error_line);

}  // namespace vrx
