#pragma once
// Reading the operator's answers.
#include <optional>
#include <string>

namespace vrx::install {

// Answers come one line at a time from a file descriptor. On a terminal,
// keys typed before a question is shown are thrown away, so a stray key
// pressed during the copy cannot answer the next question.
class AnswerReader {
public:
    explicit AnswerReader(int fd);

    // Drops type-ahead (terminal only; piped input is kept, one answer a line).
    void discard_pending();

    // Next line without its line end; false when the input has ended.
    [[nodiscard]] bool read_line(std::string& line);

    // Longest answer kept; the rest of a longer line is read and dropped.
    static constexpr size_t kMaxLine = 4096;

private:
    int fd_;
    bool tty_;
    bool ended_ = false;
    bool dropping_ = false;  // inside the overlong part of a line
    std::string buf_;
};

// A whole answer as a decimal integer (blanks around it allowed). Empty when
// the answer is not a decimal number; a number too large for the type
// saturates, so it is refused as out of range, not as garbage.
std::optional<long long> parse_decimal(const std::string& answer);

// A drive letter is one of A-Z or a-z, whatever the locale says.
bool is_drive_letter(char c);
// The drive an answer names: one letter, as typed, with blanks around it and
// a colon after it allowed ("d", " D ", "d:"); 0 for anything else ("cc").
char drive_of_answer(const std::string& answer);

// Text laid out within 80 columns: a longer line breaks at its last blank
// (or, in a long path, its last '/') that fits; the lines it continues on
// start with `indent`.
std::string within_columns(const std::string& text, const std::string& indent, std::size_t columns = 80);

}  // namespace vrx::install
