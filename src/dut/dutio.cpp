#include "dut/dutio.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vrx {

void event_text_hook(const char* reply, int* code, const char** message)
{
    *code = 0;
    const char* quote = std::strchr(reply, '"');
    if (!quote) {
        *message = reply;
        return;
    }
    *message = quote;
    if (std::strchr(reply, ',') != nullptr) {
        // The code is the decimal number before the first comma of the reply.
        *code = static_cast<int>(std::clamp<long>(leading_long(reply), INT_MIN, INT_MAX));
    }
}

}  // namespace vrx
