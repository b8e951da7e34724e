// Drawing helpers shared by the operator-interface modules. Every helper does
// nothing while the screen is not up, so tools and tests can run the dialogue
// logic without a terminal.
#pragma once

#include <string>
#include <string_view>

#include "ui/menu_init.h"

namespace vrx::ui {

// Writes text at (row, col) of a window in an attribute, clipped to the
// window; the window's attribute is set back to char_attr afterwards.
void put(WINDOW* win, int row, int col, std::string_view text, Attr attr);
void put_char(WINDOW* win, int row, int col, char c, Attr attr);
void erase(WINDOW* win);
void refresh(WINDOW* win);
void clear_to_eol(WINDOW* win, int row, int col);
void move_cursor(WINDOW* win, int row, int col);
void set_scrolling(WINDOW* win, bool on);
void scroll_up(WINDOW* win);

// The text of a window row as drawn (for the e2e demo and checks).
std::string row_text(WINDOW* win, int row);

}  // namespace vrx::ui
