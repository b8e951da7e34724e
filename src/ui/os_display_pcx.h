// Help pictures: ZSoft PCX images decoded here and shown on the text screen
// with half-block characters (two picture rows per text row) in the
// terminal's eight colours.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vrx {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct PcxImage {
    int width = 0;
    int height = 0;
    int display_mode = 0;  // the header's version byte, 0..5
    std::vector<Rgb> pixels;  // row by row
};

// Decodes a PCX file held in memory. -1 after recording the documented
// message for a file that is not a PCX picture or uses an unknown mode.
[[nodiscard]] int decode_pcx(const std::vector<std::uint8_t>& file, const char* name, PcxImage* out);

// The nearest of the eight terminal colours (PC order: 0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white).
int nearest_pc_colour(Rgb c);

// How a picture is drawn on a terminal with `color_pairs` colour pairs: two
// pixels a cell in half blocks where it takes Unicode and has the pairs,
// else one pixel a cell as a coloured blank.
constexpr int PICTURE_PAIRS = 36;
constexpr wchar_t UPPER_HALF = 0x2580;
constexpr wchar_t LOWER_HALF = 0x2584;
bool picture_half_blocks(int color_pairs, bool unicode);
// One cell with an upper and a lower pixel of these PC colours: its colour
// pair, that pair's foreground and background, and the glyph drawn in it.
struct PictureCell {
    int pair;
    int fg, bg;
    wchar_t glyph;
};
PictureCell picture_cell(int top, int bottom, bool half_blocks);

// Shows the picture read from `file` (closed here) full-screen until a key
// is pressed, then redraws the text screen. 0, or -1 after recording its
// message (the caller shows the system error).
[[nodiscard]] int display_pcx(const std::string& name, std::FILE* file);

}  // namespace vrx
