// The numeric settings read from the environment: VRXCLOCK's date and time,
// the colour attributes (VEXABORDCOLOR and the others) and VEXALEEP. Any
// text gives a clock start whose local date and time are the ones written,
// or a refusal; an attribute of 0-255 read as "%d" does, or the default; a
// count of seconds from the leading digits, held to the range of an int.
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/settings.h"
#include "platform/clock.h"
#include "ui/menu_init.h"

namespace {

void check_clock(const char* text)
{
    std::time_t t = 0;
    if (!vrx::parse_clock_setting(text, &t))
        return;
    // Taken: the text names that very local date and time, in range.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        std::abort();
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        std::abort();
    if (tm.tm_year + 1900 != y || tm.tm_mon + 1 != mo || tm.tm_mday != d || tm.tm_hour != h ||
        tm.tm_min != mi || tm.tm_sec != s || y < 1980 || y > 2099)
        std::abort();
    // And the same text written out again reads back the same.
    char again[32];
    std::snprintf(again, sizeof again, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    std::time_t t2 = 0;
    if (!vrx::parse_clock_setting(again, &t2) || t2 != t)
        std::abort();
}

// "%d" as the station reads it: blanks, a sign, digits; held at the int's limits.
bool leading_int(const char* p, long long* out)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), 1LL << 40);
    *out = negative ? -v : v;
    return true;
}

void check_attribute(const char* text)
{
    for (int fallback : {vrx::DEFAULT_BORDER, vrx::DEFAULT_WARN}) {
        const int got = vrx::parse_pc_attr(text, fallback);
        long long v = 0;
        const int want = leading_int(text, &v) && v >= 0 && v < 256 ? static_cast<int>(v) : fallback;
        if (got != want)
            std::abort();
        const vrx::PcAttr a = vrx::split_pc_attr(got);
        (void)a;
    }
}

void check_seconds(const char* text)
{
    long long v = 0;
    for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), INT_MAX);
    if (vrx::leading_seconds(text) != v)
        std::abort();
    vrx::ctl().leep_text = text;
    const int pause = vrx::trace_pause_seconds();
    const bool digits = std::isdigit(static_cast<unsigned char>(text[0]));
    if (pause != (digits ? v : 1))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An environment value: the text up to its first NUL.
    const std::string value(reinterpret_cast<const char*>(data), size);
    const char* text = value.c_str();
    check_clock(text);
    check_attribute(text);
    check_seconds(text);
    return 0;
}
