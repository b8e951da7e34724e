#include "ui/menu_init.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <type_traits>
#include <unistd.h>

#include "core/run.h"
#include "core/sysfile.h"
#include "core/sysn_cfg.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/curses.h"
#include "ui/keyboard.h"
#include "ui/menu_foot.h"
#include "ui/menu_head.h"
#include "ui/ui_win.h"
#include "ui/unattended.h"

static_assert(std::is_same_v<vrx::Attr, attr_t> || sizeof(vrx::Attr) >= sizeof(attr_t),
              "an Attr must hold a curses attribute");

namespace vrx {

WINDOW* header_left_win = nullptr;
WINDOW* header_right_win = nullptr;
WINDOW* title_win = nullptr;
WINDOW* work_win = nullptr;
WINDOW* input_win = nullptr;
WINDOW* footer_win = nullptr;

Attr border_attr = A_NORMAL;
Attr char_attr = A_NORMAL;
Attr high_attr = A_REVERSE;
Attr warn_attr = A_REVERSE;

namespace {

SCREEN* screen = nullptr;
WINDOW* frame = nullptr;  // the 80 x 25 pad the windows are parts of
bool up = false;
// The null terminal of an unattended run: curses draws for a terminal of a
// fixed type and size whose output goes nowhere and whose input is never read.
bool null_terminal = false;
std::FILE* null_out = nullptr;
std::FILE* null_in = nullptr;
constexpr const char* NULL_TERMINAL_TYPE = "xterm";
bool too_small = false;
// A window of its own shown over the frame (a pop-up), and where.
WINDOW* over = nullptr;
int over_top = 0, over_left = 0;
std::string station;
std::terminate_handler previous_terminate = nullptr;

struct WindowSpec {
    WINDOW** win;
    int rows, cols, top, left;
};
// The frame's windows: rows x columns at top row, left column.
const WindowSpec WINDOWS[] = {
    {&header_left_win, 4, 36, 1, 3},
    {&header_right_win, 4, 36, 1, 41},
    {&title_win, 2, 78, 6, 1},
    {&work_win, 11, 78, 8, 1},
    {&input_win, 1, 78, 19, 1},
    {&footer_win, 3, 78, 21, 1},
};

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 white) as curses colours.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

Attr colour_attr(int value, short pair)
{
    const PcAttr pc = split_pc_attr(value);
    init_pair(pair, PC_TO_CURSES[pc.fg], PC_TO_CURSES[pc.bg]);
    Attr mode = A_NORMAL;
    if (pc.reverse)
        mode = A_REVERSE;
    else if (pc.bright)
        mode = A_BOLD;
    else if (pc.blink)
        mode = A_BLINK;
    return static_cast<Attr>(COLOR_PAIR(pair)) | mode;
}

void set_attributes()
{
    if (!has_colors()) {
        // Monochrome: normal text and frame, reverse video for emphasis.
        border_attr = A_NORMAL;
        char_attr = A_NORMAL;
        high_attr = A_REVERSE;
        warn_attr = A_REVERSE;
        return;
    }
    start_color();
    border_attr = colour_attr(parse_pc_attr(std::getenv("VEXABORDCOLOR"), DEFAULT_BORDER), 1);
    char_attr = colour_attr(parse_pc_attr(std::getenv("VEXACHARCOLOR"), DEFAULT_CHAR), 2);
    high_attr = colour_attr(parse_pc_attr(std::getenv("VEXAHIGHCOLOR"), DEFAULT_HIGH), 3);
    warn_attr = colour_attr(parse_pc_attr(std::getenv("VEXAWARNCOLOR"), DEFAULT_WARN), 4);
}

// A frame glyph: the double-line character where the terminal takes
// Unicode, else the terminal's own line-drawing set (single lines).
struct Glyph {
    const cchar_t* wide;
    chtype acs;
};

bool unicode_terminal()
{
    // The null terminal draws the line-drawing set whatever the locale, so
    // its screens read the same everywhere.
    if (null_terminal)
        return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Curses paints the bottom-right cell of a Unicode terminal without
// scrolling it; with the line-drawing set some terminals scroll the whole
// screen for that one cell, so there it stays blank.
void put_glyph(int row, int col, const Glyph& g, bool wide)
{
    if (!wide && row == SCREEN_ROWS - 1 && col == SCREEN_COLS - 1)
        return;
    if (wide)
        (void)mvwadd_wch(frame, row, col, g.wide);
    else
        (void)mvwaddch(frame, row, col, g.acs | border_attr);
}

// Copies a pad to the screen at (top, left), cut to the terminal's size.
void copy_out(WINDOW* pad, int top, int left)
{
    int rows = 0, cols = 0;
    getmaxyx(pad, rows, cols);
    const int bottom = std::min(top + rows, LINES) - 1;
    const int right = std::min(left + cols, COLS) - 1;
    if (bottom < top || right < left)
        return;
    (void)pnoutrefresh(pad, 0, 0, top, left, bottom, right);
}

// Where a window of the frame sits on the screen.
void place_of(WINDOW* win, int* top, int* left)
{
    *top = 0;
    *left = 0;
    for (const auto& spec : WINDOWS) {
        if (*spec.win == win) {
            *top = spec.top;
            *left = spec.left;
            return;
        }
    }
}

// Below 80 x 25 the frame cannot be shown: the screen says so instead.
void show_small_message()
{
    werase(stdscr);
    const std::string text = small_terminal_message(COLS, LINES);
    int row = 0;
    std::size_t at = 0;
    const std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
    while (at < text.size() && row < LINES) {
        std::size_t n = std::min(width, text.size() - at);
        if (at + n < text.size()) {
            const std::size_t blank = text.rfind(' ', at + n);
            if (blank != std::string::npos && blank > at)
                n = blank - at;
        }
        (void)mvwaddnstr(stdscr, row++, 0, text.c_str() + at, static_cast<int>(n));
        at += n;
        while (at < text.size() && text[at] == ' ')
            ++at;
    }
    wrefresh(stdscr);
}

// The double-line frame: a box round the screen and rules under the header
// and above the footer.
void draw_frame()
{
    const bool wide = unicode_terminal();
    const Glyph h{WACS_D_HLINE, ACS_HLINE}, v{WACS_D_VLINE, ACS_VLINE};
    wattrset(frame, border_attr);
    for (int x = 1; x < SCREEN_COLS - 1; ++x)
        for (int y : {0, 5, 20, 24})
            put_glyph(y, x, h, wide);
    for (int y = 1; y < SCREEN_ROWS - 1; ++y) {
        put_glyph(y, 0, v, wide);
        put_glyph(y, SCREEN_COLS - 1, v, wide);
    }
    put_glyph(0, 0, Glyph{WACS_D_ULCORNER, ACS_ULCORNER}, wide);
    put_glyph(0, 79, Glyph{WACS_D_URCORNER, ACS_URCORNER}, wide);
    put_glyph(24, 0, Glyph{WACS_D_LLCORNER, ACS_LLCORNER}, wide);
    put_glyph(24, 79, Glyph{WACS_D_LRCORNER, ACS_LRCORNER}, wide);
    for (int y : {5, 20}) {
        put_glyph(y, 0, Glyph{WACS_D_LTEE, ACS_LTEE}, wide);
        put_glyph(y, 79, Glyph{WACS_D_RTEE, ACS_RTEE}, wide);
    }
    wattrset(frame, char_attr);
}

void end_curses()
{
    if (!screen)
        return;
    endwin();
    delscreen(screen);
    screen = nullptr;
    frame = nullptr;
    over = nullptr;
    up = false;
    too_small = false;
    for (const auto& spec : WINDOWS)
        *spec.win = nullptr;
    null_terminal = false;
    for (std::FILE** f : {&null_out, &null_in}) {
        if (*f)
            std::fclose(*f);
        *f = nullptr;
    }
}

// An unattended run's screen: a terminal of the fixed type, 80 x 25, on
// /dev/null. Nothing of the host's terminal or its settings is used.
SCREEN* open_null_terminal()
{
    null_out = std::fopen("/dev/null", "w");
    null_in = std::fopen("/dev/null", "r");
    if (!null_out || !null_in)
        return nullptr;
    SCREEN* s = newterm(NULL_TERMINAL_TYPE, null_out, null_in);
    if (!s)
        return nullptr;
    set_term(s);
    null_terminal = true;
    (void)resizeterm(SCREEN_ROWS, SCREEN_COLS);
    return s;
}

// A cell of the line-drawing set as plain text.
char plain_glyph(chtype c)
{
    switch (static_cast<char>(c & A_CHARTEXT)) {
    case 'q': return '-';
    case 'x': return '|';
    default: return '+';
    }
}

void restore_at_exit() { end_curses(); }

void restore_on_terminate()
{
    end_curses();
    if (previous_terminate)
        previous_terminate();
    std::abort();
}

// The frame's pad and windows on the screen opened, and the key pump.
int build_frame()
{
    static bool hooks_set = false;
    if (!hooks_set) {
        std::atexit(restore_at_exit);
        previous_terminate = std::set_terminate(restore_on_terminate);
        hooks_set = true;
    }

    set_attributes();
    raw();
    noecho();
    nonl();
    set_escdelay(25);
    keypad(stdscr, TRUE);
    frame = newpad(SCREEN_ROWS, SCREEN_COLS);
    for (const auto& spec : WINDOWS) {
        *spec.win = frame ? subpad(frame, spec.rows, spec.cols, spec.top, spec.left) : nullptr;
        if (!*spec.win) {
            end_curses();
            std::fprintf(stderr, "vrxcal can't build its screen windows\n");
            return record_error("VEXA ERROR-> CAN'T BUILD THE SCREEN WINDOWS");
        }
        keypad(*spec.win, TRUE);
    }
    up = true;

    wbkgdset(stdscr, ' ' | char_attr);
    wattrset(stdscr, char_attr);
    werase(stdscr);
    wrefresh(stdscr);
    wbkgdset(frame, ' ' | char_attr);
    wattrset(frame, char_attr);
    werase(frame);
    for (const auto& spec : WINDOWS) {
        wbkgdset(*spec.win, ' ' | char_attr);
        wattrset(*spec.win, char_attr);
    }
    draw_frame();
    screen_show(frame);

    for (int field : {0, 1, 2, 4, 5, 7, 6})
        header_set(field, "");
    footer_init();
    keyboard_attach();
    set_key_pump(pump_keyboard);
    return 0;
}

}  // namespace

PcAttr split_pc_attr(int value)
{
    PcAttr a;
    a.fg = value & 7;
    a.bright = (value & 8) != 0;
    a.bg = (value >> 4) & 7;
    a.blink = (value & 0x80) != 0;
    a.reverse = a.bright && a.blink;
    return a;
}

int parse_pc_attr(const char* text, int fallback)
{
    if (!text)
        return fallback;
    // Read as "%d" would, but a number too large for an int is held at its
    // limit rather than wrapped into range (and so refused).
    int value = 0;
    if (!scan_int(&text, &value) || value < 0 || value >= 256)
        return fallback;
    return value;
}

int screen_init()
{
    if (up)
        return 0;
    std::setlocale(LC_CTYPE, "");
    if (unattended()) {
        screen = open_null_terminal();
        if (!screen) {
            end_curses();
            std::fprintf(stderr, "vrxcal can't draw its screen for an unattended run (terminal type %s)\n",
                         NULL_TERMINAL_TYPE);
            return record_error("VEXA ERROR-> NO NULL TERMINAL FOR THE UNATTENDED RUN");
        }
        return build_frame();
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "vrxcal needs a terminal: its input and output are not one\n");
        return record_error("VEXA ERROR-> NO TERMINAL FOR THE OPERATOR SCREEN");
    }
    screen = newterm(nullptr, stdout, stdin);
    const char* term = std::getenv("TERM");
    if (!screen) {
        std::fprintf(stderr, "vrxcal can't use the terminal type \"%s\"\n", term ? term : "");
        return record_error("VEXA ERROR-> UNKNOWN TERMINAL TYPE");
    }
    set_term(screen);
    // A terminal that cannot put the cursor at a row and column (TERM=dumb,
    // a printing terminal) would draw the frame as one long line.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        end_curses();
        std::fprintf(stderr,
                     "vrxcal can't use the terminal type \"%s\": it cannot move the cursor to a "
                     "row and column\n",
                     term ? term : "");
        std::fflush(stderr);
        return record_error("VEXA ERROR-> TERMINAL TYPE %.30s CAN'T ADDRESS THE CURSOR", term ? term : "");
    }
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
        end_curses();
        std::fprintf(stderr, "%s\n", small_terminal_message(cols, rows).c_str());
        std::fflush(stderr);
        return record_error("VEXA ERROR-> TERMINAL SMALLER THAN 80 x 25 (%d x %d)", cols, rows);
    }
    return build_frame();
}

void screen_end()
{
    if (!up)
        return;
    set_key_pump(nullptr);
    werase(stdscr);
    wrefresh(stdscr);
    end_curses();
}

void screen_redraw()
{
    if (!up)
        return;
    if (too_small) {
        show_small_message();
        return;
    }
    clearok(curscr, TRUE);
    touchwin(frame);
    copy_out(frame, 0, 0);
    if (over) {
        touchwin(over);
        copy_out(over, over_top, over_left);
    }
    doupdate();
}

bool screen_is_up() { return up; }

bool screen_is_null() { return up && null_terminal; }

std::vector<std::string> screen_rows()
{
    std::vector<std::string> rows;
    if (!up)
        return rows;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        std::string row(SCREEN_COLS, ' ');
        for (int x = 0; x < SCREEN_COLS; ++x) {
            const chtype c = mvwinch(curscr, y, x);
            const char ch = static_cast<char>(c & A_CHARTEXT);
            if (c & A_ALTCHARSET)
                row[static_cast<std::size_t>(x)] = plain_glyph(c);
            else if (ch >= ' ' && ch <= '~')
                row[static_cast<std::size_t>(x)] = ch;
            else if (ch != 0)
                row[static_cast<std::size_t>(x)] = '?';
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void screen_show(WINDOW* win)
{
    if (!up || !win || too_small)
        return;
    int top = 0, left = 0;
    place_of(win, &top, &left);
    copy_out(win, top, left);
    if (over && win != over) {
        // What lies under the pop-up stays under it.
        touchwin(over);
        copy_out(over, over_top, over_left);
    }
    doupdate();
}

void screen_show_over(WINDOW* win, int top, int left)
{
    if (!up || !win)
        return;
    over = win;
    over_top = top;
    over_left = left;
    if (too_small)
        return;
    touchwin(win);
    copy_out(win, top, left);
    doupdate();
}

void screen_drop_over()
{
    if (!over)
        return;
    over = nullptr;
    screen_redraw();
}

void screen_resized()
{
    if (!up)
        return;
    const bool small = LINES < SCREEN_ROWS || COLS < SCREEN_COLS;
    too_small = small;
    screen_redraw();
}

bool screen_too_small() { return up && too_small; }

std::string small_terminal_message(int cols, int rows)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "vrxcal needs a terminal of at least 80 columns and 25 rows (this one has %d x %d)",
                  cols, rows);
    return text;
}

void restore_frame_attrs()
{
    if (!up)
        return;
    wattrset(frame, char_attr);
    for (const auto& spec : WINDOWS)
        wattrset(*spec.win, char_attr);
    footer_init();
}

const std::string& station_name() { return station; }

int station_init()
{
    run().station_number = 1;
    std::string path;
    std::FILE* file = open_system_file("sysn_cfg", nullptr, "", &path, "r");
    if (!file)
        return 0;
    read_station_name(file, run().station_number, station);
    std::fclose(file);
    return 0;
}

}  // namespace vrx
