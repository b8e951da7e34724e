// Message, warning and input boxes: titles, message blocks in the work area,
// the warning band, the pop-up warning, scrolling output with pause, and
// the prompts that read a string or a number on the input line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

using Lines = std::vector<std::string>;

constexpr int BOX_LINE_MAX = 76;      // longest line a box writes
constexpr int STRING_MAX = 60;    // enter_string buffer, without the terminator
constexpr int NUMBER_MAX = 40;    // enter_number buffer

// ---- windows and prompt ----------------------------------------------------
void clear_title();
void clear_work();
void clear_work_and_title();
void clear_footer();
void clear_header();
void clear_input();
// Discards typed-ahead keys, then as prompt_nodrain.
void prompt(const char* text);
void prompt_nodrain(const char* text);
void input_cursor(int n);
void input_backspace(int n);
// Writes one typed character at input position n.
void input_echo(int n, char c);
// For input lines laid out without prompt(): where input position 0 goes is
// column length + 1.
void set_prompt_length(int length);
int prompt_length();
// Writes BEL to standard output.
void beep();

// ---- messages --------------------------------------------------------------
void show_title(const char* line1, const char* line2 = nullptr);
void show_lines(const Lines& lines);
void show_line(const char* text);
// Mode -1 waits for RETURN only; another mode also ends on the character 4
// (a footer key's code). Returns the key that ended the wait.
int show_and_wait(const Lines& lines, int mode);
void show_lines_wait(const Lines& lines);
void show_line_wait(const char* text);
void show_warning(const Lines& lines);
void popup_warning(const char* line1, const char* line2 = nullptr);

// ---- scrolling output --------------------------------------------------------
void scroll_lines(const Lines& lines, int highlight);
void scroll_lines_paged(const Lines& lines);
void scroll_line(const char* text);
void scroll_line_high(const char* text);
void scroll_line_paged(const char* text);
void pause_on_return();
// Reads every key typed ahead; 1 if one of them was RETURN.
int drain_keys();

// ---- input -----------------------------------------------------------------
// Reads the input line key by key into `text` until RETURN ends it (or
// nobody is there to type): BACKSPACE takes back the last character (a beep
// when there is none), a key `takes` allows is echoed and appended, any other
// key beeps. `complete`, when given, must accept the text for RETURN to end it.
void edit_input_line(std::string& text, const std::function<bool(const std::string&, int)>& takes,
                     const std::function<bool(const std::string&)>& complete = {});
// Returns the static buffer (at most 60 characters), valid until the next call.
// Every character typed is kept, control characters and the bytes of letters
// outside ASCII too (echoed as '?'): the caller judges the answer and says
// why it refuses one.
const char* enter_string(const Lines& lines);
const char* enter_string_msg(const char* text);
// Always 0; the value in single precision.
int enter_number(const Lines& lines, float* value);
int enter_number_msg(const char* text, float* value);
int Humidity(float* value);
int Temperature(float* value);
// The run's humidity ("%.0f") and temperature ("%.1lf") texts, "" until asked.
const std::string& humidity_text();
const std::string& temperature_text();

// ---- the layout rules, as plain functions ------------------------------------
// A line of more than 76 characters becomes its first 60 and "<LINE TRUNCATED>".
std::string truncate_line(std::string_view line);
// Where a block of n lines starts: (10 - n) / 2, at least 0.
int block_first_row(int n);
// The common column of show_lines: (76 - longest) / 2, or 1 for full lines.
int block_column(const Lines& lines);
// show_warning's line: centred and padded to 76 characters.
std::string warning_line(std::string_view line);
// A block laid out on the 11 rows of the work area: row -> text. Rows that
// get nothing are absent; past row 10 the truncation notice replaces the rest.
struct BlockRow {
    int row;
    std::string text;
};
std::vector<BlockRow> block_rows(const Lines& lines);
extern const char* const TOO_MANY_LINES;
// Centred in `width` columns; longer texts become their first width-3
// characters and "***" (pop-up rule).
std::string popup_line(std::string_view text, int width = 60);
// The acceptable-number-prefix rule of enter_number.
bool is_number_prefix(std::string_view text);

}  // namespace vrx
