// The data log writers: the DLF file of each DUT serial number and the
// printed hardcopy of the run. Every writer returns 0 or -1.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vrx {

[[nodiscard]] int logsh();
[[nodiscard]] int logth(const char* test_name);
// Keeps the test's revision. A revision that cannot be found, when none is
// held from before, ends the run: the notice is shown and TerminateRequest
// (end code 3) is thrown to the executive.
[[nodiscard]] int data_header(const char* revision);
// The label and header of the test's block, once per test header: a second
// CntlBegin in the same test writes nothing (the first names the block).
[[nodiscard]] int log_test_label(const char* label, const char* header);
[[nodiscard]] int log_section_label(const char* label);
[[nodiscard]] int Logd(const char* step_line);
[[nodiscard]] int Logc(const char* step_line);
[[nodiscard]] int Logi(const char* step_line);
[[nodiscard]] int logdata(const char* step_line, const char* type);
// The calibration ratio of the step record written last, once per step: a
// second one is refused with "LOG ERROR-> CAL RATIO ALREADY LOGGED FOR THIS
// STEP", as one without a step record is.
[[nodiscard]] int Log_cal_ratio(double a, double b, double threshold, const char* comment);
[[nodiscard]] int Log_equipment(const char* instrument_name, int unit);
[[nodiscard]] int logtf(std::int16_t end_code);
// The sequence-end certificate questions, asked while the footer is written
// (outside the caller's critical section: they leave and re-enter it).
using FooterQuestions = int (*)(std::int16_t end_code);
// The footer and the closing of the log. `footer_questions` (none: nothing
// is asked) fills the footer's certificate answers.
[[nodiscard]] int seq_end(std::int16_t end_code, FooterQuestions footer_questions = nullptr);
[[nodiscard]] int log_data_close();
const char* Get_dt();
const char* end_status_text(std::int16_t end_code);

// Texts the sequence header and footer take from the subsystems above the
// data log, each set by its owner before the sequence is opened (the footer
// answers while the footer questions run). An empty text is left out.
struct LogTexts {
    // Certificate answers by variable name ("SINOP", "SCMCR", ...).
    std::map<std::string, std::string, std::less<>> cert;
    std::string control_revision, control_path;  // the DUT type's control file
    std::string r_config_version, r_config_path;  // the routing configuration
};
LogTexts& log_texts();

// The revision the running test logged with data_header, or null; the
// procedure runner clears it before each test and checks it after.
const char* test_revision();
void clear_test_revision();

// The DOS-form path of the data log in use ("" before the first open).
const std::string& data_log_path();
// The room left on the disk that holds the open data log and the size of
// the log, in bytes; false when no log file is open or the disk cannot say.
struct LogSpace {
    long long free_bytes = 0;
    long long log_bytes = 0;
};
bool log_space(LogSpace* out);
// Every record is flushed, so a kill or crash cannot lose it. On a real
// station (the host clock) it is also synced to the disk, so a power cut
// cannot take back what was reported logged; that costs a few milliseconds
// a record (bench_datalog), nothing beside a step's measurement, but on the
// simulated station (a virtual clock) it would dominate a run that should
// take seconds, so there it is left to the system. This overrides the choice.
void set_log_sync(bool on);
// Closes the log and forgets the state of the running sequence (tests).
void reset_data_log();

}  // namespace vrx
