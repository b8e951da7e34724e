#include "ui/keyboard.h"

#include <cerrno>
#include <deque>
#include <poll.h>
#include <unistd.h>

#include "platform/brk.h"
#include "ui/curses.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/unattended.h"

static_assert(vrx::key::UP == KEY_UP && vrx::key::DOWN == KEY_DOWN, "arrow key values");
static_assert(vrx::key::LEFT == KEY_LEFT && vrx::key::RIGHT == KEY_RIGHT, "arrow key values");
static_assert(vrx::key::F0 == KEY_F0, "function key values");
static_assert(vrx::key::NPAGE == KEY_NPAGE && vrx::key::PPAGE == KEY_PPAGE, "page key values");

namespace vrx {

namespace {

constexpr int READ_SLICE_MS = 50;
constexpr std::size_t TYPEAHEAD_MAX = 64;  // as much as a keyboard buffer holds, and more

std::deque<int> typeahead;
// Keys given by a tool or test (queue_keys): typed after any prompt, so
// prompts do not discard them.
std::deque<int> script;
bool input_gone = false;
int empty_reads = 0;

int fold(int k)
{
    switch (k) {
    case KEY_ENTER:
    case '\n':
    case '\r':
        return key::RETURN;
    case KEY_BACKSPACE:
    case 127:
    case 8:
        return key::BACKSPACE;
    default:
        return k;
    }
}

void keep(int k)
{
    if (typeahead.size() < TYPEAHEAD_MAX)
        typeahead.push_back(k);
}

// Whether the terminal has gone away: hang-up, error, or end of input (poll
// says there is something to read, yet curses gets nothing, again and again).
bool terminal_gone(int error)
{
    if (error == EIO)
        return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) < 0)
        return errno != EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    if (p.revents & POLLIN)
        return ++empty_reads >= 3;
    empty_reads = 0;
    return false;
}

// One key from the terminal within `ms` milliseconds (0: do not wait), with
// the footer's key table applied; -1 when none arrived or it was consumed.
int fetch(int ms)
{
    // The null terminal of an unattended run has no keys to give.
    if (!screen_is_up() || input_gone || screen_is_null())
        return -1;
    wtimeout(input_win, ms);
    errno = 0;
    const int c = wgetch(input_win);
    if (c == ERR) {
        if (terminal_gone(errno)) {
            input_gone = true;
            request_break(BreakCause::hangup);
        }
        return -1;
    }
    empty_reads = 0;
    if (c == KEY_RESIZE) {
        screen_resized();
        return -1;
    }
    if (c == KEY_MOUSE)
        return -1;
    if (screen_too_small()) {
        // The operator cannot see what a key would answer.
        beep();
        return -1;
    }
    if (c == key::CTRL_C) {
        // Raw input: the break key arrives as a character, and breaks as it
        // would with line processing on.
        key_source = 0;
        request_break(BreakCause::interrupt_signal, 2);
        return -1;
    }
    const int mapped = map_function_key(fold(c));
    return mapped == 0 ? -1 : mapped;
}

}  // namespace

int map_function_key(int k)
{
    if (k <= key::F0 || k > key::f(8))
        return k;
    const int code = footer_key_code(k - key::F0);
    if (code == FKEY_INTERRUPT || code == FKEY_HELP) {
        hook_break_key(code);
        return 0;
    }
    return code != 0 ? code : k;
}

void pump_keyboard()
{
    for (int i = 0; i < 8; ++i) {
        const int k = fetch(0);
        if (k < 0)
            return;
        keep(k);
    }
}

void keyboard_attach()
{
    input_gone = false;
    empty_reads = 0;
}

int read_key()
{
    for (;;) {
        break_poll();
        if (!typeahead.empty()) {
            const int k = typeahead.front();
            typeahead.pop_front();
            return k;
        }
        if (!script.empty()) {
            const int k = script.front();
            script.pop_front();
            if (k == key::CTRL_C) {
                key_source = 0;
                request_break(BreakCause::interrupt_signal, 2);
                continue;
            }
            // Function keys go through the key table as typed ones do.
            const int mapped = map_function_key(k);
            if (mapped == 0)
                continue;
            return mapped;
        }
        if (!screen_is_up())
            return key::RETURN;
        // Unattended: the answer file types for the operator, or nobody is
        // left to answer.
        if (unattended() && !input_gone) {
            if (unattended_answer())
                continue;
            input_gone = true;
        }
        if (input_gone) {
            request_break(BreakCause::hangup);
            break_poll();
            // Held by a critical section: answer as an operator who has left.
            return key::RETURN;
        }
        const int k = fetch(READ_SLICE_MS);
        if (k >= 0)
            return k;
    }
}

int poll_key()
{
    if (!typeahead.empty()) {
        const int k = typeahead.front();
        typeahead.pop_front();
        return k;
    }
    if (!script.empty()) {
        const int k = script.front();
        script.pop_front();
        return k;
    }
    // Unattended, a routine that polls is waiting for the operator (the
    // alarm bell): the answers type, or nobody is left and the run ends.
    if (unattended() && screen_is_up() && !input_gone) {
        if (unattended_answer())
            return poll_key();
        input_gone = true;
        request_break(BreakCause::hangup);
    }
    return fetch(0);
}

int discard_keys()
{
    int saw_return = 0;
    pump_keyboard();
    while (!typeahead.empty()) {
        if (typeahead.front() == key::RETURN)
            saw_return = 1;
        typeahead.pop_front();
    }
    return saw_return;
}

bool keys_queued() { return !typeahead.empty() || !script.empty(); }

bool no_operator() { return !keys_queued() && (!screen_is_up() || input_gone); }

void queue_keys(std::string_view text)
{
    for (char c : text)
        script.push_back(fold(static_cast<unsigned char>(c)));
}

void queue_key(int k) { script.push_back(k); }

void clear_queued_keys()
{
    typeahead.clear();
    script.clear();
}

void keyboard_raw() {}

void keyboard_cooked() {}

}  // namespace vrx
