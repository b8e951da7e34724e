/*
 * Holds a single error message and two flags that decide what the error box shows. record_error
 * overwrites the previous message and marks it pending; take_error_for_showing consumes that mark,
 * and mark_error_shown then silences repeats until something new is recorded.
 */
#include "platform/error.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/brk.h"

namespace vrx {
namespace {

constexpr const char* ERROR_NOT_SET = "ERROR STRING IS NOT SET";

struct ErrorState {
    char buffer[ERROR_TEXT_MAX + 1] = {};
    const char* current = ERROR_NOT_SET;
    bool pending = false;
    bool shown = false;
};
ErrorState err;

}  // namespace

int record_error(const char* fmt, ...)
{
    // Holds back a break at any poll point until text and flags agree.
    CriticalSection cs;
    // Formatting into a local buffer first lets a caller pass the current error text as an
    // argument.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const std::size_t n = std::min(std::strlen(text), ERROR_TEXT_MAX);
    std::memcpy(err.buffer, text, n);
    err.buffer[n] = '\0';
    err.current = err.buffer;
    err.pending = true;
    err.shown = false;
    return -1;
}

const char* current_error_text() { return err.current; }

bool error_pending() { return err.pending; }

void clear_error()
{
    err.pending = false;
    err.shown = false;
}

const char* take_error_for_showing()
{
    if (err.pending) {
        err.pending = false;
    } else if (err.shown) {
        return nullptr;
    } else {
        // Nothing pending and nothing shown: the box gets the placeholder text, not a stale
        // message.
        err.current = ERROR_NOT_SET;
    }
    return err.current;
}

void mark_error_shown() { err.shown = true; }

}  // namespace vrx
