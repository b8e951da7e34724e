/*
 * Shows the station clock's date and time and lets the operator correct either before the run goes
 * on. A key picks the entry; the typed answer is split into three numbers, checked, merged into
 * the clock's current local time and set. The screen is then redrawn from the clock, so a change
 * is seen at once, and RETURN ends the loop. A flag in exec() makes later calls return
 * immediately, because start-up steps are repeated after a break.
 */
#include "executive/os_clock.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "executive/exec_state.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"

namespace vrx {
namespace {

struct DateTimeEntry {
    char separator;  // "%d/%d/%d" or "%d:%d:%d"
    const char* refusal;
    Lines lines;
};

const DateTimeEntry date_entry = {
    '/',
    "NEW DATE IS NOT VALID",
    {"PRESS RETURN KEY FOR NO CHANGES,", "             OR",
     "ENTER NEW DATE IN THE FORMAT \"mm/dd/yyyy\".", "  ", "PRESS RETURN KEY WHEN YOU ARE FINISHED."},
};

const DateTimeEntry time_entry = {
    ':',
    "NEW TIME IS NOT VALID",
    {"PRESS RETURN KEY FOR NO CHANGES,", "               OR",
     "ENTER NEW TIME IN THE FORMAT \"hour:minute:second\".", "  ",
     "PRESS RETURN KEY WHEN YOU ARE FINISHED.", "NOTE: THIS IS A 24 HOUR TIME."},
};

// Three numbers as "%d<sep>%d<sep>%d" reads them; a number too long for an
// int is held at its limit, so it cannot wrap into a valid field.
bool read_three(const char* text, char separator, int* a, int* b, int* c)
{
    // The tests stop at the first mismatch, so p does not move past the end of a short answer.
    // Text after the third number is not looked at.
    const char* p = text;
    if (!scan_int(&p, a) || *p++ != separator)
        return false;
    if (!scan_int(&p, b) || *p++ != separator)
        return false;
    return scan_int(&p, c);
}

void set_clock_to(const std::tm& tm_in)
{
    std::tm tm = tm_in;
    // The flag copied from the current time may belong to the other season; -1 makes mktime work
    // out daylight saving for the new date, so the typed hour is kept.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime found no such time: the clock stays as it was.
    if (t == static_cast<std::time_t>(-1))
        return;
    if (station_clock().set_time_of_day(t) == 1 && !station_clock().is_virtual())
        show_lines_wait({"THE SYSTEM CLOCK CAN'T BE SET BY THIS PROGRAM.",
                         "THE NEW DATE AND TIME ARE USED BY VRXCAL ONLY."});
}

// Asks until the answer is empty or valid; a valid one is applied by `apply`.
template <class Apply>
void enter_date_or_time(const DateTimeEntry& entry, Apply apply)
{
    for (;;) {
        const std::string answer = enter_string(entry.lines);
        // RETURN alone leaves the clock unchanged.
        if (answer.empty())
            return;
        int a = 0, b = 0, c = 0;
        if (read_three(answer.c_str(), entry.separator, &a, &b, &c) && apply(a, b, c))
            return;
        // The refusal stays as the title while the question is asked again.
        show_title(entry.refusal, nullptr);
    }
}

}  // namespace

bool valid_clock_date(int month, int day, int year)
{
    // The month must be checked first, since it indexes DAYS below.
    if (month < 1 || month > 12 || year < 1980 || year > 2099)
        return false;
    // A date that does not exist would be moved on by the calendar
    // (2/30 becomes 3/2) without a word to the operator.
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2/29/2024 passes because last is 28 + 1; 2/29/2025 is refused because last stays 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= last;
}

bool valid_clock_time(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}


void check_pc_clock()
{
    if (exec().clock_checked)
        return;
    const HelpTopicKeeper keep;
    (void)help_set_topic("Setting system time");
    (void)footer_set_key(7, "  DATE ", "  RESET ", 'D');
    (void)footer_set_key(8, "  TIME ", "  RESET ", 'T');
    for (;;) {
        clear_work_and_title();
        const std::time_t now = station_clock().time_of_day();
        std::tm tm{};
        localtime_r(&now, &tm);
        char date_line[40], time_line[40];
        std::snprintf(date_line, sizeof date_line, "PC Date:  %02d/%02d/%04d", tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_year + 1900);
        std::snprintf(time_line, sizeof time_line, "PC Time:  %02d:%02d:%02d", tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        show_lines({date_line, time_line});
        show_title("Verify date/time; Press F7 to reset the date,",
                   "Press F8 to reset the time, or Press RETURN KEY to continue");
        // The keyboard is raw for this one key only; cooked mode is back before a date or time is
        // typed. F7 and F8 arrive as the 'D' and 'T' set above.
        prompt("INPUT:");
        keyboard_raw();
        const int k = read_key();
        keyboard_cooked();
        if (k == key::RETURN)
            break;
        if (k == 'D') {
            clear_title();
            enter_date_or_time(date_entry, [](int month, int day, int year) {
                if (!valid_clock_date(month, day, year))
                    return false;
                // The clock is read again because time has passed while the operator typed. Only
                // the date fields are replaced, so the time of day carries on.
                const std::time_t t = station_clock().time_of_day();
                std::tm tm2{};
                localtime_r(&t, &tm2);
                // A tm counts months from 0 and years from 1900: 7/4/2030 is stored as 6, 4 and
                // 130.
                tm2.tm_mon = month - 1;
                tm2.tm_mday = day;
                tm2.tm_year = year - 1900;
                set_clock_to(tm2);
                return true;
            });
        } else if (k == 'T') {
            clear_title();
            enter_date_or_time(time_entry, [](int hour, int minute, int second) {
                if (!valid_clock_time(hour, minute, second))
                    return false;
                // The reverse of the date case: today's date is kept and the three time fields are
                // replaced.
                const std::time_t t = station_clock().time_of_day();
                std::tm tm2{};
                localtime_r(&t, &tm2);
                tm2.tm_hour = hour;
                tm2.tm_min = minute;
                tm2.tm_sec = second;
                set_clock_to(tm2);
                return true;
            });
        } else {
            beep();
        }
    }
    clear_work_and_title();
    clear_input();
    footer_clear_key(7);
    footer_clear_key(8);
    // Set only after RETURN: a break out of the loop leaves it false, and the resumed run asks
    // again.
    exec().clock_checked = true;
}

}  // namespace vrx
