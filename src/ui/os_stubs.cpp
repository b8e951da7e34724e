#include "ui/os_stubs.h"

#include <algorithm>

#include "platform/error.h"
#include "ui/menu_box.h"

namespace vrx {

bool is_stubbed_function(std::string_view name)
{
    return std::find(stubbed_functions.begin(), stubbed_functions.end(), name) !=
           stubbed_functions.end();
}

std::string stub_message(std::string_view name)
{
    return "Unexpected call to stubbed out function " + std::string(name) + "()";
}

int stub_call(std::string_view function_name)
{
    const std::string message = stub_message(function_name);
    show_line_wait(message.c_str());
    // Kept as the current error too: the caller's -1 then carries it.
    return record_error("%s", message.c_str());
}

}  // namespace vrx
