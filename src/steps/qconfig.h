// The certificate (metrology) questions of q_config, whose answers fill the
// data log's sequence header and footer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vrx {

// At DUT set-up: the header questions (TMODE letter b or w), or the
// test-system certificate number. 0 or -1.
[[nodiscard]] int cert_prepare();
// At sequence end, from inside the footer (TMODE letter b): the footer
// questions. 0 or -1.
int log_app_sf_data(std::int16_t end_code);
// Asks the active questions of a section (0 header, 1 footer) whose
// variables the skip mode allows. 0.
int ask_cert_questions(int section, int skip_mode);
// Base 31 of the seconds since 1990, most significant digit first.
std::string cert_number(std::time_t t);
// The due date an SCLDD answer gives from `now`: n days ("DAYS" in it),
// else n months of 30 5/12 days, as "%02d/%02d/%02d".
std::string due_date_answer(const std::string& answer, std::time_t now);

}  // namespace vrx
