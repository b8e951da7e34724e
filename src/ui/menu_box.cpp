/*
 * Lays out and draws text in the title, work and input windows, and reads the operator's answers
 * from the input line. The layout rules are plain functions that compute only text and positions;
 * the drawing functions hand their results to the ui calls. prompt_nodrain records the prompt's
 * length in prompt_len, and the cursor, echo and backspace functions add it to their position, so
 * a prompt has to be set before typing is echoed. Questions run through edit_input_line, where
 * callbacks decide which keys and which finished texts are accepted. Both key loops test
 * no_operator() before they read, so an unattended run doesn't block.
 */
#include "ui/menu_box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "core/trace.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/curses.h"
#include "ui/keyboard.h"
#include "ui/menu_init.h"
#include "ui/ui_win.h"

namespace vrx {

const char* const TOO_MANY_LINES = "<MESSAGE TRUNCATED - TOO MANY LINES>";

namespace {

constexpr const char* PRESS_RETURN = "PRESS RETURN KEY TO CONTINUE";
constexpr const char* PRESS_TO_PAUSE = "PRESS RETURN KEY TO PAUSE";
// Its 16 characters and the 60 kept by truncate_line add up to BOX_LINE_MAX.
constexpr const char* LINE_TRUNCATED = "<LINE TRUNCATED>";
constexpr int WORK_ROWS = 11;
constexpr int POPUP_ROWS = 4;
constexpr int POPUP_COLS = 60;

// Prompt text plus one blank. Input position n is column n + prompt_len + 1: after "INPUT:"
// prompt_len is 7 and the first typed character goes to column 8.
int prompt_len = 0;
char string_buffer[STRING_MAX + 1];
WINDOW* popup_win = nullptr;
std::string humidity;
std::string temperature;

// Column where a text of `len` characters is centred in the 76 columns that
// start at column 1.
int centred_column(std::size_t len)
{
    // The length is capped before the subtraction, so an overlong text gives column 1 and not a
    // negative one. A text of 20 characters starts at 1 + 56 / 2 = 29.
    return 1 + (BOX_LINE_MAX - static_cast<int>(std::min<std::size_t>(len, BOX_LINE_MAX))) / 2;
}

// Waits for RETURN (or, when `also` is not 0, that key too), beeping at every
// other key. Without an operator it answers RETURN.
int wait_for_return(int also = 0)
{
    for (;;) {
        if (no_operator())
            return key::RETURN;
        const int k = read_key();
        if (k == key::RETURN || (also != 0 && k == also))
            return k;
        beep();
    }
}

bool printable(int k) { return k >= 32 && k < 127; }

}  // namespace

// ---- the layout rules ----------------------------------------------------------

std::string truncate_line(std::string_view line)
{
    if (line.size() <= static_cast<std::size_t>(BOX_LINE_MAX))
        return std::string(line);
    return std::string(line.substr(0, 60)) + LINE_TRUNCATED;
}

// Three lines start at row 3. From 12 lines on the quotient is negative, and the maximum holds the
// block at row 0.
int block_first_row(int n) { return std::max(0, (10 - n) / 2); }

// Measures the lines as truncate_line will show them, so an overlong line counts as 76 and not as
// its real length. A longest line of 20 characters gives column 28.
int block_column(const Lines& lines)
{
    std::size_t longest = 0;
    for (const auto& l : lines)
        longest = std::max(longest, truncate_line(l).size());
    if (longest < static_cast<std::size_t>(BOX_LINE_MAX))
        return (BOX_LINE_MAX - static_cast<int>(longest)) / 2;
    return 1;
}

// An odd remainder goes to the right: 21 characters get 27 blanks before them and 28 after.
std::string warning_line(std::string_view line)
{
    const std::string text = truncate_line(line);
    std::string out(static_cast<std::size_t>((BOX_LINE_MAX - static_cast<int>(text.size())) / 2), ' ');
    out += text;
    out.resize(BOX_LINE_MAX, ' ');
    return out;
}

std::vector<BlockRow> block_rows(const Lines& lines)
{
    std::vector<BlockRow> rows;
    const int n = static_cast<int>(lines.size());
    int row = block_first_row(n);
    for (int i = 0; i < n; ++i, ++row) {
        // Row 10 is the last of the work area. Eleven lines fill rows 0 to 10 and all show; with
        // twelve, two are still left at row 10, so the notice takes that row and both are dropped.
        if (row == WORK_ROWS - 1 && n - i > 1) {
            rows.push_back({row, TOO_MANY_LINES});
            break;
        }
        rows.push_back({row, truncate_line(lines[static_cast<std::size_t>(i)])});
    }
    return rows;
}

// At the default width a text of 61 characters or more keeps 57 and gets "***". The width must be
// at least 3, or width - 3 goes negative.
std::string popup_line(std::string_view text, int width)
{
    std::string t(text);
    if (static_cast<int>(t.size()) > width)
        t = t.substr(0, static_cast<std::size_t>(width - 3)) + "***";
    std::string out(static_cast<std::size_t>((width - static_cast<int>(t.size())) / 2), ' ');
    out += t;
    out.resize(static_cast<std::size_t>(width), ' ');
    return out;
}

// Tests whether the text could still grow into a number, because enter_number calls it with each
// new character added. Unfinished texts such as "-" or "1e" therefore pass, and enter_number
// checks the finished text separately.
bool is_number_prefix(std::string_view text)
{
    if (text == "+" || text == "-" || text == "." || text == "+." || text == "-.")
        return true;
    const auto dots = std::count(text.begin(), text.end(), '.');
    if (dots > 1)
        return false;
    std::size_t e = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'e' || c == 'E') {
            if (e != std::string_view::npos)
                return false;
            e = i;
        } else if (c == '+' || c == '-') {
            // A sign may stand only at the start or straight after the exponent letter: "-1e-5"
            // passes, "1-5" doesn't.
            if (!(i == 0 || (e != std::string_view::npos && i == e + 1)))
                return false;
        } else if (c != '.' && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    if (e != std::string_view::npos) {
        if (text.size() == 1)
            return false;
        const std::string after(text.substr(e + 1));
        // Exponents up to 37 pass. When "1e3" is on the line, a typed 8 is refused at once, as it
        // would make the exponent 38.
        if (leading_long(after) >= 38)
            return false;
    }
    return true;
}

// ---- windows and prompt ----------------------------------------------------------

void clear_title()
{
    ui::erase(title_win);
    ui::refresh(title_win);
}

void clear_work()
{
    ui::erase(work_win);
    ui::refresh(work_win);
}

void clear_work_and_title()
{
    clear_title();
    clear_work();
}

void clear_footer()
{
    ui::erase(footer_win);
    ui::refresh(footer_win);
}

void clear_header()
{
    ui::erase(header_left_win);
    ui::erase(header_right_win);
    ui::refresh(header_left_win);
    ui::refresh(header_right_win);
}

void clear_input()
{
    ui::erase(input_win);
    ui::refresh(input_win);
}

// Discarding first keeps a key pressed before the question appeared from answering it.
void prompt(const char* text)
{
    (void)discard_keys();
    prompt_nodrain(text);
}

// Leaves typed-ahead keys in place, so the scrolling routines can still find a RETURN among them
// through drain_keys.
void prompt_nodrain(const char* text)
{
    const std::string t = text ? text : "";
    ui::erase(input_win);
    ui::put(input_win, 0, 1, t, high_attr);
    ui::put(input_win, 0, 1 + static_cast<int>(t.size()), " ", char_attr);
    prompt_len = static_cast<int>(t.size()) + 1;
    ui::move_cursor(input_win, 0, prompt_len + 1);
    ui::refresh(input_win);
}

void input_cursor(int n)
{
    ui::move_cursor(input_win, 0, n + prompt_len + 1);
    ui::refresh(input_win);
}

// n is the position of the character taken back, which is the text's new length. After "INPUT:"
// and "12", n is 1 and the cell deleted is column 9, where the 2 stands. The window is null while
// the screen is down, so the direct curses calls need the test.
void input_backspace(int n)
{
    if (!screen_is_up())
        return;
    wmove(input_win, 0, n + prompt_len + 1);
    wdelch(input_win);
    screen_show(input_win);
}

void input_echo(int n, char c)
{
    // What the terminal cannot show as one cell is echoed as '?'.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F)
        c = '?';
    ui::put_char(input_win, 0, n + prompt_len + 1, c, char_attr);
    input_cursor(n + 1);
}

void set_prompt_length(int length) { prompt_len = length; }

int prompt_length() { return prompt_len; }

void beep()
{
    // An unattended run's output is no terminal.
    if (screen_is_null())
        return;
    static const char bel = 7;
    (void)!write(STDOUT_FILENO, &bel, 1);
}

// ---- messages ----------------------------------------------------------------------

void show_title(const char* line1, const char* line2)
{
    // Erasing both rows also removes the second line of an earlier title when line2 is null.
    ui::erase(title_win);
    const std::string l1 = truncate_line(line1 ? line1 : "");
    ui::put(title_win, 0, centred_column(l1.size()), l1, high_attr);
    if (line2) {
        const std::string l2 = truncate_line(line2);
        ui::put(title_win, 1, centred_column(l2.size()), l2, high_attr);
    }
    ui::move_cursor(title_win, 0, 76);
    ui::refresh(title_win);
}

void show_lines(const Lines& lines)
{
    ui::erase(work_win);
    const int col = block_column(lines);
    for (const auto& r : block_rows(lines)) {
        // block_column measured the caller's lines, not the notice, so the notice is centred by
        // its own length: 36 characters start at column 21. The comparison is by content, so a
        // caller's line with the same wording is centred too.
        const int c = r.text == TOO_MANY_LINES ? centred_column(r.text.size()) : col;
        ui::put(work_win, r.row, c, r.text, char_attr);
    }
    ui::refresh(work_win);
}

void show_line(const char* text) { show_lines({text ? text : ""}); }

// Text and prompt are both gone on return. Without an operator the wait answers RETURN at once, so
// the text is cleared as soon as it is drawn.
int show_and_wait(const Lines& lines, int mode)
{
    show_lines(lines);
    keyboard_raw();
    prompt(PRESS_RETURN);
    const int k = wait_for_return(mode == -1 ? 0 : 4);
    keyboard_cooked();
    clear_input();
    clear_work();
    return k;
}

void show_lines_wait(const Lines& lines) { (void)show_and_wait(lines, -1); }

void show_line_wait(const char* text) { show_lines_wait({text ? text : ""}); }

void show_warning(const Lines& lines)
{
    ui::erase(work_win);
    const std::string blank(BOX_LINE_MAX, ' ');
    // The band colours rows 0 to 9 even where there is no text; row 10 joins it only when the
    // block has eleven lines or more.
    for (int row = 0; row < 10; ++row)
        ui::put(work_win, row, 1, blank, warn_attr);
    // Each line is centred by itself here, whereas show_lines gives the whole block one common
    // column.
    for (const auto& r : block_rows(lines))
        ui::put(work_win, r.row, 1, warning_line(r.text), warn_attr);
    ui::refresh(work_win);
    keyboard_raw();
    prompt(PRESS_RETURN);
    (void)wait_for_return();
    keyboard_cooked();
    clear_input();
    clear_work();
}

// Floats a pad over the middle of the screen until RETURN, without writing to the windows beneath
// it. With the screen down nothing is drawn, but the wait still takes place.
void popup_warning(const char* line1, const char* line2)
{
    if (screen_is_up()) {
        {
            CriticalSection cs;
            // The pad is made at the first pop-up and kept for later ones.
            if (!popup_win) {
                popup_win = newpad(POPUP_ROWS, POPUP_COLS);
                if (popup_win)
                    wbkgdset(popup_win, ' ' | warn_attr);
            }
        }
        if (popup_win) {
            const std::string blank(POPUP_COLS, ' ');
            // The reused pad still holds the previous warning, so all its rows are blanked;
            // otherwise an old second line would stay when line2 is null.
            for (int row = 0; row < POPUP_ROWS; ++row)
                ui::put(popup_win, row, 0, blank, warn_attr);
            ui::put(popup_win, 0, 0, popup_line(line1 ? line1 : ""), warn_attr);
            if (line2)
                ui::put(popup_win, 1, 0, popup_line(line2), warn_attr);
            ui::put(popup_win, 3, 0, popup_line(PRESS_RETURN), warn_attr);
        }
    }
    keyboard_raw();
    (void)discard_keys();
    // Registers the pad as the window on top, at row 10 and column 10. Until screen_drop_over,
    // screen_show and screen_redraw draw it again over whatever they show.
    if (popup_win && screen_is_up())
        screen_show_over(popup_win, (SCREEN_ROWS - POPUP_ROWS) / 2, (SCREEN_COLS - POPUP_COLS) / 2);
    try {
        (void)wait_for_return();
    } catch (const BreakSignal&) {
        // A break leaves by exception and would skip the normal removal below, and the pad would
        // go on covering later output.
        screen_drop_over();
        throw;
    }
    keyboard_cooked();
    // The pop-up floated over header, title and work area: they show again.
    screen_drop_over();
}

// ---- scrolling output ------------------------------------------------------------------

namespace {

// Adds one line at the bottom row. The caller must hold a Scrolling object, which switches the
// work window's scrolling on.
void scroll_one(const std::string& line, bool high)
{
    ui::scroll_up(work_win);
    const std::string t = truncate_line(line);
    ui::clear_to_eol(work_win, WORK_ROWS - 1, 0);
    ui::put(work_win, WORK_ROWS - 1, 1, t, high ? high_attr : char_attr);
    ui::refresh(work_win);
}

}  // namespace

void pause_on_return()
{
    // Discards further keys, so a second RETURN typed ahead doesn't end the pause as soon as it
    // starts.
    prompt(PRESS_RETURN);
    keyboard_raw();
    (void)wait_for_return();
    keyboard_cooked();
    prompt(PRESS_TO_PAUSE);
}

int drain_keys()
{
    keyboard_raw();
    const int r = discard_keys();
    keyboard_cooked();
    return r;
}

namespace {

// The work window scrolls only while these routines write; a break out of a
// pause turns it off as well.
struct Scrolling {
    Scrolling() { ui::set_scrolling(work_win, true); }
    ~Scrolling() { ui::set_scrolling(work_win, false); }
    // A copy's destructor would switch scrolling off while the first object is still in use.
    Scrolling(const Scrolling&) = delete;
    Scrolling& operator=(const Scrolling&) = delete;
};

}  // namespace

void scroll_lines(const Lines& lines, int highlight)
{
    const Scrolling scrolling;
    prompt_nodrain(PRESS_TO_PAUSE);
    for (const auto& line : lines) {
        scroll_one(line, highlight == 1);
        // Keys are polled after each line, so output stops only between lines; keys other than
        // RETURN are dropped.
        if (drain_keys())
            pause_on_return();
    }
    clear_input();
}

void scroll_lines_paged(const Lines& lines)
{
    const Scrolling scrolling;
    prompt_nodrain(PRESS_TO_PAUSE);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        scroll_one(lines[i], false);
        const bool page_end = i > 0 && i % 10 == 0;
        // The last line pauses too, so the text can be read before control returns. drain_keys
        // stands first so that it runs for every line, page end or not.
        if (drain_keys() || page_end || i + 1 == lines.size())
            pause_on_return();
    }
    clear_input();
}

void scroll_line(const char* text) { scroll_lines({text ? text : ""}, 0); }

void scroll_line_high(const char* text)
{
    scroll_lines({text ? text : ""}, 1);
    if (work_win && screen_is_up())
        wattrset(work_win, char_attr);
}

void scroll_line_paged(const char* text) { scroll_lines_paged({text ? text : ""}); }

// ---- input ---------------------------------------------------------------------------------

void edit_input_line(std::string& text, const std::function<bool(const std::string&, int)>& takes,
                     const std::function<bool(const std::string&)>& complete)
{
    for (;;) {
        // Returns without asking `complete`, so the text may be empty or unfinished; a caller that
        // needs a valid answer has to check it again.
        if (no_operator())
            return;
        const int k = read_key();
        if (k == key::RETURN) {
            if (!complete || complete(text))
                return;
            beep();
        } else if (k == key::BACKSPACE) {
            if (text.empty()) {
                beep();
            } else {
                // Removed before the call, so that the new size is the position of the cell to
                // delete.
                text.pop_back();
                input_backspace(static_cast<int>(text.size()));
            }
        } else if (takes(text, k)) {
            // Echoed before it is appended, while the size is still the new character's position.
            input_echo(static_cast<int>(text.size()), static_cast<char>(k));
            text += static_cast<char>(k);
        } else {
            beep();
        }
    }
}

const char* enter_string(const Lines& lines)
{
    show_lines(lines);
    keyboard_raw();
    prompt("INPUT:");
    std::string text;
    // Every character typed is kept, a control character or a byte of a
    // letter outside ASCII too, so that the caller refuses the answer with
    // its message rather than take it with a character quietly missing.
    // Function keys are not characters.
    edit_input_line(text, [](const std::string& t, int k) {
        return k > 0 && k <= 0xFF && t.size() < static_cast<std::size_t>(STRING_MAX);
    });
    // Key 0 is refused above, so no zero byte cuts the copy short, and 60 characters plus the
    // terminator fit the buffer exactly.
    std::snprintf(string_buffer, sizeof string_buffer, "%s", text.c_str());
    keyboard_cooked();
    clear_work();
    clear_input();
    return string_buffer;
}

const char* enter_string_msg(const char* text) { return enter_string({text ? text : ""}); }

// *value is written only for a usable answer and otherwise keeps what the caller put there;
// ask_in_range depends on this.
int enter_number(const Lines& lines, float* value)
{
    show_lines(lines);
    keyboard_raw();
    prompt("INPUT:");
    std::string text;
    auto has_digit = [&] {
        return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The exponent rule keeps most texts in single precision, but not 99e37
    // or forty digits: those are refused like a text without a digit.
    auto fits = [&] {
        // Compared as a double, because converting a value beyond float's range to float is
        // undefined.
        const double d = leading_double(text);
        return std::fabs(d) <= static_cast<double>(FLT_MAX);
    };
    edit_input_line(
        text,
        [](const std::string& t, int k) {
            return printable(k) && t.size() < static_cast<std::size_t>(NUMBER_MAX) &&
                   is_number_prefix(t + static_cast<char>(k));
        },
        [&](const std::string&) { return has_digit() && fits(); });
    // Tested again because edit_input_line also returns when nobody is there to type.
    if (value && has_digit() && fits())
        *value = static_cast<float>(leading_double(text));
    keyboard_cooked();
    clear_work();
    clear_input();
    return 0;
}

int enter_number_msg(const char* text, float* value) { return enter_number({text ? text : ""}, value); }

namespace {

// Asks until the answer is in [low, high]; -1 when nobody is there to answer.
int ask_in_range(const char* question, float start, float low, float high, float* value)
{
    // Callers pass a start outside the range, such as -1 for 0 to 100, so an unanswered question
    // can't look like an answer.
    float v = start;
    for (;;) {
        (void)enter_number_msg(question, &v);
        // Both limits are accepted. Any other value beeps and the question is asked again, unless
        // the operator has gone.
        if (v >= low && v <= high)
            break;
        beep();
        if (no_operator())
            return record_error("VEXA ERROR-> NO ANSWER TO: %.50s", question);
    }
    if (value)
        *value = v;
    return 0;
}

}  // namespace

// Without an answer both *value and the stored text stay as they were. The text is rounded to a
// whole number but *value isn't: 45.6 is stored as "46" and returned as 45.6.
int Humidity(float* value)
{
    trace_driver("Humidity()");
    float v = -1;
    if (ask_in_range("PLEASE ENTER THE RELATIVE HUMIDITY PERCENTAGE (Up to 5 chars.)", -1, 0, 100,
                     &v) < 0)
        return -1;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
    humidity = text;
    if (value)
        *value = v;
    return 0;
}

// Works like Humidity, with a start of -100 below the lower limit of -70 and one decimal in the
// text: 21.26 becomes "21.3".
int Temperature(float* value)
{
    trace_driver("Temperature()");
    float v = -100;
    if (ask_in_range("PLEASE ENTER THE TEMPERATURE IN DEGREES CENTIGRADE (Up to 6 chars.)", -100,
                     -70, 100, &v) < 0)
        return -1;
    char text[32];
    std::snprintf(text, sizeof text, "%.1lf", static_cast<double>(v));
    temperature = text;
    if (value)
        *value = v;
    return 0;
}

const std::string& humidity_text() { return humidity; }

const std::string& temperature_text() { return temperature; }

}  // namespace vrx
