#include "steps/tmode.h"

#include <cctype>
#include <cstdlib>

namespace vrx {

bool tmode_has(char letter)
{
    const char* mode = std::getenv("TMODE");
    if (!mode)
        mode = "ad";
    for (; *mode; ++mode) {
        if (std::tolower(static_cast<unsigned char>(*mode)) == letter)
            return true;
    }
    return false;
}

}  // namespace vrx
