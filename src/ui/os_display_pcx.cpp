#include "ui/os_display_pcx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "platform/brk.h"
#include "platform/error.h"
#include "ui/curses.h"
#include "ui/keyboard.h"
#include "ui/menu_init.h"

namespace vrx {

namespace {

constexpr std::size_t HEADER = 128;
constexpr std::size_t FILE_MAX = 8u << 20;  // a help picture is small; this bounds a bad one
constexpr int PIXELS_MAX = 4096;
constexpr short PAIR_BASE = 16;  // above the frame's four

constexpr Rgb PC_RGB[8] = {{0, 0, 0},     {0, 0, 170},   {0, 170, 0},   {0, 170, 170},
                           {170, 0, 0},   {170, 0, 170}, {170, 85, 0},  {170, 170, 170}};
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int word(const std::vector<std::uint8_t>& f, std::size_t at) { return f[at] | (f[at + 1] << 8); }

int invalid(const char* name)
{
    return record_error("VEXA ERROR-> NOT A VALID .pcx FILE -> %s", name ? name : "");
}

}  // namespace

int nearest_pc_colour(Rgb c)
{
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 8; ++i) {
        const long dr = c.r - PC_RGB[i].r, dg = c.g - PC_RGB[i].g, db = c.b - PC_RGB[i].b;
        const long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

int decode_pcx(const std::vector<std::uint8_t>& f, const char* name, PcxImage* out)
{
    if (f.size() < HEADER || f[0] != 10 || f[2] != 1)
        return invalid(name);
    const int mode = f[1];
    if (mode > 5)
        return record_error("VEXA ERROR-> IMAGE FILE CREATED IN AN INVALIDMODE -> %s", name ? name : "");
    const int bpp = f[3];
    const int width = word(f, 8) - word(f, 4) + 1;
    const int height = word(f, 10) - word(f, 6) + 1;
    const int planes = f[65];
    const int bytes_per_line = word(f, 66);
    const bool supported = (bpp == 1 && (planes == 1 || planes == 4)) || (bpp == 8 && (planes == 1 || planes == 3));
    if (width <= 0 || height <= 0 || width > PIXELS_MAX || height > PIXELS_MAX || !supported ||
        bytes_per_line * 8 < width * bpp || bytes_per_line <= 0)
        return invalid(name);

    // Run-length decoding of every scan line of every plane.
    const std::size_t line_bytes = static_cast<std::size_t>(bytes_per_line) * static_cast<std::size_t>(planes);
    // Two bytes of data give at most 63 bytes of picture: a header that
    // promises more than the file holds is refused before the room is made.
    if (line_bytes * static_cast<std::size_t>(height) > (f.size() - HEADER) * 32)
        return invalid(name);
    std::vector<std::uint8_t> raw(line_bytes * static_cast<std::size_t>(height));
    std::size_t in = HEADER, o = 0;
    while (o < raw.size()) {
        if (in >= f.size())
            return invalid(name);
        std::uint8_t b = f[in++];
        std::size_t count = 1;
        if ((b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            if (in >= f.size())
                return invalid(name);
            b = f[in++];
        }
        for (; count > 0 && o < raw.size(); --count)
            raw[o++] = b;
    }

    std::vector<Rgb> palette(256);
    if (bpp == 8 && planes == 1) {
        // The 256-colour palette: 0x0C and 768 bytes at the end of the file.
        if (f.size() < HEADER + 769 || f[f.size() - 769] != 0x0C)
            return record_error("VEXA ERROR-> UNABLE TO EXTRACT PALETTE FROM .pcx FILE");
        for (int i = 0; i < 256; ++i) {
            const std::size_t at = f.size() - 768 + static_cast<std::size_t>(i) * 3;
            palette[static_cast<std::size_t>(i)] = Rgb{f[at], f[at + 1], f[at + 2]};
        }
    } else {
        for (int i = 0; i < 16; ++i)
            palette[static_cast<std::size_t>(i)] = Rgb{f[16 + i * 3], f[17 + i * 3], f[18 + i * 3]};
        if (planes == 1) {
            palette[0] = Rgb{0, 0, 0};
            palette[1] = Rgb{255, 255, 255};
        }
    }

    PcxImage img;
    img.width = width;
    img.height = height;
    img.display_mode = mode;
    img.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = raw.data() + static_cast<std::size_t>(y) * line_bytes;
        for (int x = 0; x < width; ++x) {
            Rgb px;
            if (bpp == 8 && planes == 3) {
                px = Rgb{line[x], line[bytes_per_line + x], line[2 * bytes_per_line + x]};
            } else if (bpp == 8) {
                px = palette[line[x]];
            } else {
                int index = 0;
                for (int p = 0; p < planes; ++p) {
                    const std::uint8_t byte = line[p * bytes_per_line + x / 8];
                    index |= ((byte >> (7 - x % 8)) & 1) << p;
                }
                px = palette[static_cast<std::size_t>(index)];
            }
            img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = px;
        }
    }
    if (out)
        *out = std::move(img);
    return 0;
}

bool picture_half_blocks(int color_pairs, bool unicode)
{
    return unicode && color_pairs >= PAIR_BASE + PICTURE_PAIRS;
}

PictureCell picture_cell(int top, int bottom, bool half_blocks)
{
    if (!half_blocks || top == bottom)
        return PictureCell{PAIR_BASE + top, top, top, half_blocks ? UPPER_HALF : L' '};
    // Either half block serves, so one pair covers both orders of two
    // colours: 8 + 28 pairs, which even a 64-pair terminal has.
    const int a = std::min(top, bottom), b = std::max(top, bottom);
    const int pair = PAIR_BASE + 8 + 7 * a - a * (a - 1) / 2 + (b - a - 1);
    return PictureCell{pair, a, b, top == a ? UPPER_HALF : LOWER_HALF};
}

int display_pcx(const std::string& name, std::FILE* f)
{
    if (!f)
        return invalid(name.c_str());
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < FILE_MAX)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    PcxImage img;
    if (decode_pcx(bytes, name.c_str(), &img) != 0)
        return -1;
    if (!screen_is_up())
        return 0;
    if (!has_colors())
        return record_error("VEXA ERROR-> UNABLE TO PLACE DISPLAY IN GRAPHICS MODE");
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    const char* codeset = nl_langinfo(CODESET);
    // With Unicode each cell shows two pixels, the upper half block in the
    // foreground; otherwise one pixel as a coloured blank. A cell is about
    // twice as tall as wide, so half cells are square.
    const bool halves = picture_half_blocks(COLOR_PAIRS, codeset && std::strcmp(codeset, "UTF-8") == 0);
    if (COLOR_PAIRS < PAIR_BASE + 8)
        return record_error("VEXA ERROR-> UNABLE TO CHANGE CURRENT COLOR PALETTE");
    const int per_cell = halves ? 2 : 1;
    const double s = std::max({static_cast<double>(img.width) / cols,
                               static_cast<double>(img.height) / (2.0 * rows), 1e-6});
    const double step_x = s, step_y = halves ? s : 2 * s;
    auto colour_at = [&](int px, int py) {
        const int x = std::min(img.width - 1, static_cast<int>(px * step_x));
        const int y = std::min(img.height - 1, static_cast<int>(py * step_y));
        return nearest_pc_colour(img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                                            static_cast<std::size_t>(x)]);
    };
    WINDOW* pic = newwin(rows, cols, 0, 0);
    if (!pic)
        return record_error("VEXA ERROR-> UNABLE TO PLACE DISPLAY IN GRAPHICS MODE");
    // Each pair once: the two orders of two colours share theirs, and one
    // pixel a cell needs one colour each.
    std::vector<int> pairs;
    for (int top = 0; top < 8; ++top)
        for (int bottom = top; bottom < (halves ? 8 : top + 1); ++bottom) {
            const PictureCell cell = picture_cell(top, bottom, halves);
            if (init_pair(static_cast<short>(cell.pair), PC_TO_CURSES[cell.fg], PC_TO_CURSES[cell.bg]) == OK)
                pairs.push_back(cell.pair);
        }
    const int used_cols = std::min(cols, static_cast<int>(img.width / step_x + 0.999));
    const int used_rows = std::min(rows, static_cast<int>(img.height / (step_y * per_cell) + 0.999));
    for (int r = 0; r < used_rows; ++r) {
        for (int c = 0; c < used_cols; ++c) {
            const int top = colour_at(c, r * per_cell);
            const int bottom = halves ? colour_at(c, r * 2 + 1) : top;
            const PictureCell cell = picture_cell(top, bottom, halves);
            wattrset(pic, static_cast<attr_t>(COLOR_PAIR(cell.pair)));
            // The last cell of the window cannot advance the cursor; it is drawn.
            const wchar_t glyph[] = {cell.glyph, 0};
            if (halves)
                (void)mvwaddwstr(pic, r, c, glyph);
            else
                (void)mvwaddch(pic, r, c, ' ');
        }
    }
    wrefresh(pic);
    auto back_to_text = [pic, &pairs] {
        delwin(pic);
        // The picture's pairs go back: curses keeps a record of every pair
        // set, and with some sets of pairs it loses one of those records
        // when the screen ends.
        for (int pair : pairs)
            (void)free_pair(pair);
        // The frame's windows still hold their text.
        screen_redraw();
    };
    try {
        (void)read_key();
    } catch (const BreakSignal&) {
        back_to_text();
        throw;
    }
    back_to_text();
    return 0;
}

}  // namespace vrx
