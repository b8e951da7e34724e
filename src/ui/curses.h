// The one place curses is included. Without NCURSES_NOMACROS <curses.h>
// defines clear(), erase(), refresh() and timeout() as macros that break any
// C++ code using those names; the wide-character interface needs
// _XOPEN_SOURCE_EXTENDED for the double-line frame characters.
#pragma once

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS 1

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
