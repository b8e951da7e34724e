// Showing the recorded error in a warning box.
#pragma once

namespace vrx {

// Shows the current error under a title in a warning box; returns 8 when there
// was nothing to show (shown once already and nothing new recorded).
int show_error(const char* title);
// show_error("VEXA SYSTEM ERROR"), then marks the error shown; returns -1.
int show_system_error();

}  // namespace vrx
