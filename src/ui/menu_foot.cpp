/*
 * Keeps the code and the two label lines of F1 to F8 and draws them in the footer window. Key n
 * uses index n - 1 in both key_table and labels, and setting or clearing a key changes the two
 * together. Drawing reads only this stored state, so footer_redraw can rebuild the footer at any
 * time.
 */
#include "ui/menu_foot.h"

#include <cstdio>

#include "core/run.h"
#include "platform/brk.h"
#include "ui/help.h"
#include "ui/menu_init.h"
#include "ui/ui_win.h"

namespace vrx {

namespace {

constexpr std::array<KeyRow, KEY_TABLE_ROWS> empty_table()
{
    std::array<KeyRow, KEY_TABLE_ROWS> t{};
    // Rows 0 to 7 get scan codes 59 to 66 and code 0, so no key is intercepted until it is set.
    for (int i = 0; i < 8; ++i)
        t[static_cast<std::size_t>(i)] = KeyRow{static_cast<std::uint8_t>(59 + i), 1, 0};
    t[8] = KeyRow{0xFF, 0, 0};
    return t;
}
static_assert(empty_table()[8].scan == 0xFF, "the key table ends with its 0xFF row");
static_assert(empty_table()[1].scan == 60, "F2 has scan code 60");

struct Label {
    std::string line1, line2;
};
std::array<Label, 8> labels;

void draw_key(int n)
{
    // Each key has ten columns: F3 starts at 20, and F8 at 70, where an 8-character label ends in
    // column 77, the last of the window.
    const int x = 10 * (n - 1);
    const Label& l = labels[static_cast<std::size_t>(n - 1)];
    char name[8];
    std::snprintf(name, sizeof name, " F%d ", n);
    ui::put(footer_win, 0, x, "          ", char_attr);
    ui::put(footer_win, 1, x, "        ", char_attr);
    ui::put(footer_win, 2, x, "        ", char_attr);
    // A key with code 0 is still drawn if it has a label; only one with neither stays blank.
    if (key_table[static_cast<std::size_t>(n - 1)].code == 0 && l.line1.empty() && l.line2.empty())
        return;
    ui::put(footer_win, 0, x + 2, name, high_attr);
    ui::put(footer_win, 1, x, l.line1, char_attr);
    ui::put(footer_win, 2, x, l.line2, char_attr);
}

}  // namespace

std::array<KeyRow, KEY_TABLE_ROWS> key_table = empty_table();

std::string footer_label_line(std::string_view line) { return std::string(line.substr(0, 8)); }

int footer_set_key(int n, const char* line1, const char* line2, int code)
{
    if (n < 1 || n > 8)
        return 12;
    {
        CriticalSection cs;
        // Only eight bits are kept, so the code must be 0 to 255; 256 would be stored as 0.
        key_table[static_cast<std::size_t>(n - 1)].code = static_cast<std::uint8_t>(code);
        labels[static_cast<std::size_t>(n - 1)] =
            Label{footer_label_line(line1 ? line1 : ""), footer_label_line(line2 ? line2 : "")};
    }
    draw_key(n);
    ui::refresh(footer_win);
    return 0;
}

void footer_clear_key(int n)
{
    if (n < 1 || n > 8)
        return;
    key_table[static_cast<std::size_t>(n - 1)].code = 0;
    labels[static_cast<std::size_t>(n - 1)] = Label{};
    const int x = 10 * (n - 1);
    for (int row = 0; row < 3; ++row)
        ui::put(footer_win, row, x, "        ", char_attr);
    ui::refresh(footer_win);
}

// restore_frame_attrs calls this too, so keys set by other callers are lost then and must be set
// again.
void footer_init()
{
    for (int n = 1; n <= 8; ++n)
        footer_clear_key(n);
    // The whole footer, so that no stale label survives a redraw.
    ui::erase(footer_win);
    (void)footer_set_key(2, " INTER- ", "  RUPT  ", FKEY_INTERRUPT);
    // F1 is left out only when tests are running and help is disabled; outside tests it is always
    // set.
    if (!(run().run_state == RUN_TESTS && !help_enabled()))
        (void)footer_set_key(1, "  HELP  ", "", FKEY_HELP);
}

void footer_redraw()
{
    ui::erase(footer_win);
    for (int n = 1; n <= 8; ++n)
        draw_key(n);
    ui::refresh(footer_win);
}

int footer_key_code(int n)
{
    if (n < 1 || n > 8)
        return 0;
    return key_table[static_cast<std::size_t>(n - 1)].code;
}

std::string footer_line(int n, int line)
{
    if (n < 1 || n > 8)
        return {};
    const Label& l = labels[static_cast<std::size_t>(n - 1)];
    // Any line other than 1 gives the second label line.
    return line == 1 ? l.line1 : l.line2;
}

}  // namespace vrx
