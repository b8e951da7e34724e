/*
 * Thin layer over curses windows in which each helper returns before touching curses when the
 * window is null or the screen is not up. The drawing helpers change only the window's contents;
 * refresh is the separate step that hands the window to screen_show. Text goes through put, while
 * row_text reads it back.
 */
#include "ui/ui_win.h"

#include <string>

#include "ui/curses.h"

namespace vrx::ui {

void put(WINDOW* win, int row, int col, std::string_view text, Attr attr)
{
    if (!win || !screen_is_up())
        return;
    const int width = getmaxx(win);
    if (row < 0 || row >= getmaxy(win) || col < 0 || col >= width)
        return;
    // The start must lie inside the window, so this is at least 1: width 80 and col 75 leave room
    // for 5 characters.
    const auto room = static_cast<std::size_t>(width - col);
    if (text.size() > room)
        text = text.substr(0, room);
    wattrset(win, attr);
    const std::string s(text);
    // At the last cell of a window curses cannot advance the cursor and
    // reports it; the text is drawn all the same.
    (void)mvwaddnstr(win, row, col, s.c_str(), static_cast<int>(s.size()));
    wattrset(win, char_attr);
}

void put_char(WINDOW* win, int row, int col, char c, Attr attr)
{
    put(win, row, col, std::string_view(&c, 1), attr);
}

void erase(WINDOW* win)
{
    if (!win || !screen_is_up())
        return;
    werase(win);
}

void refresh(WINDOW* win)
{
    if (!win || !screen_is_up())
        return;
    screen_show(win);
}

void clear_to_eol(WINDOW* win, int row, int col)
{
    if (!win || !screen_is_up())
        return;
    wmove(win, row, col);
    wclrtoeol(win);
}

void move_cursor(WINDOW* win, int row, int col)
{
    if (!win || !screen_is_up())
        return;
    wmove(win, row, col);
}

void set_scrolling(WINDOW* win, bool on)
{
    if (!win || !screen_is_up())
        return;
    scrollok(win, on ? TRUE : FALSE);
}

void scroll_up(WINDOW* win)
{
    if (!win || !screen_is_up())
        return;
    // Curses scrolls only a window that set_scrolling has turned on.
    scroll(win);
}

std::string row_text(WINDOW* win, int row)
{
    std::string out;
    if (!win || !screen_is_up() || row < 0 || row >= getmaxy(win))
        return out;
    const int width = getmaxx(win);
    // Reading a cell with mvwinch also moves the window's cursor; the mask drops attributes and
    // colour.
    for (int x = 0; x < width; ++x)
        out += static_cast<char>(mvwinch(win, row, x) & A_CHARTEXT);
    return out;
}

}  // namespace vrx::ui
