/*
 * Builds the error text with null parts taken as empty, shortens it to ERROR_TEXT_MAX, and records
 * it through "%s" so a percent sign stays literal.
 */
#include "steps/testerr.h"

#include <string>

#include "platform/error.h"

namespace vrx {

int testError(const char* name, const char* message)
{
    std::string text = std::string("TESTERROR-> ") + (name ? name : "") + ": " + (message ? message : "");
    if (text.size() > ERROR_TEXT_MAX)
        text = text.substr(0, ERROR_TEXT_MAX - 2) + "..";
    (void)record_error("%s", text.c_str());
    return 0;
}

}  // namespace vrx
