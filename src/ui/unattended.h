// The unattended run: the operator's keys come from an answer file
// (ui/answers.h) and the screen is drawn into a null terminal, so every box,
// menu and prompt runs as it does for an operator, with nobody there. When
// the station wants a key and none is queued, the first answer that fits
// the screen is typed; when none fits, the run has nobody to answer and
// ends as it does when the operator's terminal goes away. A transcript file,
// when named, gets every screen that wanted a key and what was typed.
#pragma once

#include <string>
#include <vector>

namespace vrx {

// Makes this run unattended with the answers of `answers_path`; `screens_path`
// ("" for none) receives the transcript. -1 after record_error when the
// answer file does not read (*error_line, when given, is its line at fault,
// 0 when the file did not open) or the transcript cannot be written.
[[nodiscard]] int unattended_start(const std::string& answers_path, const std::string& screens_path,
                                   int* error_line = nullptr);
bool unattended();

// The station wants a key and none is queued: types the keys of the first
// answer that fits the screen (it queues them, as queue_keys does). False
// when none fits, or when the same screen has been answered again and
// again (the station refuses what is typed): nobody is left to answer.
bool unattended_answer();

// Why the run was left without an answer, and the screen that wanted one;
// empty while answers came.
const std::string& unattended_stop_reason();
const std::vector<std::string>& unattended_stop_screen();

// How often the same screen may be answered in a row.
constexpr int SAME_SCREEN_ANSWERS_MAX = 50;

// Back to an attended run (tests).
void unattended_end();

}  // namespace vrx
