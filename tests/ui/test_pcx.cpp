// Help pictures: the PCX decoder on small pictures made here, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/error.h"
#include "ui/os_display_pcx.h"

namespace vrx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A header for a width x height picture.
Bytes header(int width, int height, int bpp, int planes, int bytes_per_line, int version = 5)
{
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = static_cast<std::uint8_t>(version);
    h[2] = 1;
    h[3] = static_cast<std::uint8_t>(bpp);
    h[8] = static_cast<std::uint8_t>(width - 1);
    h[10] = static_cast<std::uint8_t>(height - 1);
    h[65] = static_cast<std::uint8_t>(planes);
    h[66] = static_cast<std::uint8_t>(bytes_per_line);
    return h;
}

TEST(Pcx, EightBitPictureWithRunsAndPalette)
{
    // 4 x 2: a run of four index-1 pixels, then 2, 0xC1 (stored as a run of
    // one, since it looks like a count byte), 2, 2.
    Bytes f = header(4, 2, 8, 1, 4);
    for (std::uint8_t b : {0xC4, 0x01, 0x02, 0xC1, 0xC1, 0xC2, 0x02})
        f.push_back(b);
    f.push_back(0x0C);
    Bytes palette(768, 0);
    palette[3] = 255;                       // 1: red
    palette[6 + 2] = 255;                   // 2: blue
    palette[0xC1 * 3 + 1] = 255;            // 0xC1: green
    f.insert(f.end(), palette.begin(), palette.end());
    PcxImage img;
    ASSERT_EQ(decode_pcx(f, "t.pcx", &img), 0) << current_error_text();
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.height, 2);
    ASSERT_EQ(img.pixels.size(), 8u);
    const int expected[] = {4, 4, 4, 4, 1, 2, 1, 1};  // PC colours: red, blue, green
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(nearest_pc_colour(img.pixels[static_cast<std::size_t>(i)]), expected[i]) << i;
}

TEST(Pcx, SixteenColourPlanes)
{
    // 8 x 1 in four bit planes: pixel x has colour index x (planes 0..3
    // hold its bits), with the header's EGA palette.
    Bytes f = header(8, 1, 1, 4, 1, 2);
    const std::uint8_t ega[16][3] = {{0, 0, 0},     {0, 0, 170},   {0, 170, 0},    {0, 170, 170},
                                     {170, 0, 0},   {170, 0, 170}, {170, 85, 0},   {170, 170, 170},
                                     {85, 85, 85},  {85, 85, 255}, {85, 255, 85},  {85, 255, 255},
                                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            f[static_cast<std::size_t>(16 + i * 3 + c)] = ega[i][c];
    // Plane p, bit (7 - x) is bit p of x: 0b01010101 0b00110011 0b00001111 0.
    for (std::uint8_t b : {0x55, 0x33, 0x0F, 0x00})
        f.push_back(b);
    PcxImage img;
    ASSERT_EQ(decode_pcx(f, "ega.pcx", &img), 0) << current_error_text();
    ASSERT_EQ(img.pixels.size(), 8u);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(nearest_pc_colour(img.pixels[static_cast<std::size_t>(x)]), x) << x;
}

TEST(Pcx, BadFilesAreRefusedWithTheirMessage)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"short", Bytes(20, 10), "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
        {"not pcx", [] { Bytes f = header(2, 2, 8, 1, 2); f[0] = 'G'; return f; }(),
         "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
        {"mode 6", header(2, 2, 8, 1, 2, 6), "VEXA ERROR-> IMAGE FILE CREATED IN AN INVALIDMODE -> bad.pcx"},
        {"data cut short", [] { Bytes f = header(2, 2, 8, 1, 2); f.push_back(1); return f; }(),
         "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
        {"no palette", [] { Bytes f = header(2, 1, 8, 1, 2); f.push_back(1); f.push_back(1); return f; }(),
         "VEXA ERROR-> UNABLE TO EXTRACT PALETTE FROM .pcx FILE"},
        {"bytes per line too small", header(16, 1, 8, 1, 2),
         "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
        {"two bits per pixel", header(2, 1, 2, 1, 1), "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
        // 4000 lines of 65535 bytes promised by a header with one byte of data.
        {"more picture than data", [] {
             Bytes f = header(2, 1, 8, 1, 0xFF);
             f[66] = f[67] = 0xFF;
             f[10] = 0x9F;
             f[11] = 0x0F;
             f.push_back(1);
             return f;
         }(),
         "VEXA ERROR-> NOT A VALID .pcx FILE -> bad.pcx"},
    };
    for (const auto& c : cases) {
        PcxImage img;
        EXPECT_EQ(decode_pcx(c.file, "bad.pcx", &img), -1) << c.what;
        EXPECT_STREQ(current_error_text(), c.message) << c.what;
    }
}

TEST(Pcx, PictureCellsShowTheirColoursWithinTheTerminalsPairs)
{
    // xterm and the Linux console have 64 pairs: too few for every
    // foreground on every background, enough for every two colours.
    struct Case {
        int pairs;
        bool unicode, halves;
    } cases[] = {{64, true, true}, {256, true, true}, {256, false, false}, {40, true, false}};
    for (const auto& c : cases) {
        const bool halves = picture_half_blocks(c.pairs, c.unicode);
        EXPECT_EQ(halves, c.halves) << c.pairs;
        std::map<int, std::pair<int, int>> pairs;  // pair -> its colours
        for (int top = 0; top < 8; ++top)
            for (int bottom = 0; bottom < 8; ++bottom) {
                const PictureCell cell = picture_cell(top, bottom, halves);
                EXPECT_LT(cell.pair, c.pairs) << top << "/" << bottom;
                EXPECT_GT(cell.pair, 4) << "the frame's own pairs are 1 to 4";
                const auto [it, fresh] = pairs.emplace(cell.pair, std::pair{cell.fg, cell.bg});
                EXPECT_EQ(it->second, (std::pair{cell.fg, cell.bg})) << "a pair with two meanings";
                if (!halves) {
                    EXPECT_EQ(cell.bg, top);
                    continue;
                }
                // The upper half block is the foreground over the background.
                const int upper = cell.glyph == UPPER_HALF ? cell.fg : cell.bg;
                const int lower = cell.glyph == UPPER_HALF ? cell.bg : cell.fg;
                EXPECT_EQ(upper, top);
                EXPECT_EQ(lower, bottom);
            }
    }
}

}  // namespace
}  // namespace vrx
