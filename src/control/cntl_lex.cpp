#include "control/cntl_lex.h"
#include "platform/error.h"

#include <cstring>


namespace vrx {



namespace {

constexpr std::size_t constexpr_strlen(const char* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

constexpr std::size_t longest_keyword()
{
    std::size_t n = 0;
    for (const char* k : keyword_table)
        n = constexpr_strlen(k) > n ? constexpr_strlen(k) : n;
    return n;
}

}  // namespace

static_assert(std::string_view(keyword_table[KW_VERSION]) == "VERSION");
static_assert(std::string_view(keyword_table[KW_SEQUENCE]) == "SEQUENCE");
static_assert(std::string_view(keyword_table[KW_IDANGER]) == "IDANGER");

namespace {

constexpr std::size_t KEYWORD_MAX = longest_keyword();

// For each letter, the indexes of the keywords that begin with it, in table
// order (so the first entry a short form fits still wins), ended by -1.
constexpr int LETTER_SLOTS = 24;
using LetterRow = std::array<std::int8_t, LETTER_SLOTS>;
constexpr std::array<LetterRow, 26> keywords_by_letter()
{
    std::array<LetterRow, 26> rows{};
    for (auto& row : rows)
        row.fill(-1);
    std::array<int, 26> used{};
    for (int k = 0; k < KEYWORD_COUNT; ++k) {
        const int letter = keyword_table[static_cast<std::size_t>(k)][0] - 'A';
        rows[static_cast<std::size_t>(letter)][static_cast<std::size_t>(used[static_cast<std::size_t>(letter)]++)] =
            static_cast<std::int8_t>(k);
    }
    return rows;
}
constexpr std::array<LetterRow, 26> KEYWORDS_BY_LETTER = keywords_by_letter();
static_assert(KEYWORDS_BY_LETTER['I' - 'A'][LETTER_SLOTS - 1] == -1, "a letter row is full");

// Character classes, ASCII only: a byte of another code page is never a
// letter, so files read the same whatever the locale.
constexpr bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_word_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
constexpr bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '|';
}
// Bytes a string may hold: anything but the control characters that are not
// white space (a NUL would cut the text short, an escape would reach the
// operator's terminal).
constexpr bool is_string_char(int c)
{
    return c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
}

constexpr std::size_t STREAM_BUFFER = 64 * 1024;

// Appends c to the token text; false when the text is full.
inline bool put(TokenState& ts, int c)
{
    if (ts.length >= TOKEN_TEXT_MAX)
        return false;
    ts.text[ts.length++] = static_cast<char>(c);
    return true;
}

inline void finish(TokenState& ts) { ts.text[ts.length] = '\0'; }

int lex_fail(TokenState& ts, int line, const char* message)
{
    finish(ts);
    return line_error(line, message);
}

int lex_word(TokenState& ts, int c)
{
    while (is_word_char(c)) {
        if (!put(ts, c)) {
            while (is_word_char(c))
                c = ts.stream->get();
            ts.held = c;
            return lex_fail(ts, ts.line, "STRING TOO LONG");
        }
        c = ts.stream->get();
    }
    ts.held = c;
    finish(ts);
    const int k = keyword_index(ts.view());
    ts.cls = k >= 0 ? TOK_KEYWORD : TOK_LABEL;
    ts.kind = static_cast<std::int16_t>(k >= 0 ? k : 0);
    return 0;
}

// Takes the digits that follow; false when the text is full.
inline bool take_digits(TokenState& ts, int& c)
{
    while (is_digit(c)) {
        if (!put(ts, c))
            return false;
        c = ts.stream->get();
    }
    return true;
}

int lex_number(TokenState& ts, int c)
{
    CntlStream& in = *ts.stream;
    ts.cls = TOK_NUMBER;
    ts.kind = NUM_INTEGER;
    auto too_long = [&]() {
        ts.held = c;
        return lex_fail(ts, ts.line, "STRING TOO LONG");
    };
    if (c != '.') {
        const bool sign = c == '+' || c == '-';
        put(ts, c);
        c = in.get();
        if (sign && !is_digit(c) && c != '.') {
            ts.held = c;
            return lex_fail(ts, ts.line, "INVALID CONSTANT");
        }
        if (!take_digits(ts, c))
            return too_long();
    }
    if (c == '.') {
        if (!put(ts, c))
            return too_long();
        c = in.get();
        if (!is_digit(c)) {
            ts.held = c;
            return lex_fail(ts, ts.line, "INVALID REAL NUMBER");
        }
        if (!take_digits(ts, c))
            return too_long();
        ts.kind = NUM_FRACTION;
    }
    if (c == 'e' || c == 'E') {
        if (!put(ts, c))
            return too_long();
        c = in.get();
        const bool sign = c == '+' || c == '-';
        // An exponent needs a digit, after its sign too: "1e+" would pass
        // here and then fail to convert when a test reads it.
        if (!sign && !is_digit(c)) {
            ts.held = c;
            return lex_fail(ts, ts.line, "INVALID FLOATING POINT NUMBER");
        }
        if (sign) {
            if (!put(ts, c))
                return too_long();
            c = in.get();
            if (!is_digit(c)) {
                ts.held = c;
                return lex_fail(ts, ts.line, "INVALID FLOATING POINT NUMBER");
            }
        }
        if (!take_digits(ts, c))
            return too_long();
        ts.kind = NUM_EXPONENT;
    }
    ts.held = c;
    finish(ts);
    return 0;
}

// The line feeds inside a string are counted: a message after a text of
// several lines names the line it is really on. A failing string is
// reported at the line it starts on.
int lex_string(TokenState& ts)
{
    CntlStream& in = *ts.stream;
    const int start_line = ts.line;
    ts.cls = TOK_STRING;
    for (;;) {
        const int c = in.get();
        if (c == EOF) {
            ts.held = EOF;
            return lex_fail(ts, start_line, in.failed() ? "READ ERROR" : "INVALID STRING");
        }
        if (c == '"')
            break;
        if (!is_string_char(c)) {
            ts.held = in.get();
            return lex_fail(ts, ts.line, "INVALID CHARACTER");
        }
        if (c == '\n')
            ts.count_line();
        if (ts.length + 1 >= TOKEN_TEXT_MAX) {
            ts.held = in.get();
            return lex_fail(ts, start_line, "STRING TOO LONG");
        }
        ts.text[ts.length++] = static_cast<char>(c);
    }
    ts.held = in.get();
    finish(ts);
    return 0;
}

}  // namespace

// ---- keywords ---------------------------------------------------------------------

int keyword_index(std::string_view word)
{
    if (word.size() < 3 || word.size() > KEYWORD_MAX)
        return -1;
    char upper[KEYWORD_MAX];
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (upper[0] < 'A' || upper[0] > 'Z')
        return -1;
    // Only the entries of the first letter, in table order.
    for (const std::int8_t* k = KEYWORDS_BY_LETTER[upper[0] - 'A'].data(); *k >= 0; ++k) {
        const char* entry = keyword_table[static_cast<std::size_t>(*k)];
        std::size_t i = 1;
        while (i < word.size() && entry[i] == upper[i])
            ++i;
        // entry[i] is its terminator once the word is longer than the entry
        if (i == word.size())
            return *k;
    }
    return -1;
}

// ---- the byte stream ---------------------------------------------------------------

CntlStream::CntlStream(std::FILE* file) : file_(file), buffer_(STREAM_BUFFER)
{
    data_ = buffer_.data();
    if (file_) {
        const long at = std::ftell(file_);
        base_ = at > 0 ? at : 0;
    }
}

CntlStream::CntlStream(const char* data, std::size_t size)
    : data_(data), end_(data ? size : 0), memory_(true)
{
}

int CntlStream::refill()
{
    if (memory_ || !file_)
        return EOF;
    base_ += static_cast<long>(end_);
    pos_ = end_ = 0;
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0) {
        if (std::ferror(file_))
            failed_ = true;
        return EOF;
    }
    end_ = n;
    return static_cast<unsigned char>(data_[pos_++]);
}

int CntlStream::seek(long offset)
{
    if (offset < 0)
        return -1;
    if (offset >= base_ && offset <= base_ + static_cast<long>(end_)) {
        pos_ = static_cast<std::size_t>(offset - base_);
        return 0;
    }
    if (memory_) {
        pos_ = end_;  // past the end: reads give EOF
        return 0;
    }
    if (!file_ || std::fseek(file_, offset, SEEK_SET) != 0)
        return -1;
    std::clearerr(file_);
    failed_ = false;
    base_ = offset;
    pos_ = end_ = 0;
    return 0;
}

// ---- the lexer ------------------------------------------------------------------

int line_error(int line, const char* message)
{
    if (!message)
        return -1;
    return record_error("CONTROL ERROR-> LINE (%d) -  %s", line, message);
}

int get_token(TokenState& ts, int fresh)
{
    CntlStream& in = *ts.stream;
    int c = fresh ? in.get() : ts.held;
    ts.length = 0;
    ts.kind = 0;
    for (;;) {
        while (is_blank(c)) {
            if (c == '\n')
                ts.count_line();
            c = in.get();
        }
        if (c != '#')
            break;
        while (c != '\n' && c != EOF)
            c = in.get();
    }
    ts.offset = c == EOF ? in.tell() : in.tell() - 1;
    if (c == EOF) {
        ts.cls = TOK_EOF;
        ts.held = EOF;
        finish(ts);
        if (in.failed())
            return line_error(ts.line, "READ ERROR");
        return 0;
    }
    if (is_letter(c) || c == '_')
        return lex_word(ts, c);
    if (is_digit(c) || c == '+' || c == '-' || c == '.')
        return lex_number(ts, c);
    if (c == '"')
        return lex_string(ts);
    switch (c) {
    case '(': ts.cls = TOK_LPAREN; break;
    case ')': ts.cls = TOK_RPAREN; break;
    case ',': ts.cls = TOK_COMMA; break;
    case '=': ts.cls = TOK_EQUAL; break;
    default:
        ts.held = in.get();
        ts.cls = TOK_EOF;
        return lex_fail(ts, ts.line, "INVALID CHARACTER");
    }
    finish(ts);
    ts.held = in.get();
    return 0;
}

}  // namespace vrx
