/*
 * Draws numbered menus in the work window and reads the operator's choice: one item, an item with
 * looping criteria, a comma-separated list, or an option on the input line. The menus share one
 * state: set_menu loads items and marks, draw_menu paints one page, and read_selection edits the
 * typed text, turns pages and hands other keys back to its caller. The state must therefore be
 * loaded before keys are read or a list is recalled. Numbers on the screen and in lists start at
 * 1, while a single selection is returned counting from 0. A confirmed list becomes the default of
 * the next call, unless the sequence name has changed by then.
 */
#include "ui/menu_select.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/ui_win.h"

namespace vrx {

const char* const NEXT_PAGE_HINT = "------->PRESS SPACE KEY FOR NEXT PAGE of SELECTIONS<-------";

namespace {

constexpr const char* LIST_SYNTAX_1 = "Enter a comma-separated series of selection numbers.";
constexpr const char* LIST_SYNTAX_2 =
    "You may use \"-\" to indicate a range of selections.  E.g.:  1,4-6,8-";
constexpr const char* TEST_LIST_FILE = "./vexa.seq";
// Buffer size in the sense of read_selection, which stops at size - 1, so at most nine digits can
// be typed.
constexpr int SELECTION_DIGITS = 10;

// The one menu state shared by all menus.
struct MenuState {
    Items items;
    // Numbers counted from 1, as shown to the operator. A 0 matches no item, which is how choose
    // marks nothing when there is no current item.
    NumberList marked;
    // Index of the first item on the shown page, counted from 0, unlike the marks.
    int page_start = 0;
    int count() const { return static_cast<int>(items.size()); }
} menu;

// The test-list entry, kept between calls.
struct ListState {
    // The text being edited. It outlives a cancelled call, so an unfinished list comes back at the
    // next prompt if there is no default to replace it.
    std::string typed;
    // The list last confirmed with RETURN or '*'; while it is not empty, it replaces the typed
    // text when select_list starts.
    std::string default_list;
    // Sequence name the kept lists belong to; select_list drops the typed text and the default
    // when the name differs.
    std::string sequence;
    // The typed text expanded to item numbers when select_list starts; it is not updated while the
    // operator edits.
    NumberList numbers;
    // Backs the pointer select_list returns, apart from `typed`, so that editing in a later call
    // does not change the caller's text.
    std::string confirmed;
} lists;

bool is_marked(int number)
{
    return std::find(menu.marked.begin(), menu.marked.end(), number) != menu.marked.end();
}

void interrupt_as_key()
{
    // The break character of raw input: the interrupt path, as the F2 key.
    key_source = 0;
    request_break(BreakCause::interrupt_signal, 2);
    break_poll();
}

// The number the trailing run of digits of `text` reads as (-1 if none, or
// too long to be an item number).
long trailing_number(std::string_view text)
{
    // Walk back from the end while there are digits: "1,4-12" leaves the run "12", and "1,4-"
    // leaves an empty run.
    std::size_t start = text.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    const std::string_view run = text.substr(start);
    if (run.empty())
        return -1;
    // More than six digits are not converted; the fixed large value makes digit_ok refuse them for
    // any smaller item count.
    if (run.size() > 6)
        return 1000000;
    return leading_long(run);
}

// Writes the prompt and then the whole typed text after it. Needed whenever the text is replaced
// as a whole, since single keys are echoed one at a time.
void show_list_prompt()
{
    prompt("ENTER LIST:");
    for (std::size_t i = 0; i < lists.typed.size(); ++i)
        input_echo(static_cast<int>(i), lists.typed[i]);
    input_cursor(static_cast<int>(lists.typed.size()));
}

void list_syntax_title()
{
    show_title(LIST_SYNTAX_1, LIST_SYNTAX_2);
    beep();
}

std::string sequence_name()
{
    const SequenceRecord* s = sequence_record();
    return s ? s->display_name : std::string();
}

}  // namespace

// ---- layout ------------------------------------------------------------------------

ItemPlace item_place(int i, int r)
{
    // Up to 10 items make one column, up to 20 two, and more make three, filled downwards. The
    // division rounds up so that the last column is the short one: 21 items give 7 per column, and
    // item index 7 starts the second column at row 1, column 29.
    int per_column = r;
    int col0 = 31, step = 0;
    if (r > 20) {
        per_column = (r + 2) / 3;
        col0 = 5;
        step = 24;
    } else if (r > 10) {
        per_column = (r + 1) / 2;
        col0 = 17;
        step = 24;
    }
    // Columns shorter than ten leave row 0 blank. A column of ten starts at row 0 and ends at row
    // 9, just above the next-page hint that draw_menu puts on row 10.
    const int first_row = per_column < 10 ? 1 : 0;
    return ItemPlace{first_row + i % per_column, col0 + step * (i / per_column)};
}

std::string inline_options(const Items& items)
{
    std::string out;
    char num[32];
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::snprintf(num, sizeof num, " %zu)", i + 1);
        out += num;
        out += items[i];
    }
    return out;
}

// Tests the number the buffer would end in if the digit were added. Only the last number counts,
// so this serves both single selections and lists: with 12 items, "1,1" accepts '2' (12) but not
// '3' (13). A leading 0 is refused because it reads as 0.
bool digit_ok(std::string_view buffer, int digit, int count)
{
    std::string text(buffer);
    text += static_cast<char>('0' + digit);
    const long n = trailing_number(text);
    return n >= 1 && n <= count;
}

// ---- the menu state --------------------------------------------------------------------

void set_menu(const Items& items, const NumberList& marked)
{
    menu.items = items;
    menu.marked = marked;
    // Open on the page holding the first mark, or on the first page if that mark is not an item
    // number. The integer division rounds down to a page boundary: were a page 30 items, mark 31
    // would give 30 / 30 * 30 = 30.
    menu.page_start = 0;
    if (!marked.empty() && marked.front() >= 1 && marked.front() <= menu.count())
        menu.page_start = (marked.front() - 1) / MENU_PAGE * MENU_PAGE;
}

int menu_page_start() { return menu.page_start; }

void draw_menu(int page_start, int mode)
{
    // Remember the page, since read_selection works out the next and previous page from it.
    menu.page_start = page_start;
    ui::erase(work_win);
    // The last page may be short; its layout follows the number of items really on it. An empty
    // menu gives 0 and draws no items.
    const int r = std::min(MENU_PAGE, menu.count() - page_start);
    char num[16];
    for (int i = 0; i < r; ++i) {
        const int number = page_start + i + 1;
        std::snprintf(num, sizeof num, "%d.", number);
        const ItemPlace p = item_place(i, r);
        ui::put(work_win, p.row, p.col, num + menu.items[static_cast<std::size_t>(number - 1)],
                is_marked(number) ? high_attr : char_attr);
    }
    // Only a menu of several pages needs paging help: mode 0 shows the space-key hint, the other
    // modes use function keys 6 and 7, each cleared at the end where it leads no further.
    if (menu.count() > MENU_PAGE) {
        if (mode == 0) {
            ui::put(work_win, 10, 8, NEXT_PAGE_HINT, high_attr);
        } else {
            const bool first = page_start == 0;
            const bool last = page_start + MENU_PAGE >= menu.count();
            if (first)
                footer_clear_key(6);
            else
                (void)footer_set_key(6, " SCROLL ", "   UP   ", 'U');
            if (last)
                footer_clear_key(7);
            else
                (void)footer_set_key(7, " SCROLL ", "  DOWN  ", 'D');
        }
    }
    ui::refresh(work_win);
}

// Edits `buffer` in place and returns the first key it does not use itself; the arrows come back
// too, for the caller to move the mark. `size` counts one place more than the characters allowed.
// Text already in the buffer is kept, so a caller can resume an entry by calling again. With no
// operator it returns RETURN at once, leaving the buffer as it is.
int read_selection(std::string& buffer, int size, int mode)
{
    for (;;) {
        if (no_operator())
            return key::RETURN;
        const int k = read_key();
        if (k == key::BACKSPACE) {
            if (buffer.empty()) {
                beep();
            } else {
                buffer.pop_back();
                input_backspace(static_cast<int>(buffer.size()));
            }
        } else if (k == ' ' || k == 'D') {
            // Mode 0 pages forward with the space key and mode 1 with 'D'; the wrong one of the
            // two beeps, as does paging a menu that fits on one page.
            if (menu.count() > MENU_PAGE && !(mode == 0 && k == 'D') && !(mode == 1 && k == ' ')) {
                int start = menu.page_start + MENU_PAGE;
                // Going forward past the last page wraps to the first, whereas 'U' stops at the
                // first page.
                if (start >= menu.count())
                    start = 0;
                draw_menu(start, mode);
            } else {
                beep();
            }
        } else if (k == 'U') {
            if (menu.count() > MENU_PAGE && mode != 0)
                draw_menu(std::max(0, menu.page_start - MENU_PAGE), mode);
            else
                beep();
        } else if (k == key::UP || k == key::DOWN) {
            return k;
        } else if (k >= '0' && k <= '9') {
            if (static_cast<int>(buffer.size()) < size - 1 && digit_ok(buffer, k - '0', menu.count())) {
                input_echo(static_cast<int>(buffer.size()), static_cast<char>(k));
                buffer += static_cast<char>(k);
            } else {
                beep();
            }
        } else {
            return k;
        }
        // Put the cursor back behind the typed text, as drawing a page or echoing a key may have
        // moved it.
        input_cursor(static_cast<int>(buffer.size()));
    }
}

// ---- the menus ------------------------------------------------------------------------------

namespace {

// The loop of select_one and select_with_looping. `star` lets '*' confirm;
// *confirmed_with gets the key that confirmed.
int choose(const Items& items, int current, int mode, bool star, int* confirmed_with)
{
    const int count = static_cast<int>(items.size());
    if (count == 0)
        return record_error("VEXA ERROR-> NOTHING TO SELECT FROM");
    int result = -1;
    std::string digits;
    while (result < 0) {
        // Each turn reloads the menu, so any key that does not settle the choice also drops the
        // typed digits and returns to the page of the current item. A `current` of -1 gives mark
        // 0, which matches nothing.
        const NumberList mark{static_cast<std::int16_t>(current + 1)};
        set_menu(items, mark);
        draw_menu(menu.page_start, mode);
        digits.clear();
        prompt("ENTER SELECTION NUMBER:");
        // An unattended run takes the current item, or the first one if there is no valid current
        // item.
        if (no_operator()) {
            result = current >= 0 && current < count ? current : 0;
            break;
        }
        const int k = read_selection(digits, SELECTION_DIGITS, mode);
        // Typed digits win over the current item: "12" gives index 11. digit_ok has already kept
        // the number within the item count. With neither digits nor a current item the key only
        // beeps and the loop goes on.
        if (k == key::RETURN || (star && k == '*')) {
            if (!digits.empty())
                result = static_cast<int>(leading_long(digits)) - 1;
            else if (current >= 0 && current < count)
                result = current;
            else
                beep();
            if (result >= 0 && confirmed_with)
                *confirmed_with = k;
        } else if (k == 'E' && mode != 0) {
            result = SELECT_EXIT;
        } else if (k == key::UP && current != 0) {
            // With no current item (-1) either arrow moves to the first item; at the ends of the
            // menu the arrows beep rather than wrap.
            current = current > 0 ? current - 1 : 0;
        } else if (k == key::DOWN && current + 1 != count) {
            current = current >= 0 ? current + 1 : 0;
        } else if (k == key::CTRL_C) {
            interrupt_as_key();
        } else {
            beep();
        }
    }
    return result;
}

}  // namespace

// Returns the chosen index from 0, or SELECT_EXIT for 'E' when mode is not 0. The keyboard is raw
// only while choosing, and the work and input areas are cleared before returning.
int select_one(const Items& items, int current, int mode)
{
    keyboard_raw();
    const int result = choose(items, current, mode, false, nullptr);
    clear_work();
    clear_input();
    keyboard_cooked();
    return result;
}

int select_item(const Items& items, int current) { return select_one(items, current, 0); }

// Works as select_item, except that '*' confirms as RETURN does and then asks for looping
// criteria. `criteria` is written only after '*', so the caller must set it beforehand if it reads
// it in any case; it may be null.
int select_with_looping(const Items& items, int current, LoopingCriteria* criteria)
{
    keyboard_raw();
    int confirmed = 0;
    const int result = choose(items, current, 0, true, &confirmed);
    if (result >= 0 && confirmed == '*') {
        std::string text;
        edit_looping(text, LOOPING_MAX + 1);
        if (criteria)
            parse_looping(text, criteria);
    }
    clear_work_and_title();
    clear_input();
    keyboard_cooked();
    return result;
}

// Returns the confirmed list as text, or null when the operator cancels or there is none. The
// pointer stays good until the next list is confirmed or forget_test_lists is called. `looping` is
// set only when '*' confirmed, and is otherwise left as the caller had it.
const char* select_list(const Items& items, std::optional<LoopingCriteria>* looping)
{
    lists.numbers.clear();
    const std::string seq = sequence_name();
    if (seq != lists.sequence) {
        lists.sequence = seq;
        lists.typed.clear();
        lists.default_list.clear();
    }
    const int count = static_cast<int>(items.size());
    if (!lists.default_list.empty())
        lists.typed = lists.default_list;
    // The kept text may come from a menu with more items, so it is checked against this one. Empty
    // text is valid and expands to no numbers.
    if (valid_list(lists.typed, count) != 0)
        lists.typed.clear();
    else
        lists.numbers = parse_list(lists.typed, count);

    // Only a confirmed default is highlighted; text left over from a cancelled call appears at the
    // prompt but marks nothing. This call also sets the count that read_selection and recall_list
    // check against.
    set_menu(items, lists.default_list.empty() ? NumberList{} : lists.numbers);
    draw_menu(menu.page_start, 0);
    (void)footer_set_key(3, "CANCEL,", "END SEQ.", 'Q');
    (void)footer_set_key(4, " CLEAR", " INPUT", 'C');
    (void)footer_set_key(7, "  SAVE", "  LIST", 'W');
    (void)footer_set_key(8, " RECALL", "  LIST", 'R');
    if (!lists.default_list.empty())
        (void)footer_set_key(5, "DEFAULT", " INPUT", 'X');

    keyboard_raw();
    show_list_prompt();
    for (;;) {
        if (no_operator()) {
            clear_input();
            footer_init();
            keyboard_cooked();
            return nullptr;
        }
        const int k = read_selection(lists.typed, LIST_MAX + 1, 0);
        // RETURN or '*' with nothing typed does not confirm: it falls to the default case below,
        // which shows the list syntax.
        if ((k == key::RETURN || k == '*') && !lists.typed.empty()) {
            footer_init();
            if (k == '*') {
                const HelpTopicKeeper keep;
                (void)help_set_topic("Looping Criteria");
                std::string text;
                edit_looping(text, LOOPING_MAX + 1);
                LoopingCriteria criteria;
                parse_looping(text, &criteria);
                if (looping)
                    *looping = criteria;
            }
            clear_input();
            keyboard_cooked();
            lists.default_list = lists.typed;
            lists.confirmed = lists.typed;
            return lists.confirmed.c_str();
        }
        switch (k) {
        case ',':
        case '-':
            if (static_cast<int>(lists.typed.size()) >= LIST_MAX) {
                show_title("LIST IS TOO LONG");
                beep();
                break;
            }
            // Add the character first and check the whole text, then take it back if refused.
            // After "1,4-6" a ',' is accepted but a second '-' is not, and neither can start a
            // list.
            lists.typed += static_cast<char>(k);
            if (valid_list(lists.typed, count) != 0) {
                lists.typed.pop_back();
                list_syntax_title();
            } else {
                input_echo(static_cast<int>(lists.typed.size()) - 1, static_cast<char>(k));
            }
            break;
        case 'C':
            lists.typed.clear();
            show_list_prompt();
            break;
        case 'Q':
            clear_input();
            footer_init();
            keyboard_cooked();
            return nullptr;
        case 'R': {
            // Read into a local string so that a failed recall leaves the operator's typed list
            // alone.
            std::string recalled;
            if (recall_list(recalled, LIST_MAX + 1) == 0) {
                lists.typed = recalled;
                show_list_prompt();
            }
            break;
        }
        case 'W':
            if (lists.typed.empty())
                show_title("NO LIST TO WRITE");
            else if (save_list(lists.typed.c_str()) == 0)
                show_title("LIST SAVED");
            break;
        case 'X':
            if (lists.default_list.empty()) {
                list_syntax_title();
            } else {
                lists.typed = lists.default_list;
                show_list_prompt();
            }
            break;
        default:
            if (k == key::CTRL_C)
                interrupt_as_key();
            list_syntax_title();
            break;
        }
        input_cursor(static_cast<int>(lists.typed.size()));
    }
}

// Clears the kept text, default and sequence name, and ends the life of the text that select_list
// last returned.
void forget_test_lists()
{
    lists = ListState{};
}

// Shows prompt and options on the single input line and returns the chosen index from 0. Options
// longer than 73 characters together cannot be shown: a message waits for RETURN and the result is
// -1.
int select_inline(const char* prompt_text, const Items& items, int current)
{
    clear_input();
    const int count = static_cast<int>(items.size());
    const std::string options = inline_options(items);
    const int len = static_cast<int>(options.size());
    if (len > 73) {
        ui::put(input_win, 0, 0,
                " TOTAL LENGTH OF ALL OPTIONS EXCEEDS 73 CHARS, PRESS RETURN KEY TO CONTINUE",
                high_attr);
        ui::refresh(input_win);
        while (!no_operator() && read_key() != key::RETURN)
            beep();
        clear_input();
        return -1;
    }
    // The prompt gets what the options leave of 73 columns. " 1)YES 2)NO" takes 11, so the options
    // start at column 62 and the prompt is cut to 62 characters.
    const std::string text = std::string(prompt_text ? prompt_text : "").substr(0, static_cast<std::size_t>(73 - len));
    keyboard_raw();
    std::string digits;
    int result = -1;
    while (result < 0) {
        ui::erase(input_win);
        ui::put(input_win, 0, 0, text, char_attr);
        // The options end at column 73; the marked one stands out.
        int col = 73 - len;
        char num[16];
        for (int i = 0; i < count; ++i) {
            std::snprintf(num, sizeof num, " %d)", i + 1);
            const std::string opt = num + items[static_cast<std::size_t>(i)];
            ui::put(input_win, 0, col, opt, i == current ? high_attr : char_attr);
            col += static_cast<int>(opt.size());
        }
        ui::put(input_win, 0, 73, " ", char_attr);
        set_prompt_length(73);
        // Unlike choose, this loop keeps the digits after an unused key, so they must be echoed
        // again on the redrawn line.
        for (std::size_t i = 0; i < digits.size(); ++i)
            input_echo(static_cast<int>(i), digits[i]);
        input_cursor(static_cast<int>(digits.size()));
        ui::refresh(input_win);
        menu.items = items;  // read_selection checks digits against this count
        if (no_operator()) {
            result = current >= 0 && current < count ? current : 0;
            break;
        }
        const int k = read_selection(digits, SELECTION_DIGITS, 0);
        if (k == key::RETURN) {
            if (!digits.empty())
                result = static_cast<int>(leading_long(digits)) - 1;
            else if (current >= 0 && current < count)
                result = current;
            else
                beep();
        } else if (k == key::CTRL_C) {
            interrupt_as_key();
        } else {
            beep();
        }
    }
    clear_input();
    keyboard_cooked();
    return result;
}

// ---- lists -------------------------------------------------------------------------------------

int valid_list(std::string_view text, int count)
{
    // Returns 0 if the text is a list with every number in 1..count, otherwise -1. Empty text, a
    // trailing comma, an open range and a falling range all pass, because the same check runs
    // while a list is half typed. With count 9, "1,4-6,8-" is valid; with count 5 the 6 makes it
    // fail.
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto number = [&](long* out) {
        if (i >= n || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        long v = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Capped at each digit so that a very long number cannot overflow; the capped value
            // still exceeds any smaller count.
            v = std::min(v * 10 + (text[i] - '0'), 1000000L);
            ++i;
        }
        *out = v;
        return true;
    };
    while (i < n) {
        long a = 0;
        if (!number(&a) || a < 1 || a > count)
            return -1;
        if (i < n && text[i] == '-') {
            ++i;
            long b = 0;
            // The end of a range is optional: "8-" may end the text or be followed by a comma, and
            // parse_list runs it to the last item.
            if (i < n && std::isdigit(static_cast<unsigned char>(text[i])) &&
                (!number(&b) || b < 1 || b > count))
                return -1;
        }
        if (i == n)
            return 0;
        if (text[i] != ',')
            return -1;
        ++i;
    }
    return 0;
}

NumberList parse_list(std::string_view text, int count)
{
    NumberList out;
    // An invalid list expands to nothing. Past this check each number is within 1..count, so the
    // conversion below needs no cap of its own.
    if (valid_list(text, count) != 0)
        return out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto number = [&] {
        long v = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            v = v * 10 + (text[i++] - '0');
        return static_cast<int>(v);
    };
    while (i < n) {
        const int a = number();
        int b = a;
        if (i < n && text[i] == '-') {
            ++i;
            b = i < n && std::isdigit(static_cast<unsigned char>(text[i])) ? number() : count;
        }
        // Ranges run in the order written, and repeats are kept: with count 10, "1,4-6,8-" gives 1
        // 4 5 6 8 9 10, and "6-4" gives 6 5 4. The loop tests for the end after storing, so a
        // single number is stored once.
        const int step = b < a ? -1 : 1;
        for (int v = a;; v += step) {
            out.push_back(static_cast<std::int16_t>(v));
            if (v == b)
                break;
        }
        if (i < n && text[i] == ',')
            ++i;
    }
    return out;
}

// Swapping with an empty temporary gives the memory back, which clear() need not do; the old
// storage is freed while `cs` is still held.
void free_number_list(NumberList& list)
{
    CriticalSection cs;
    NumberList().swap(list);
}

// ---- looping criteria --------------------------------------------------------------------------

std::vector<std::string> looping_help_lines(int default_action)
{
    std::vector<std::string> lines = {
        "LOOP COUNT:",
        "    <integer>  (default = infinite)",
        "",
        "ACTION:",
        "    X      Abort loop",
        "    C      Continue (ignore result)",
        "    ?      Ask operator what to do",
        "",
        "TEST RESULT:",
        "    P      Perform ACTION if test passes",
        "*   F      Perform ACTION if test fails",
    };
    // Moves the default mark to the action in force, using the codes of parse_looping: 0 is '?', 1
    // is 'C' and any other value is shown as 'X'. The indexes count the lines above, so adding or
    // moving a line means changing them.
    const int line = default_action == 0 ? 6 : default_action == 1 ? 5 : 4;
    lines[static_cast<std::size_t>(line)][0] = '*';
    return lines;
}

bool looping_key_ok(std::string_view text, int k, int size)
{
    if (static_cast<int>(text.size()) >= size - 1)
        return false;
    // The range check comes before the cast to char; without it a key code above 255 could be cut
    // down to one of the accepted characters.
    if (k < 0 || k > 255 || std::string_view("PpFfXxCc?0123456789").find(static_cast<char>(k)) ==
                                std::string_view::npos)
        return false;
    // A 0 is taken only right after another digit, so a loop count cannot start with it: "10" can
    // be typed, "X0" cannot.
    if (k == '0')
        return !text.empty() && std::isdigit(static_cast<unsigned char>(text.back()));
    return true;
}

// Shows the help and reads one line into `buffer`, discarding what it held. The keyboard is cooked
// on return, even if the caller had it raw.
void edit_looping(std::string& buffer, int size)
{
    show_title("\"*\" INDICATES DEFAULT VALUES");
    show_lines(looping_help_lines(ctl().fail_action));
    keyboard_raw();
    buffer.clear();
    prompt("ENTER LOOPING SPECIFICATIONS:");
    edit_input_line(buffer, [size](const std::string& t, int k) { return looping_key_ok(t, k, size); });
    keyboard_cooked();
    clear_title();
}

// Reads the letters in any order and either case; a later one overrides an earlier one of its
// kind, and other characters are skipped. "5PX" gives loop_count 5, stop_on 0 and action 2. Empty
// text gives the defaults: count -1, stop_on -1 and the current fail action.
void parse_looping(std::string_view text, LoopingCriteria* out)
{
    LoopingCriteria c;
    c.loop_count = -1;
    c.stop_on = -1;
    c.action = ctl().fail_action;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (ch == '?') {
            c.action = 0;
        } else if (ch == 'C') {
            c.action = 1;
        } else if (ch == 'X') {
            c.action = 2;
        } else if (ch == 'F') {
            c.stop_on = -1;
        } else if (ch == 'P') {
            c.stop_on = 0;
        } else if (std::isdigit(static_cast<unsigned char>(ch))) {
            long v = 0;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                v = std::min(v * 10 + (text[i++] - '0'), 32767L);
            // The digit loop stops on the character after the number, and the for loop steps once
            // more; without this step back the 'C' in "12C" would be skipped.
            --i;
            c.loop_count = static_cast<std::int16_t>(v);
        }
    }
    if (out)
        *out = c;
}

// ---- the test-list file ------------------------------------------------------------------------

int recall_list(std::string& buffer, int size)
{
    // On failure the buffer is left empty, a title tells the operator why, and an error is
    // recorded. The list is checked against the menu now loaded, so set_menu must have run for the
    // right items.
    buffer.clear();
    std::string path;
    std::FILE* f = open_system_file(TEST_LIST_FILE, nullptr, "", &path, "r");
    if (!f) {
        show_title("CAN'T OPEN TEST LIST FILE");
        return record_error("VEXA ERROR-> CAN'T OPEN TEST LIST FILE");
    }
    {
        CriticalSection cs;
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            // White space is dropped wherever it stands, so the list may be spread over several
            // lines.
            if (std::isspace(c))
                continue;
            if (static_cast<int>(buffer.size()) >= size - 1) {
                std::fclose(f);
                buffer.clear();
                show_title("LIST TOO LONG");
                return record_error("VEXA ERROR-> TEST LIST FILE: LIST TOO LONG");
            }
            buffer += static_cast<char>(c);
        }
        std::fclose(f);
    }
    // valid_list accepts empty text, so an empty file has to be turned down separately.
    if (!buffer.empty() && valid_list(buffer, menu.count()) == 0)
        return 0;
    // Shown as read, but only its printable part.
    std::string shown;
    // Control bytes from the file are replaced by '?' so that they do not reach the screen.
    for (char ch : buffer)
        shown += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
    show_title("INVALID LIST READ:", shown.c_str());
    buffer.clear();
    return record_error("VEXA ERROR-> INVALID LIST READ FROM TEST LIST FILE");
}

// Writes the text as given, without checking it; null writes an empty file, which recall_list will
// refuse.
int save_list(const char* text)
{
    std::string path;
    std::FILE* f = open_system_file(TEST_LIST_FILE, nullptr, "", &path, "w");
    if (!f) {
        show_title("CAN'T OPEN TEST LIST FILE FOR WRITE");
        return record_error("VEXA ERROR-> CAN'T OPEN TEST LIST FILE FOR WRITE");
    }
    const bool written = std::fprintf(f, "%s", text ? text : "") >= 0;
    // fclose stands first so that the file is closed even after a failed write. Its result matters
    // too, because buffered text may reach the disk only then and a full disk shows up here.
    if (std::fclose(f) != 0 || !written) {
        show_title("CAN'T WRITE TEST LIST FILE");
        return record_error("VEXA ERROR-> CAN'T WRITE TEST LIST FILE");
    }
    return 0;
}

}  // namespace vrx
