// The lexer shared by the control files and the station's other text files
// (g_config and friends): keywords, labels, numbers, strings, parentheses,
// commas, '=' and comments, with line counting.
//
// Typical use:
//     CntlStream in(file);            // or CntlStream in(data, size)
//     TokenState ts(in);
//     if (get_token(ts, 1) != 0) ...  // first token of the file
//     while (ts.cls != TOK_EOF) { ...; if (get_token(ts, 0) != 0) ... }
// Every lexer failure is recorded as "CONTROL ERROR-> LINE (%d) -  %s".
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vrx {

// ---- tokens -----------------------------------------------------------------

constexpr std::size_t TOKEN_TEXT_SIZE = 252;  // the token buffer
constexpr std::size_t TOKEN_TEXT_MAX = 250;   // characters of it that may be used

enum TokenClass : std::int16_t {
    TOK_EOF = -1,
    TOK_KEYWORD = 0,
    TOK_LABEL = 1,
    TOK_NUMBER = 2,
    TOK_COMMA = 3,
    TOK_LPAREN = 4,
    TOK_RPAREN = 5,
    TOK_EQUAL = 6,
    TOK_STRING = 7,
};

// Kinds of a number token.
enum NumberKind : std::int16_t { NUM_INTEGER = 0, NUM_FRACTION = 1, NUM_EXPONENT = 2 };

// Kinds of a keyword token: the index in keyword_table. The order is fixed.
enum Keyword : std::int16_t {
    KW_ABSOLUTE, KW_AUTHOR, KW_CONTROL, KW_COPYRIGHT, KW_DATE, KW_DESIGN, KW_FUNCTIONALITY,
    KW_HEADER, KW_IDENTIFY, KW_INSTRUMENTATION, KW_LEGAL, KW_LEVEL, KW_MODEL, KW_NAME, KW_NOTE,
    KW_OPTIONS, KW_SECTION, KW_SERIALNO, KW_SPECTYPE, KW_STD, KW_STEP, KW_TABLE, KW_TEST,
    KW_TEXT, KW_TIME, KW_TOLERANCE, KW_TRADEMARKS, KW_UNITS, KW_UUT, KW_VALUE, KW_VARIABLE,
    KW_VERSION,
    // the tags of g_config
    KW_CEDAT, KW_IADDRESS, KW_ICALDATE, KW_IDDRIVER, KW_IDUEDATE, KW_IIDNO, KW_IMODELOPTION,
    KW_INAME, KW_IPATH, KW_ISERIALNO, KW_ITYPEID, KW_IUNIT, KW_IVERSION, KW_GVERSION,
    KW_ISYSTEMNO,
    KW_SEQUENCE,
    KW_ISADDRESS, KW_IPNAME, KW_IDANGER,
};

constexpr int KEYWORD_COUNT = 51;
inline constexpr std::array<const char*, KEYWORD_COUNT> keyword_table = {
    "ABSOLUTE", "AUTHOR", "CONTROL", "COPYRIGHT", "DATE", "DESIGN", "FUNCTIONALITY", "HEADER",
    "IDENTIFY", "INSTRUMENTATION", "LEGAL", "LEVEL", "MODEL", "NAME", "NOTE", "OPTIONS",
    "SECTION", "SERIALNO", "SPECTYPE", "STD", "STEP", "TABLE", "TEST", "TEXT", "TIME",
    "TOLERANCE", "TRADEMARKS", "UNITS", "UUT", "VALUE", "VARIABLE", "VERSION", "CEDAT",
    "IADDRESS", "ICALDATE", "IDDRIVER", "IDUEDATE", "IIDNO", "IMODELOPTION", "INAME", "IPATH",
    "ISERIALNO", "ITYPEID", "IUNIT", "IVERSION", "GVERSION", "ISYSTEMNO", "SEQUENCE",
    "ISADDRESS", "IPNAME", "IDANGER",
};

// The keyword table index of a word, or -1. Words of 3 characters or more
// match any entry they begin, without regard to case; the first entry wins.
int keyword_index(std::string_view word);

// ---- the byte stream ----------------------------------------------------------

// Buffered bytes of a file (not owned) or of a block of memory, with the
// byte offset of every read and seeks that stay in the buffer when they can.
class CntlStream {
public:
    CntlStream() = default;
    explicit CntlStream(std::FILE* file);
    CntlStream(const char* data, std::size_t size);
    CntlStream(const CntlStream&) = delete;
    CntlStream& operator=(const CntlStream&) = delete;

    // The next byte, or EOF.
    int get()
    {
        if (pos_ < end_)
            return static_cast<unsigned char>(data_[pos_++]);
        return refill();
    }
    // Offset of the byte the next get() returns.
    long tell() const { return base_ + static_cast<long>(pos_); }
    // 0, or -1 when the position cannot be reached.
    [[nodiscard]] int seek(long offset);
    // True after a read error of the file.
    bool failed() const { return failed_; }
    std::FILE* file() const { return file_; }

private:
    int refill();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    const char* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    long base_ = 0;  // file offset of data_[0]
    bool memory_ = false;
    bool failed_ = false;
};

// ---- the lexer ------------------------------------------------------------------

// The token just read, the line counter and the character the lexer holds
// between calls.
struct TokenState {
    TokenState() = default;
    explicit TokenState(CntlStream& in) : stream(&in) {}

    CntlStream* stream = nullptr;
    std::int16_t cls = TOK_EOF;
    std::int16_t kind = 0;
    char text[TOKEN_TEXT_SIZE] = {};
    std::size_t length = 0;
    // Lines counted from 1. Wider than the station's old 16-bit counter so a
    // long file still reports the right line.
    int line = 1;
    long offset = -1;  // byte offset of the token's first character
    int held = EOF;    // the next character, already read

    std::string_view view() const { return {text, length}; }
    bool is(TokenClass c) const { return cls == c; }
    bool is_keyword(Keyword k) const { return cls == TOK_KEYWORD && kind == k; }
    // One more line; a counter at its end stays there rather than wrapping.
    void count_line()
    {
        if (line < INT_MAX)
            ++line;
    }
};

// Reads the next token into ts. With fresh = 1 the first character is read
// from the stream (the first token of a file, or after a seek); otherwise
// the lexer goes on from the character it holds. 0, or -1 after recording
// the error.
[[nodiscard]] int get_token(TokenState& ts, int fresh);

// Records "CONTROL ERROR-> LINE (%d) -  %s"; a null message records nothing.
// Returns -1.
int line_error(int line, const char* message);

}  // namespace vrx
