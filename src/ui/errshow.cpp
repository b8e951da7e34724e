/*
 * Takes the recorded error's text and puts it in a warning box under a title; without a text it
 * draws nothing.
 */
#include "ui/errshow.h"

#include "platform/error.h"
#include "ui/menu_box.h"

namespace vrx {

int show_error(const char* title)
{
    const char* text = take_error_for_showing();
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
    mark_error_shown();
    return -1;
}

}  // namespace vrx
