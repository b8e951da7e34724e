// The screen frame: an 80 x 25 text screen with a header of eight fields, a
// title area, a work area, an input line and a footer of eight function-key
// labels, drawn in the four colour attributes read from the environment.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The curses window type, without pulling curses (and its macros) into every
// file that draws through the operator interface.
struct _win_st;
typedef struct _win_st WINDOW;

namespace vrx {

using Attr = unsigned int;  // a curses attribute (colour pair and video mode)

// The six windows of the frame (null while the screen is not up).
extern WINDOW* header_left_win;
extern WINDOW* header_right_win;
extern WINDOW* title_win;
extern WINDOW* work_win;
extern WINDOW* input_win;
extern WINDOW* footer_win;

extern Attr border_attr;  // VEXABORDCOLOR: frame lines
extern Attr char_attr;    // VEXACHARCOLOR: ordinary text
extern Attr high_attr;    // VEXAHIGHCOLOR: titles, key names, marked lines
extern Attr warn_attr;    // VEXAWARNCOLOR: warnings

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// A PC text attribute (0..255) taken apart: bits 0-2 foreground, bit 3
// bright, bits 4-6 background, bit 7 blink.
struct PcAttr {
    int fg = 0;
    int bg = 0;
    bool bright = false;
    bool blink = false;
    bool reverse = false;  // bright and blink together give reverse video
};
PcAttr split_pc_attr(int value);
// Reads a colour setting ("%d", below 256); anything else keeps `fallback`.
int parse_pc_attr(const char* text, int fallback);

// Defaults, as PC attributes.
constexpr int DEFAULT_BORDER = 0x05;  // magenta on black
constexpr int DEFAULT_CHAR = 0x04;    // red on black
constexpr int DEFAULT_HIGH = 0x20;    // black on green
constexpr int DEFAULT_WARN = 0x40;    // black on red

// Builds the frame; on the null terminal for an unattended run. Returns -1 (after printing why, with the terminal
// restored) when there is no usable terminal, it cannot address the cursor,
// or it is smaller than 80 x 25.
[[nodiscard]] int screen_init();
// Erases the screen and ends curses; the terminal is back as it was.
void screen_end();
// Repaints the whole physical screen from the frame's contents (or, while
// the terminal is smaller than 80 x 25, the message saying so).
void screen_redraw();
bool screen_is_up();
// True when the screen is the null terminal of an unattended run.
bool screen_is_null();
// The 25 rows of 80 characters the operator would see now (frame, pop-ups
// and pictures alike; the frame's lines as '-', '|' and '+'); none while
// the screen is not up.
std::vector<std::string> screen_rows();

// The frame is drawn into an 80 x 25 pad that a resize of the terminal never
// cuts, and shown through these: a window of the frame at its place, or a
// window of its own (a pop-up) laid over the frame at (top, left) until it is
// dropped. While the terminal is too small nothing of the frame is shown.
void screen_show(WINDOW* win);
void screen_show_over(WINDOW* win, int top, int left);
void screen_drop_over();
// The terminal changed its size (curses reported it): below 80 x 25 the
// screen says so and keys are not taken; back at 80 x 25 or more the whole
// frame is shown again as it stands.
void screen_resized();
bool screen_too_small();
// The message of a terminal below 80 x 25, also printed at start-up.
std::string small_terminal_message(int cols, int rows);
// The interrupt path: ordinary text attribute on the screen and the six
// windows again, then the footer re-initialised.
void restore_frame_attrs();

// The station name read from sysn_cfg ("" until found).
const std::string& station_name();
// Station number 1 and its name from sysn_cfg (core/sysn_cfg.h); always 0.
int station_init();

}  // namespace vrx
