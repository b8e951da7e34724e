// Selection menus: one item from a numbered (paged) list, one item with
// looping criteria, a test list written as ranges ("1,4-6,8-"), one item on
// the input line; the test-list file ./vexa.seq.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vrx {

using Items = std::vector<std::string>;

// What the looping-criteria editor gives: how often the run list runs and
// what happens when a test ends with the stop-on result.
struct LoopingCriteria {
    std::int16_t loop_count = 1;   // negative: loop without end
    std::int16_t stop_on = -1;     // 0 PASS, -1 FAIL
    std::int16_t action = 0;       // 0 ask, 1 continue, 2 abort
};
using NumberList = std::vector<std::int16_t>;  // 1-based item numbers, in order

constexpr int MENU_PAGE = 30;
constexpr int SELECT_EXIT = 69;   // select_one's answer to 'E'
constexpr int LIST_MAX = 54;      // test-list text, without the terminator
constexpr int LOOPING_MAX = 34;   // looping-criteria text

extern const char* const NEXT_PAGE_HINT;

// ---- the menu state ----------------------------------------------------------
void set_menu(const Items& items, const NumberList& marked);
void draw_menu(int page_start, int mode);
// Reads keys into the digit buffer (`size` with the terminator); returns the
// first key it does not handle itself.
int read_selection(std::string& buffer, int size, int mode);
int menu_page_start();

// ---- the menus ---------------------------------------------------------------
// The chosen 0-based index; SELECT_EXIT for 'E' when mode is not 0.
int select_one(const Items& items, int current, int mode);
int select_item(const Items& items, int current);
int select_with_looping(const Items& items, int current, LoopingCriteria* criteria);
// The confirmed list text (valid until the next call), or null on cancel.
// A list confirmed with '*' is followed by the looping-criteria editor; its
// criteria are given in *looping (left alone otherwise).
const char* select_list(const Items& items, std::optional<LoopingCriteria>* looping = nullptr);
// 0-based index, or -1 when the options do not fit on the input line.
int select_inline(const char* prompt_text, const Items& items, int current);

// ---- lists ---------------------------------------------------------------------
int valid_list(std::string_view text, int count);
NumberList parse_list(std::string_view text, int count);
void free_number_list(NumberList& list);
// Empties the remembered typed and default lists (the sequence changed).
void forget_test_lists();

// ---- looping criteria ----------------------------------------------------------
void edit_looping(std::string& buffer, int size);
void parse_looping(std::string_view text, LoopingCriteria* out);
// Whether a key may be appended to the looping text.
bool looping_key_ok(std::string_view text, int k, int size);
// The eleven help lines with the star on the default action's line.
std::vector<std::string> looping_help_lines(int default_action);

// ---- the test-list file ----------------------------------------------------------
// Valid means valid for the item count of the current menu.
[[nodiscard]] int recall_list(std::string& buffer, int size);
[[nodiscard]] int save_list(const char* text);

// ---- layout, as plain functions -----------------------------------------------------
struct ItemPlace {
    int row;
    int col;
};
// Where item i (0-based from the page start) of r items on the page goes.
ItemPlace item_place(int i, int r);
// The inline option text " 1)A 2)B ..." and its length.
std::string inline_options(const Items& items);
// Whether a digit appended to `buffer` keeps its trailing number in 1..count.
bool digit_ok(std::string_view buffer, int digit, int count);

}  // namespace vrx
