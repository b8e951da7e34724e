#include "install/inst_input.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace vrx::install {

AnswerReader::AnswerReader(int fd) : fd_(fd), tty_(isatty(fd) == 1) {}

void AnswerReader::discard_pending()
{
    if (!tty_) return;
    tcflush(fd_, TCIFLUSH);
    buf_.clear();
    dropping_ = false;
}

bool AnswerReader::read_line(std::string& line)
{
    for (;;) {
        if (auto nl = buf_.find('\n'); nl != std::string::npos) {
            // A line whose end came in the same read as its overlong part
            // is cut here.
            line.assign(buf_, 0, std::min(nl, kMaxLine));
            buf_.erase(0, nl + 1);
            return true;
        }
        if (ended_) {
            // A last line without its line end still counts as an answer.
            if (buf_.empty()) return false;
            line = std::move(buf_);
            buf_.clear();
            return true;
        }
        char chunk[512];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of file, or a terminal that hung up (EIO): no more answers.
            ended_ = true;
            continue;
        }
        std::string_view got(chunk, static_cast<size_t>(n));
        if (dropping_) {
            const size_t nl = got.find('\n');
            if (nl == std::string_view::npos) continue;
            dropping_ = false;
            buf_ += got.substr(nl);  // the line end closes the kept part
            continue;
        }
        buf_ += got;
        if (buf_.size() > kMaxLine && buf_.find('\n') == std::string::npos) {
            buf_.resize(kMaxLine);
            dropping_ = true;
        }
    }
}

std::optional<long long> parse_decimal(const std::string& answer)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t b = 0, e = answer.size();
    while (b < e && blank(answer[b])) ++b;
    while (e > b && blank(answer[e - 1])) --e;
    if (b < e && answer[b] == '+') {  // from_chars takes '-' but not '+'
        ++b;
        if (b < e && answer[b] == '-') return std::nullopt;
    }
    if (b == e) return std::nullopt;
    const char* first = answer.data() + b;
    const char* last = answer.data() + e;
    long long v = 0;
    auto [end, ec] = std::from_chars(first, last, v, 10);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return *first == '-' ? LLONG_MIN : LLONG_MAX;
    if (ec != std::errc()) return std::nullopt;
    return v;
}

bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char drive_of_answer(const std::string& answer)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t b = 0, e = answer.size();
    while (b < e && blank(answer[b])) ++b;
    while (e > b && blank(answer[e - 1])) --e;
    if (e - b == 2 && answer[b + 1] == ':') --e;
    if (e - b != 1 || !is_drive_letter(answer[b])) return 0;
    return answer[b];
}

std::string within_columns(const std::string& text, const std::string& indent, std::size_t columns)
{
    // The width of a line as a terminal shows it: a tab runs to the next
    // multiple of 8.
    auto width = [](std::string_view line) {
        size_t w = 0;
        for (char c : line) w = c == '\t' ? (w / 8 + 1) * 8 : w + 1;
        return w;
    };
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        while (width(line) > columns) {
            size_t fit = 0;  // the longest head that fits
            while (width(std::string_view(line).substr(0, fit + 1)) <= columns) ++fit;
            const size_t lead = line.find_first_not_of(" \t");
            size_t head = fit;  // nothing to break at: the word is cut
            for (size_t i = fit; i-- > lead + 1;) {
                if (line[i] == ' ') { head = i; break; }
                if (line[i] == '/' && i + 1 < fit) { head = i + 1; break; }
            }
            out += line.substr(0, head) + '\n';
            size_t rest = head;
            while (rest < line.size() && line[rest] == ' ') ++rest;
            line = indent + line.substr(rest);
        }
        out += line;
        if (nl == text.size()) return out;
        out += '\n';
        start = nl + 1;
    }
}

}  // namespace vrx::install
