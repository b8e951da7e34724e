// Runs one screen of the operator interface in a real terminal, for the
// terminal tests: `vrx_uidemo <screen> [result-file]`. What the operator
// chose is written to the result file (default uidemo.out), one line per
// result, so the test can check it after the program ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "executive/os_env.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "ui/curses.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_badj.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_init.h"
#include "ui/menu_select.h"

namespace {

// main opens this before anything calls result, which writes through it without a check of its
// own.
std::FILE* out = nullptr;

// fmt must hold exactly one %s, because the value is passed on as a C string. Numbers therefore go
// through std::to_string first.
void result(const char* fmt, const std::string& value)
{
    std::fprintf(out, fmt, value.c_str());
    std::fputc('\n', out);
    // Flushed line by line, so that lines already reported are in the file even if the program is
    // ended before main reaches fclose.
    std::fflush(out);
}

// The labels count from 1: numbered(12) gives ITEM 1 to ITEM 12, and an n below 1 gives an empty
// list.
vrx::Items numbered(int n)
{
    vrx::Items items;
    for (int i = 1; i <= n; ++i)
        items.push_back("ITEM " + std::to_string(i));
    return items;
}

// The return value becomes the exit code: 0 for a screen that was shown, 1 when help can't be
// loaded, 2 for an unknown name. A BreakSignal passes through to main, which reports it and exits
// with 4.
int run(const std::string& screen)
{
    using namespace vrx;
    if (screen == "frame") {
        header_set(HDR_USER, "JOHN Q");
        header_set(HDR_DUT, "VRX24-A-VERY-LONG-DUT-NAME-30C");
        header_set(HDR_STATION, "PC");
        header_set(HDR_SERIAL, "B010101");
        show_title("FRAME CHECK");
        const int k = show_and_wait({"THE FRAME IS UP"}, -1);
        result("key %s", std::to_string(k));
    } else if (screen == "message") {
        show_title("MESSAGE", "SECOND TITLE LINE");
        show_lines_wait({"FIRST LINE OF THE MESSAGE", "SECOND LINE"});
        result("%s", "returned");
    } else if (screen == "warning") {
        show_warning({"CONNECT THE CABLE", "TO CHANNEL 1"});
        result("%s", "returned");
    } else if (screen == "popup") {
        popup_warning("POP-UP WARNING LINE", nullptr);
        result("%s", "returned");
    } else if (screen == "string") {
        const char* answer = enter_string({"Enter your FIRST and LAST name."});
        result("answer [%s]", answer);
    } else if (screen == "number") {
        // Starts at 0 because the status of the entry is ignored: an entry that stores nothing is
        // reported as "number 0".
        float v = 0;
        (void)enter_number_msg("ENTER A NUMBER", &v);
        char text[64];
        // %g keeps six significant digits, so 1234567 would be written as 1.23457e+06.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        result("number %s", text);
    } else if (screen == "menu" || screen == "menu40") {
        show_title("SELECT AN ITEM");
        const int i = select_one(numbered(screen == "menu" ? 12 : 40), 0, 0);
        result("index %s", std::to_string(i));
    } else if (screen == "list") {
        show_title("SPECIFY TEST(S) TO BE RUN");
        const char* list = select_list(numbered(10));
        // A null list has to be replaced here, since result takes a std::string and that can't be
        // built from a null pointer.
        result("list %s", list ? list : "(cancelled)");
    } else if (screen == "adjbar") {
        int pos = 30;
        show_title("ADJUST");
        set_adjust_keys(1);
        (void)show_adjust_bar(pos);
        for (;;) {
            const int step = read_adjust_key();
            // A step of 0 ends the adjustment without a "pos" line; the "final" line below still
            // gives the position.
            if (step == 0)
                break;
            // Holds pos within 0 to ADJUST_MAX: from 30, a step of -40 gives -10 and is reported
            // as 0.
            pos = std::max(0, std::min(ADJUST_MAX, pos + step));
            (void)show_adjust_bar(pos);
            result("pos %s", std::to_string(pos));
        }
        clear_adjust_keys();
        hide_adjust_bar();
        result("final %s", std::to_string(pos));
    } else if (screen == "help") {
        // The index has to be loaded first, because a topic is looked up in the loaded list. If
        // loading fails, the || skips the topic.
        if (help_load_index("system") != 0 || help_set_topic(HELP_INTRO) != 0) {
            (void)show_system_error();
            result("help error %s", current_error_text());
            return 1;
        }
        // The status is ignored on purpose of order: HELP_INTRO is already set, and a topic that
        // isn't in the list leaves it current.
        if (const char* topic = std::getenv("UIDEMO_TOPIC"))
            (void)help_set_topic(topic);
        help_run();
        result("left help at %s", help_current_topic());
    } else if (screen == "scroll") {
        Lines lines;
        for (int i = 1; i <= 15; ++i)
            lines.push_back("SCROLLED LINE " + std::to_string(i));
        try {
            scroll_lines_paged(lines);
        } catch (const BreakSignal&) {
            // Caught here just to record whether the work window scrolls at the moment of the
            // break. The rethrow lets main write its own "break" line after this one.
            result("scrolls %s", work_win && is_scrollok(work_win) ? "yes" : "no");
            throw;
        }
        result("%s", "returned");
    } else if (screen == "operator") {
        ask_operator_name();
        result("name [%s]", ctl().operator_name);
        show_lines_wait({"NAME TAKEN"});
    } else if (screen == "controls") {
        display_control_variables();
        result("%s", "returned");
    } else {
        // The screen is closed before printing, so that the message goes to the ordinary terminal.
        screen_end();
        std::fprintf(stderr, "unknown screen %s\n", screen.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vrx_uidemo <screen> [result-file]\n");
        return 2;
    }
    // Opened before the screen is started, so that a failed screen_init can still leave "no
    // screen" in the file.
    out = std::fopen(argc > 2 ? argv[2] : "uidemo.out", "w");
    if (!out)
        return 2;
    if (vrx::screen_init() != 0) {
        result("%s", "no screen");
        return 3;
    }
    vrx::read_environment_variables();
    vrx::accept_breaks(true);
    int rc = 0;
    try {
        rc = run(argv[1]);
    } catch (const vrx::BreakSignal& b) {
        const char* what = b.cause == vrx::BreakCause::interrupt_key ? "interrupt key"
                           : b.cause == vrx::BreakCause::help_key    ? "help key"
                           : b.cause == vrx::BreakCause::hangup      ? "hangup"
                                                                     : "signal";
        result("break %s", what);
        rc = 4;
    }
    // Reached after a normal return and after a caught break alike, so the terminal is given back
    // in both cases.
    vrx::screen_end();
    std::fclose(out);
    return rc;
}
