// The adjustment bar: a horizontal bar in the work area with a marker the
// operator moves between two limits with the step keys F5-F8.
#pragma once

#include <array>
#include <string>

namespace vrx {

constexpr int ADJUST_MAX = 60;
extern const char* const ADJUST_DEFAULT_LABELS;

// Left, centre and right labels of 1 to 7 characters; any other set gives the
// default label line.
using AdjustLabels = std::array<const char*, 3>;

// 0, or -1 for a position outside 0..60.
[[nodiscard]] int show_adjust_bar(int position, const AdjustLabels* labels = nullptr);
void hide_adjust_bar();
// F7/F6 (+1/-1), with fast = 1 also F8/F5 (+10/-10).
void set_adjust_keys(int fast);
void clear_adjust_keys();
// Waits for a step key: +1, -1, +10, -10, or 0 for RETURN.
int read_adjust_key();
bool adjust_bar_shown();

// The label row as laid out from column 7 (plain function).
std::string adjust_label_row(const AdjustLabels* labels);
// The column the centre label starts at for its length (1..7).
int centre_label_column(int length);

}  // namespace vrx
