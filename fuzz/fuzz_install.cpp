// The installer's answers: any input gives one answer per line, each without
// its line end and cut to the longest answer kept, until the input ends; an
// answer is a decimal number only when it is one (blanks around it, a sign),
// its value held at the limits of the type.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "install/inst_input.h"

namespace {

using vrx::install::AnswerReader;

// The answers, split from the whole input at once.
std::vector<std::string> expected_lines(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        out.emplace_back(text.substr(at, std::min(end - at, AnswerReader::kMaxLine)));
        at = end + 1;
    }
    return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether the answer is a decimal number: optional blanks, an optional sign,
// at least one digit, optional blanks.
bool is_decimal(std::string_view a)
{
    std::size_t b = 0, e = a.size();
    while (b < e && blank(a[b]))
        ++b;
    while (e > b && blank(a[e - 1]))
        --e;
    if (b < e && (a[b] == '+' || a[b] == '-'))
        ++b;
    if (b == e)
        return false;
    for (std::size_t i = b; i < e; ++i) {
        if (a[i] < '0' || a[i] > '9')
            return false;
    }
    return true;
}

// Its value, held at the limits.
long long decimal_value(std::string_view a)
{
    std::size_t i = 0;
    while (blank(a[i]))
        ++i;
    const bool negative = a[i] == '-';
    if (a[i] == '+' || a[i] == '-')
        ++i;
    long long v = 0;
    for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) {
        const int d = a[i] - '0';
        if (!negative && v > (LLONG_MAX - d) / 10)
            return LLONG_MAX;
        if (negative && v < (LLONG_MIN + d) / 10)
            return LLONG_MIN;
        v = negative ? v * 10 - d : v * 10 + d;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Read through a file descriptor, as the installer reads its input.
    const int fd = memfd_create("answers", 0);
    if (fd < 0)
        return 0;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    AnswerReader reader(fd);
    reader.discard_pending();  // not a terminal: nothing is thrown away
    std::vector<std::string> lines;
    std::string line;
    while (reader.read_line(line)) {
        lines.push_back(line);
        if (lines.size() > text.size() + 1)
            std::abort();  // more answers than the input has lines
    }
    if (reader.read_line(line))
        std::abort();  // an ended input stays ended
    ::close(fd);
    if (lines != expected_lines(text))
        std::abort();

    for (const std::string& answer : lines) {
        const std::optional<long long> v = vrx::install::parse_decimal(answer);
        if (v.has_value() != is_decimal(answer))
            std::abort();
        if (v && *v != decimal_value(answer))
            std::abort();
        if (!answer.empty()) {
            const unsigned char c = static_cast<unsigned char>(answer[0]);
            if (vrx::install::is_drive_letter(answer[0]) != (c < 0x80 && std::isalpha(c)))
                std::abort();
        }
    }
    return 0;
}
