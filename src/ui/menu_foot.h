// The footer's eight function-key labels and the key table that tells the
// keyboard which function keys break (1 interrupt, 2 help), which deliver a
// character and which pass through (0).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrx {

struct KeyRow {
    std::uint8_t scan;  // 59..66 for F1..F8, 0xFF ends the table
    std::uint8_t one;
    std::uint8_t code;  // 0: not intercepted, 1 interrupt, 2 help, else a character
};
constexpr int KEY_TABLE_ROWS = 9;
extern std::array<KeyRow, KEY_TABLE_ROWS> key_table;

constexpr int FKEY_INTERRUPT = 1;
constexpr int FKEY_HELP = 2;

// n 1..8, else returns 12 and does nothing; 0 otherwise.
int footer_set_key(int n, const char* line1, const char* line2, int code);
void footer_clear_key(int n);
// Clears all keys, sets F2 to the interrupt key and F1 to the help key
// (unless a test has disabled help).
void footer_init();
// Redraws the labels from their stored texts (after the screen was repainted).
void footer_redraw();

// The key code of F<n> (0 for keys outside 1..8).
int footer_key_code(int n);
// The label lines as stored: cut to 8 characters.
std::string footer_label_line(std::string_view line);
// The stored label lines of F<n> (for tests and redraws).
std::string footer_line(int n, int line);


}  // namespace vrx
