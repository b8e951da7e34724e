/*
 * Writes eight status fields into two header windows, fields 0 to 3 on the left and 4 to 7 on the
 * right, at row field % 4, without storing their values.
 */
#include "ui/menu_head.h"

#include "ui/curses.h"
#include "ui/menu_init.h"
#include "ui/ui_win.h"

namespace vrx {

namespace {

constexpr const char* LABELS[8] = {
    "USER NAME: ", "DUT NAME : ", "SEQUENCE : ", "LOOPING  : ",
    "STATION  : ", "SERIAL # : ", "TEST LIST: ", "TEST NAME: ",
};

WINDOW* field_window(int field) { return field < 4 ? header_left_win : header_right_win; }

}  // namespace

const char* header_label(int field) { return field >= 0 && field < 8 ? LABELS[field] : ""; }

std::string header_value(std::string_view text)
{
    // 24 characters stay whole and 25 become 20 plus " ...", so a value takes at most 24 columns;
    // with its 11-character label that is 35 of the window's 36.
    if (text.size() >= 25)
        return std::string(text.substr(0, 20)) + " ...";
    return std::string(text);
}

void header_set(int field, const char* text)
{
    if (field < 0 || field > 7)
        return;
    WINDOW* win = field_window(field);
    const int row = field % 4;
    ui::put(win, row, 0, std::string(LABELS[field]) + header_value(text ? text : ""), char_attr);
    if (!win || !screen_is_up())
        return;
    // Removes the rest of a longer earlier value.
    wclrtoeol(win);
    screen_show(win);
}

void header_clear(int field)
{
    if (field < 0 || field > 7)
        return;
    WINDOW* win = field_window(field);
    ui::clear_to_eol(win, field % 4, 0);
    ui::refresh(win);
}

}  // namespace vrx
