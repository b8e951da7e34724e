// Keyboard input for the operator interface. Every key read is a break poll
// point; the interrupt (F2) and help (F1) keys become breaks through the
// footer's key table, other coded function keys arrive as their characters.
#pragma once

#include <string_view>

namespace vrx {

// Key values returned by read_key. Plain characters are their byte value;
// function keys without a code in the footer's key table come back as
// key::f(n); the terminal's Enter and Backspace variants are folded into
// RETURN and BACKSPACE.
namespace key {
constexpr int RETURN = 13;
constexpr int BACKSPACE = 8;
constexpr int CTRL_C = 3;
constexpr int ESCAPE = 27;
constexpr int DOWN = 0402;  // curses KEY_DOWN
constexpr int UP = 0403;    // curses KEY_UP
constexpr int LEFT = 0404;
constexpr int RIGHT = 0405;
constexpr int F0 = 0410;    // curses KEY_F0
constexpr int f(int n) { return F0 + n; }
constexpr int NPAGE = 0522;
constexpr int PPAGE = 0523;
}  // namespace key

// Waits for one key. Keys typed ahead (kept by the key pump) come first.
// Raises the hang-up break when the terminal is gone. Without a screen and
// with nothing queued it returns RETURN at once, so tools never hang.
int read_key();

// Returns a key that is waiting, or -1; never blocks.
int poll_key();

// Discards every key typed ahead; returns 1 if one of them was RETURN.
int discard_keys();

// True when a key is waiting in the type-ahead queue.
bool keys_queued();

// True when no operator can answer: no screen and nothing queued. Routines
// that refuse keys (a RETURN without digits, say) give up then.
bool no_operator();

// Keys as if typed after the next prompt (kept apart from the type-ahead,
// which prompts discard). Used by tools
// and tests that drive the dialogue without a terminal.
void queue_keys(std::string_view text);
void queue_key(int k);
void clear_queued_keys();

// The key pump registered with the break mechanism at screen_init.
void pump_keyboard();
// The screen came up on a terminal: its input is there (one that went away
// before is forgotten). Keys queued are kept.
void keyboard_attach();

// Character-at-a-time input without (raw) and with (cooked) line processing.
// The station always reads single keys; these keep the documented calls.
void keyboard_raw();
void keyboard_cooked();

// Maps a function key through the footer's key table: returns the character
// to deliver, 0 when the key was consumed as a break, or the key unchanged.
int map_function_key(int k);

}  // namespace vrx
