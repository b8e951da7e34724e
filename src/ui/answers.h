// The answer file of an unattended run: what an operator would type, as
// keys typed ahead and as answers to screens. No screen is needed to read
// one (vrxcheck reads them too).
//
//     # a comment (a line whose first non-blank is '#'); blank lines are skipped
//     keys   <RETURN>                          typed ahead, in order, at the start
//     once   "Enter DUT Serial Number" B010123<RETURN>
//     always "PRESS RETURN KEY TO CONTINUE" <RETURN>
//
// When the station wants a key and none is queued, the answers are tried
// in the order of the file: the first whose text stands in one row of the
// screen gives its keys. A `once` answer is used one time, an `always`
// answer every time it fits. Keys are printable characters and named keys
// in angle brackets (<RETURN>, <F2>, <LT> for '<', <SPACE> for a blank at
// the end of a line); blanks round the keys are not keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr std::size_t ANSWER_LINE_MAX = 256;   // characters of a line
constexpr std::size_t ANSWER_TEXT_MAX = 80;    // a screen row
constexpr std::size_t ANSWERS_MAX = 500;       // answers of a file

struct Answer {
    bool always = false;
    std::string text;       // what the screen must show, within one row
    std::vector<int> keys;  // key values as read_key returns them
    int line = 0;           // where the file gives it
};

struct AnswerFile {
    std::vector<int> keys_ahead;
    std::vector<Answer> answers;
};

// Reads an answer file's text. 0, or -1 after record_error with *error_line
// the line at fault.
[[nodiscard]] int parse_answers(std::string_view text, AnswerFile* out, int* error_line);
// Reads a key text ("2<RETURN>"). 0, or -1 after record_error.
[[nodiscard]] int parse_keys(std::string_view text, std::vector<int>* out);
// The keys as an answer file writes them.
std::string key_text(const std::vector<int>& keys);

}  // namespace vrx
