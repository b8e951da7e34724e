// Showing the recorded error: kept apart from syserr.cpp so that code which
// only records errors links without the operator interface.
#include "executive/syserr.h"
#include "ui/menu_box.h"

namespace vrx {

namespace detail {
const char* take_error_for_showing();
void mark_error_shown();
}  // namespace detail

int show_error(const char* title)
{
    const char* text = detail::take_error_for_showing();
    if (!text)
        return 8;
    show_title(title, nullptr);
    show_warning({text});
    clear_title();
    return 0;
}

int show_system_error()
{
    (void)show_error("VEXA SYSTEM ERROR");
    detail::mark_error_shown();
    return -1;
}

}  // namespace vrx
