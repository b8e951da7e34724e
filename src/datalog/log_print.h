// The printed hardcopy of a run: sequence and test headers, one line per
// step, the test end line, pages of 58 lines. Printer trouble is shown as a
// notice and never stops a run.
#pragma once

#include <cstdint>
#include <string>

namespace vrx {

enum class HardcopyMode { off, normal, fail, unknown };

// VEXAHARDCOPY read without regard to case.
HardcopyMode hardcopy_mode();

// Prepared by logsh and logth; printed with the first step printed.
void prepare_print_sequence_header(const std::string& sequence_name, const std::string& serial,
                                   const std::string& date_time, const std::string& operator_name);
void prepare_print_test_header(const std::string& test_name, const std::string& date_time);

// The hardcopy of one step result line. Always 0.
int print_vexahardcopy(const char* step_line);
// The test end line of logtf.
void print_test_end(const std::string& test_name, std::int16_t end_code, const char* status_text,
                    const std::string& date_time);
// logtf and seq_end forget what is on paper.
void print_test_ended();
void print_sequence_ended();

// "mm/dd/yy hh:mm:ss" from the data log's "mm/dd/yy hhmmss".
std::string print_date(const std::string& dt);

// The step line's fields: the first 9 of the line, trailing blanks removed.
struct PrintFields {
    std::string f[9];
};
PrintFields parse_dstr(const char* line);

int page_lines();
void reset_hardcopy();

// A notice in the pop-up box (nothing while there is no screen). Kept
// apart so tests can see what the operator was told.
void log_notice(const char* text);
const std::string& last_log_notice();

}  // namespace vrx
