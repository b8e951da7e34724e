/*
 * Shows a position from 0 to 60 as a marker on a bar in the work window, and turns operator keys
 * into steps for moving it. The first show_adjust_bar call draws the whole bar; later calls move
 * only the marker, using shown and last_marker_col, until hide_adjust_bar resets both.
 * set_adjust_keys gives function keys the letters that read_adjust_key understands. The step is
 * only returned, so the caller applies it and shows the new position.
 */
#include "ui/menu_badj.h"

#include <cstring>

#include "platform/error.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/ui_win.h"

namespace vrx {

const char* const ADJUST_DEFAULT_LABELS =
    "-100                          0                          +100";

namespace {

constexpr int BAR_LEFT = 7;
constexpr int BAR_RIGHT = 67;
constexpr int BAR_CENTRE = 37;
// Start columns for labels of 1 to 7 characters, centred on column 37: three characters cover 36
// to 38. Even lengths put the extra character on the left.
constexpr int CENTRE_COLUMNS[7] = {37, 36, 36, 35, 35, 34, 34};

bool shown = false;
int last_marker_col = -1;

// One missing, empty or overlong label rejects the set, and the default row is used instead.
bool labels_usable(const AdjustLabels* labels)
{
    if (!labels)
        return false;
    for (const char* l : *labels) {
        const std::size_t n = l ? std::strlen(l) : 0;
        if (n < 1 || n > 7)
            return false;
    }
    return true;
}

}  // namespace

int centre_label_column(int length)
{
    return length >= 1 && length <= 7 ? CENTRE_COLUMNS[length - 1] : BAR_CENTRE;
}

std::string adjust_label_row(const AdjustLabels* labels)
{
    if (!labels_usable(labels))
        return ADJUST_DEFAULT_LABELS;
    const std::string left = (*labels)[0], centre = (*labels)[1], right = (*labels)[2];
    std::string row(static_cast<std::size_t>(BAR_RIGHT - BAR_LEFT + 1), ' ');
    row.replace(0, left.size(), left);
    const int c = centre_label_column(static_cast<int>(centre.size())) - BAR_LEFT;
    row.replace(static_cast<std::size_t>(c), centre.size(), centre);
    // Aligns the last character with the end of the bar: a 4-character label starts at index 57 of
    // the 61-character row.
    const int r = (BAR_RIGHT + 1 - static_cast<int>(right.size())) - BAR_LEFT;
    row.replace(static_cast<std::size_t>(r), right.size(), right);
    return row;
}

int show_adjust_bar(int p, const AdjustLabels* labels)
{
    // Checked before any drawing, so a bad position leaves the bar and its marker as they were.
    if (p > ADJUST_MAX || p < 0) {
        show_title("BAD BODY_ADJUST POSITION");
        return record_error("VEXA ERROR-> BODY ADJUST INDEX OUT OF RANGE [0,60]");
    }
    // Labels are used only here; changing them on a visible bar needs hide_adjust_bar first.
    if (!shown) {
        ui::erase(work_win);
        const std::string bar_edge(static_cast<std::size_t>(BAR_RIGHT - BAR_LEFT + 1), '|');
        const std::string bar_line(static_cast<std::size_t>(BAR_RIGHT - BAR_LEFT + 1), '-');
        ui::put(work_win, 3, BAR_LEFT, bar_edge, char_attr);
        ui::put(work_win, 4, BAR_LEFT, bar_line, char_attr);
        ui::put(work_win, 5, BAR_LEFT, bar_edge, char_attr);
        ui::put_char(work_win, 3, BAR_CENTRE, '*', high_attr);
        ui::put_char(work_win, 5, BAR_CENTRE, '*', high_attr);
        ui::put(work_win, 6, BAR_LEFT, adjust_label_row(labels), char_attr);
        shown = true;
        last_marker_col = -1;
    }
    // The old marker is erased before the new one is drawn, so showing the same position again
    // still leaves a marker.
    if (last_marker_col >= 0)
        ui::put_char(work_win, 4, last_marker_col, '-', char_attr);
    ui::put_char(work_win, 4, p + BAR_LEFT, '*', high_attr);
    last_marker_col = p + BAR_LEFT;
    ui::refresh(work_win);
    return 0;
}

void hide_adjust_bar()
{
    shown = false;
    last_marker_col = -1;
    clear_work();
}

bool adjust_bar_shown() { return shown; }

void set_adjust_keys(int fast)
{
    (void)footer_set_key(7, "  INC", "", 'k');
    (void)footer_set_key(6, "  DEC", "", 'j');
    // With any other value keys 8 and 5 are left as they are, not cleared.
    if (fast == 1) {
        (void)footer_set_key(8, "  FAST", "  INC", 'K');
        (void)footer_set_key(5, "  FAST", "  DEC", 'J');
    }
}

void clear_adjust_keys()
{
    footer_clear_key(8);
    footer_clear_key(5);
    footer_clear_key(7);
    footer_clear_key(6);
}

// Returns 1 or -1, 10 or -10 for the fast keys, and 0 for RETURN or when no operator can answer;
// the caller cannot tell those last two apart. Other keys beep and the wait goes on. Typed letters
// work as well as function keys, and K and J count even when the fast keys were not set.
int read_adjust_key()
{
    keyboard_raw();
    int step = 0;
    for (;;) {
        if (no_operator())
            break;
        const int k = read_key();
        if (k == key::RETURN) {
            step = 0;
            break;
        }
        if (k == 'k') { step = 1; break; }
        if (k == 'j') { step = -1; break; }
        if (k == 'K') { step = 10; break; }
        if (k == 'J') { step = -10; break; }
        beep();
    }
    keyboard_cooked();
    return step;
}

}  // namespace vrx
