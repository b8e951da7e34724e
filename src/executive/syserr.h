// Recorded errors, the system-file opener, the file registry and the small
// services the whole system leans on.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vrx {

// ---- recorded errors -------------------------------------------------------

constexpr std::size_t ERROR_TEXT_MAX = 76;

// Formats the message, keeps at most 76 characters of it as the current
// error and marks it pending. Always returns -1, so `return record_error(...)`
// is the usual way to fail.
int record_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The current error text ("ERROR STRING IS NOT SET" when none was recorded).
const char* current_error_text();
bool error_pending();
void clear_error();

// Shows the current error under a title in a warning box; returns 8 when there
// was nothing to show (shown once already and nothing new recorded).
int show_error(const char* title);
// show_error("VEXA SYSTEM ERROR"), then marks the error shown; returns -1.
int show_system_error();

// ---- strings ---------------------------------------------------------------

void to_upper(std::string& text);
// The position after leading blanks and n blank-separated words.
const char* skip_words(const char* text, int n);
// The RCS revision ("1.7") of a text holding "$Revision: 1.7 $", or nothing.
std::optional<std::string> parse_revision(std::string_view text);
// Reads a decimal number as "%d" does (leading white space, a sign, digits)
// and moves *text past it; a number beyond int is held at the nearest limit
// instead of overflowing. False, *text unchanged, when no digit follows.
bool scan_int(const char** text, int* out);

// ---- paths and system files -----------------------------------------------

constexpr const char* SYSTEM_ROOT = "\\vorevud\\";

// Joins root, subdirectory and name in DOS form (see the implementation for
// the rules); every '/' becomes '\'.
std::string make_path(std::string_view root, std::string_view subdir, std::string_view name);

// Opens a system file: VEXAFILES\name, then (a name holding ':' is opened as
// it is) \vorevud\<dut>\name, then \vorevud\<subdir>\name. Returns the stream
// or null after recording "CAN'T OPEN <name>"; *path_out gets the last path
// tried. Outside names (the DUT name) are checked before they become a path.
std::FILE* open_system_file(std::string_view name, const char* dut_name, const char* subdir,
                            std::string* path_out, const char* mode);

// ---- the file registry: files opened for a test procedure -----------------

constexpr int REGISTRY_SLOTS = 3;

std::FILE* registry_open(std::string_view path, const char* mode);
[[nodiscard]] int VEXACLOSE(std::FILE* stream);
[[nodiscard]] int close_all_files();
int registry_open_count();

// ---- the clock check --------------------------------------------------------

// Once per run: shows the PC date and time and lets the operator reset them.
void check_pc_clock();
// For tests: lets check_pc_clock run again.
void reset_clock_check();
// The checks of a typed date (month 1-12, day 1-31, year 1980-2099) and time.
bool valid_clock_date(int month, int day, int year);
bool valid_clock_time(int hour, int minute, int second);

}  // namespace vrx
