/*
 * Turns the TMODE environment variable into a bit set, bit 0 for 'a' up to bit 25 for 'z', and
 * answers letter queries from it. The variable is read again on each tmode_has or tmodeSet call; a
 * TmodeLetters value keeps the letters as they were when it was taken.
 */
#include "steps/tmode.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

namespace vrx {

namespace {

int letter_index(char c)
{
    const int l = std::tolower(static_cast<unsigned char>(c));
    return l >= 'a' && l <= 'z' ? l - 'a' : -1;
}

}  // namespace

bool TmodeLetters::has(char letter) const
{
    const int i = letter_index(letter);
    return i >= 0 && (bits & (1u << i)) != 0;
}

TmodeLetters tmode_letters()
{
    const char* mode = std::getenv("TMODE");
    // A TMODE that is set but empty gives no letters, not this default.
    if (!mode)
        mode = "ad";
    TmodeLetters t;
    // Characters that are not letters set no bit but still use up one of the TMODE_MAX places.
    for (int i = 0; i < TMODE_MAX && mode[i]; ++i) {
        if (const int b = letter_index(mode[i]); b >= 0)
            t.bits |= 1u << b;
    }
    return t;
}

bool tmode_has(char letter) { return tmode_letters().has(letter); }

int tmodeSet(char letter) { return tmode_has(letter) ? 1 : 0; }

int getTmodeEnv()
{
    const char* mode = std::getenv("TMODE");
    if (mode && std::strlen(mode) > static_cast<std::size_t>(TMODE_MAX))
        return record_error("getTmodeEnv(): TO MANY TMODE ENVIRONMENT VARIABLES");
    return 0;
}

}  // namespace vrx
