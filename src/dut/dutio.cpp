#include "dut/dutio.h"

#include <cstdlib>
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
        *code = static_cast<int>(std::strtol(reply, nullptr, 10));
    }
}

}  // namespace vrx
