// The recorded error: the one message a failing routine leaves for its caller
// to show. Every subsystem records here; the operator interface shows it.
#pragma once

#include <cstddef>

namespace vrx {

constexpr std::size_t ERROR_TEXT_MAX = 76;

// Formats the message, keeps at most 76 characters of it as the current
// error and marks it pending. Always returns -1, so `return record_error(...)`
// is the usual way to fail.
int record_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The current error text ("ERROR STRING IS NOT SET" when none was recorded).
const char* current_error_text();
bool error_pending();
void clear_error();

// For the box that shows the error: what to show now, or null when the
// error was shown once already and nothing new was recorded since; and the
// mark that it has been shown.
const char* take_error_for_showing();
void mark_error_shown();

}  // namespace vrx
