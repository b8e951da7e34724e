// The start-up check of the PC's date and time.
#pragma once

namespace vrx {

// Once per run: shows the PC date and time and lets the operator reset them.
void check_pc_clock();
// The checks of a typed date (month 1-12, a day the month has, year
// 1980-2099) and time.
bool valid_clock_date(int month, int day, int year);
bool valid_clock_time(int hour, int minute, int second);

}  // namespace vrx
