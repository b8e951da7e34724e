/*
 * Strips, re-cases, scans and converts short texts, and reads lines from an open file. The parse
 * functions for numbers take a whole text or fail, while the leading ones read as far as the
 * number goes and ignore the rest. Text views are copied into a string before strtol or strtod
 * sees them, because those need a terminating null. The functions keep no state between calls, so
 * they may be called in any order.
 */
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vrx {

std::string trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool parse_long(std::string_view text, int base, long low, long high, long* out)
{
    if (text.empty() || text.size() > 64)
        return false;
    const std::string s(text);
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, base);
    // The end pointer must have moved and must rest on the null: "12x" stops at the x and fails.
    // Leading blanks pass, since strtol skips them, but "12 " fails.
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

void to_upper(std::string& text)
{
    for (char& c : text) {
        // A plain range test leaves bytes outside a to z alone whatever the locale, unlike
        // upper_case.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

const char* skip_words(const char* text, int n)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (*text && blank(*text))
        ++text;
    // Each pass drops one word and the blanks behind it, so "a b c" with n = 1 gives "b c". With
    // too few words the result points at the terminating null.
    for (int i = 0; i < n && *text; ++i) {
        while (*text && !blank(*text))
            ++text;
        while (*text && blank(*text))
            ++text;
    }
    return text;
}

std::optional<std::string> parse_revision(std::string_view text)
{
    text = text.substr(0, 99);
    const auto first = text.find('$');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = text.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // The cut keeps the first dollar sign but not the second, so "$Revision: 1.7 $" becomes
    // "$Revision: 1.7 ".
    const std::string cut(text.substr(first, second - first));
    int major = 0, minor = 0;
    // As "$Revision: %d.%d " reads it, without its overflow.
    constexpr std::string_view keyword = "$Revision:";
    if (cut.starts_with(keyword)) {
        const char* p = cut.c_str() + keyword.size();
        if (scan_int(&p, &major) && *p == '.') {
            ++p;
            (void)scan_int(&p, &minor);
        }
    }
    char out[32];
    std::snprintf(out, sizeof out, "%d.%d", major, minor);
    // A text without the keyword also ends as 0.0 and counts as nothing. The bare "$Revision$" is
    // let through as "0.0".
    if (std::strcmp(out, "0.0") == 0 && cut != "$Revision")
        return std::nullopt;
    return std::string(out);
}

bool scan_int(const char** text, int* out)
{
    const char* p = *text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-')
        ++digits;
    // Tested before strtol so that a lone sign leaves both outputs untouched.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    *out = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    *text = end;
    return true;
}

bool parse_double(std::string_view text, double* out)
{
    if (text.empty() || text.size() > 400)
        return false;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The finite test refuses "inf", "nan" and an overflow such as "1e999".
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

long leading_long(std::string_view text)
{
    const std::string s(text.substr(0, 400));
    errno = 0;
    return std::strtol(s.c_str(), nullptr, 10);  // strtol holds an overflow at LONG_MAX/MIN
}

double leading_double(std::string_view text)
{
    const std::string s(text.substr(0, 400));
    return std::strtod(s.c_str(), nullptr);
}

std::optional<double> leading_number(std::string_view text, std::size_t* used)
{
    const std::string s(text.substr(0, 400));
    // A reply's number is decimal: strtod alone would also take hexadecimal.
    std::size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos)
        return std::nullopt;
    const std::size_t sign = i;
    if (s[i] == '+' || s[i] == '-')
        ++i;
    std::string decimal = s;
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0)
        decimal.resize(i + 1);  // "0x1F" is the 0 it begins with
    char* end = nullptr;
    const double v = std::strtod(decimal.c_str(), &end);
    // The number must end beyond its first non-blank character, and *used then counts from the
    // start of the text: " 5V" uses 2.
    if (end == decimal.c_str() || !std::isfinite(v) || end - decimal.c_str() <= static_cast<std::ptrdiff_t>(sign))
        return std::nullopt;
    if (used)
        *used = static_cast<std::size_t>(end - decimal.c_str());
    return v;
}

int has_bad_chars(const char* text)
{
    if (!text)
        return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p == '"' || *p < 32 || *p == 127)
            return -1;
    return 0;
}

bool read_text_line(std::FILE* file, std::string* line, std::size_t max)
{
    line->clear();
    // Gathered in a small buffer and appended a piece at a time: a text
    // file is read a character at a time, and a string grown one character
    // at a time costs more than the reading.
    char piece[256];
    std::size_t held = 0, kept = 0;
    bool any = false;
    int c;
    while ((c = getc_unlocked(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Past max, characters are still read up to the newline but dropped, so the next call
        // starts on the next line.
        if (kept < max) {
            piece[held++] = static_cast<char>(c);
            ++kept;
            if (held == sizeof piece) {
                line->append(piece, held);
                held = 0;
            }
        }
    }
    line->append(piece, held);
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    // True for a blank line and for a last line without a newline; false only when nothing was
    // read.
    return any;
}

}  // namespace vrx
