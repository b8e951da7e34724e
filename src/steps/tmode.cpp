#include "steps/tmode.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

namespace vrx {

bool tmode_has(char letter)
{
    const char* mode = std::getenv("TMODE");
    if (!mode)
        mode = "ad";
    const char want = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (int i = 0; i < TMODE_MAX && mode[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(mode[i])) == want)
            return true;
    }
    return false;
}

int tmodeSet(char letter) { return tmode_has(letter) ? 1 : 0; }

int getTmodeEnv()
{
    const char* mode = std::getenv("TMODE");
    if (mode && std::strlen(mode) > static_cast<std::size_t>(TMODE_MAX))
        return record_error("getTmodeEnv(): TO MANY TMODE ENVIRONMENT VARIABLES");
    return 0;
}

}  // namespace vrx
