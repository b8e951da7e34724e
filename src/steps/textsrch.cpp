/*
 * Searches C strings without copying them: prefixEqual is the case-blind comparison that the
 * instrument lookup and containsText build on, while findWord and strNum scan on their own.
 * Returned pointers point into the caller's list or an instrument record, so they last no longer
 * than that storage.
 */
#include "steps/textsrch.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "instruments/inst_config.h"
#include "platform/error.h"

namespace vrx {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

const char* findInstrumentId(const char* prefix, int n)
{
    if (!prefix || n < 0)
        return nullptr;
    for (const InstRecord& r : inst_list()) {
        if (r.name && prefixEqual(r.name->c_str(), prefix, n) && r.driver_id)
            return r.driver_id->c_str();
    }
    return nullptr;
}

// A shared end of text within n characters counts as equal, and a shorter text differs at its
// terminator, so neither is read past its end. With n of 0 any two non-null texts are equal.
int prefixEqual(const char* a, const char* b, int n)
{
    if (!a || !b)
        return 0;
    for (int i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return 0;
        if (a[i] == '\0')
            return 1;
    }
    return 1;
}

int containsText(const char* text, const char* part)
{
    if (!text || !part)
        return 0;
    const std::size_t n = std::strlen(part);
    const std::size_t len = std::strlen(text);
    // Written as a sum because len - n would wrap around when part is longer than text. An empty
    // part is found at once, even in an empty text.
    for (std::size_t i = 0; i + n <= len; ++i) {
        if (prefixEqual(text + i, part, static_cast<int>(n)))
            return 1;
    }
    return 0;
}

// Case counts here, and the result is not terminated at the separator: "B" in "A,B,C" returns
// "B,C".
const char* findWord(const char* list, const char* word, char separator)
{
    if (!list || !word)
        return nullptr;
    const std::string_view w(word);
    const char* item = list;
    for (;;) {
        const char* end = std::strchr(item, separator);
        const std::size_t len = end ? static_cast<std::size_t>(end - item) : std::strlen(item);
        if (std::string_view(item, len) == w)
            return item;
        if (!end)
            return nullptr;
        item = end + 1;
    }
}

int strNum(const char* text, int start, double* value)
{
    const std::size_t len = text ? std::strlen(text) : 0;
    if (start > static_cast<int>(len))
        return record_error("strNum(): CANNOT SEARCH PAST END OF STRING");
    // A start of 0 or less is taken as 1.
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    std::size_t digit = from;
    while (digit < len && !std::isdigit(static_cast<unsigned char>(text[digit])))
        ++digit;
    if (digit == len)
        return record_error("strNum(): NUMERIC NOT FOUND IN STRING");
    std::size_t at = digit;
    // Signs and points before the digit are taken in, but none before the start position: "3.5"
    // from position 2 gives 0.5. *value is written only on success.
    while (at > from && (text[at - 1] == '-' || text[at - 1] == '.'))
        --at;
    // A run like "--5" reads from the first place a number starts.
    for (; at <= digit; ++at) {
        char* end = nullptr;
        const double v = std::strtod(text + at, &end);
        if (end != text + at) {
            *value = v;
            return 0;
        }
    }
    return record_error("strNum(): NUMERIC NOT FOUND IN STRING");
}

}  // namespace vrx
