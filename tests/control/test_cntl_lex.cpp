// The lexer: token classes and kinds, keywords and their short forms, line
// counting, and every lexer message.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "control/cntl_lex.h"
#include "control/cntl_misc.h"
#include "platform/error.h"

namespace vrx {
namespace {

// Owns its text, so a recorded token stays as it was when the next get_token call changes the
// TokenState. The defaulted comparison covers class, kind, text and line, so one EXPECT_EQ on two
// vectors checks all four.
struct Tok {
    int cls;
    int kind;
    std::string text;
    int line;
    bool operator==(const Tok&) const = default;
};

// GoogleTest prints a Tok through this operator when a comparison fails. It is found by
// argument-dependent lookup, so it has to stay in the namespace of Tok.
std::ostream& operator<<(std::ostream& os, const Tok& t)
{
    return os << "{" << t.cls << "," << t.kind << ",\"" << t.text << "\",line " << t.line << "}";
}

// Every token of the text up to end of file, or up to the first error
// (whose message goes to *error).
std::vector<Tok> lex_all(const std::string& text, std::string* error = nullptr)
{
    CntlStream in(text.data(), text.size());
    TokenState ts(in);
    std::vector<Tok> out;
    // The error text is shared between calls and tests, so it is cleared before lexing. *error is
    // written only on failure, which lets a caller take a string that is still empty as a run
    // without errors.
    clear_error();
    int fresh = 1;
    for (;;) {
        if (get_token(ts, fresh) != 0) {
            if (error)
                *error = current_error_text();
            return out;
        }
        // Only the first call starts afresh; the later ones pass 0 and carry on from where the
        // previous token ended.
        fresh = 0;
        // End of file is tested before the push, so it does not appear in the result and a wanted
        // list ends with its last real token.
        if (ts.cls == TOK_EOF)
            return out;
        out.push_back({ts.cls, ts.kind, std::string(ts.view()), ts.line});
    }
}

TEST(CntlLex, TokenClassesKindsAndLines)
{
    // The text puts a '(' and a quote inside the comment, and neither becomes a token. The '|'
    // between ch1 and .5 gives none either, while a sign belongs to the number after it, so -7 and
    // +2.5E+3 need no comma between them.
    const std::string text =
        "control ( # a comment, with ( and \" in it\n"
        "  Section = ch1 | .5 , 5e-3 -7 +2.5E+3 \"two\nlines\" ) \n"
        "TESTS tes tex se _x1";
    // Punctuation carries kind 0 and an empty text. Keywords keep the spelling of the file. The
    // last line shows both ends of the short-form rule: "se" is too short and "TESTS" too long, so
    // both are plain labels.
    const std::vector<Tok> want = {
        {TOK_KEYWORD, KW_CONTROL, "control", 1},
        {TOK_LPAREN, 0, "", 1},
        {TOK_KEYWORD, KW_SECTION, "Section", 2},
        {TOK_EQUAL, 0, "", 2},
        {TOK_LABEL, 0, "ch1", 2},
        {TOK_NUMBER, NUM_FRACTION, ".5", 2},
        {TOK_COMMA, 0, "", 2},
        {TOK_NUMBER, NUM_EXPONENT, "5e-3", 2},
        {TOK_NUMBER, NUM_INTEGER, "-7", 2},
        {TOK_NUMBER, NUM_EXPONENT, "+2.5E+3", 2},
        // the line feed inside the string is counted
        {TOK_STRING, 0, "two\nlines", 3},
        {TOK_RPAREN, 0, "", 3},
        {TOK_LABEL, 0, "TESTS", 4},
        {TOK_KEYWORD, KW_TEST, "tes", 4},
        {TOK_KEYWORD, KW_TEXT, "tex", 4},
        {TOK_LABEL, 0, "se", 4},
        {TOK_LABEL, 0, "_x1", 4},
    };
    std::string error;
    EXPECT_EQ(lex_all(text, &error), want) << error;
}

TEST(CntlLex, KeywordsAndTheirShortForms)
{
    // An index of -1 means that the word is no keyword. Case is ignored, three letters are the
    // least that count, and a word longer than its keyword is refused, as "versions" and
    // "INSTRUMENTATIONS" show.
    const struct {
        const char* word;
        int index;
    } cases[] = {
        {"Section", KW_SECTION}, {"SECT", KW_SECTION}, {"sec", KW_SECTION},
        {"se", -1},              {"TOL", KW_TOLERANCE}, {"toler", KW_TOLERANCE},
        {"Tolerance", KW_TOLERANCE}, {"seq", KW_SEQUENCE}, {"std", KW_STD},
        {"tes", KW_TEST},        {"TESTS", -1},         {"tex", KW_TEXT},
        {"unit", KW_UNITS},      {"val", KW_VALUE},     {"var", KW_VARIABLE},
        {"con", KW_CONTROL},     {"cop", KW_COPYRIGHT}, {"function", KW_FUNCTIONALITY},
        {"instrument", KW_INSTRUMENTATION}, {"trademark", KW_TRADEMARKS},
        {"ida", KW_IDANGER},     {"idd", KW_IDDRIVER},  {"ide", KW_IDENTIFY},
        {"gversion", KW_GVERSION}, {"isaddress", KW_ISADDRESS},
        {"versions", -1},        {"ab", -1},            {"gain", -1},
        {"INSTRUMENTATIONS", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyword_index(c.word), c.index) << c.word;
}

TEST(CntlLex, KeywordLookupAgreesWithThePlainTableWalk)
{
    // The table walk as described: upper-case the word, the first entry whose
    // leading characters it equals.
    auto reference = [](std::string word) {
        // Without this limit the empty word would match the first entry, and "se" would match as a
        // prefix of both SECTION and SEQUENCE.
        if (word.size() < 3)
            return -1;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char above 127 can have.
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The walk stops at the first match, so where a prefix fits several entries the order of
        // keyword_table decides. A faster lookup has to give the same winner.
        for (int k = 0; k < KEYWORD_COUNT; ++k) {
            const std::string entry = keyword_table[static_cast<std::size_t>(k)];
            if (entry.compare(0, word.size(), word) == 0 && entry.size() >= word.size())
                return k;
        }
        return -1;
    };
    int words = 0;
    for (const char* k : keyword_table) {
        const std::string entry = k;
        // Runs one step past the entry's length: a keyword of 4 letters gives 5 words, its
        // prefixes of 1 to 4 letters and then the whole word with an S added, which is too long to
        // match it.
        for (std::size_t n = 1; n <= entry.size() + 1; ++n) {
            std::string word = entry.substr(0, n);
            if (n > entry.size())
                word += 'S';
            // Lowers the letters at even positions, so TEST is tried as tEsT and both lookups have
            // to fold mixed case.
            for (std::size_t i = 0; i < word.size(); i += 2)
                word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
            EXPECT_EQ(keyword_index(word), reference(word)) << word;
            ++words;
        }
    }
    // Guards against a loop that passes because it had nothing to compare, as with a table that
    // had shrunk.
    EXPECT_GT(words, 300);  // every prefix of every keyword was tried
}

TEST(CntlLex, ErrorsNameTheirLine)
{
    // Each pair sits on either side of a limit: a word may have 250 characters but not 251, and a
    // string may have 249 between its quotes but not 250.
    const std::string long_word(251, 'w');
    const std::string ok_word(250, 'w');
    const std::string long_string = "\"" + std::string(250, 's') + "\"";
    const std::string ok_string = "\"" + std::string(249, 's') + "\"";
    const std::string long_number(260, '9');
    // The texts are std::string so that a case can hold a NUL byte, which would end a plain C
    // string. A byte above 127 is refused in the open but accepted between quotes, as the last
    // case shows; a control character such as escape is refused there too.
    const struct {
        std::string text;
        std::string message;  // empty: lexes clean
    } cases[] = {
        {"a\nb\n  5. x", "CONTROL ERROR-> LINE (3) -  INVALID REAL NUMBER"},
        {"-x", "CONTROL ERROR-> LINE (1) -  INVALID CONSTANT"},
        {"+", "CONTROL ERROR-> LINE (1) -  INVALID CONSTANT"},
        {"1e ", "CONTROL ERROR-> LINE (1) -  INVALID FLOATING POINT NUMBER"},
        {"1e+ ", "CONTROL ERROR-> LINE (1) -  INVALID FLOATING POINT NUMBER"},
        {"1.5e", "CONTROL ERROR-> LINE (1) -  INVALID FLOATING POINT NUMBER"},
        {"\n\n\n\n\n\n\n\n\n\n\n{", "CONTROL ERROR-> LINE (12) -  INVALID CHARACTER"},
        {std::string("a ") + '\0', "CONTROL ERROR-> LINE (1) -  INVALID CHARACTER"},
        {"\xb5s", "CONTROL ERROR-> LINE (1) -  INVALID CHARACTER"},
        {"\n\"never closed\n", "CONTROL ERROR-> LINE (2) -  INVALID STRING"},
        {"\"a\x1b[2Jb\"", "CONTROL ERROR-> LINE (1) -  INVALID CHARACTER"},
        {std::string("\"a") + '\0' + "b\"", "CONTROL ERROR-> LINE (1) -  INVALID CHARACTER"},
        {long_word, "CONTROL ERROR-> LINE (1) -  STRING TOO LONG"},
        {"\n" + long_string, "CONTROL ERROR-> LINE (2) -  STRING TOO LONG"},
        {long_number, "CONTROL ERROR-> LINE (1) -  STRING TOO LONG"},
        {ok_word + " " + ok_string + " \"\xb5s\"", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        lex_all(c.text, &error);
        // Only the first 40 characters are printed on a failure, since some of the texts are
        // hundreds of characters long.
        EXPECT_EQ(error, c.message) << c.text.substr(0, 40);
    }
}

TEST(CntlLex, HugeStringStopsEarly)
{
    // A 10 MB string is refused after its first 250 characters.
    std::string text = "\"" + std::string(10 * 1024 * 1024, 'x');
    CntlStream in(text.data(), text.size());
    TokenState ts(in);
    EXPECT_EQ(get_token(ts, 1), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (1) -  STRING TOO LONG");
    // The position shows how much was read: the text has 10,485,761 characters and no closing
    // quote, so a lexer that looked for the end of the string before checking its length would
    // stand far beyond 1000.
    EXPECT_LT(in.tell(), 1000);
}

TEST(CntlLex, OffsetsAndSeeksOnAFile)
{
    // Offsets point at each token's first character, and a seek there reads
    // the same token again, also across the stream's buffer.
    std::string text = "control (\n";
    std::vector<long> offsets;
    for (int i = 0; i < 20000; ++i)
        text += "  lab" + std::to_string(i) + " = 1.5 \"s\"\n";
    // The temporary file is removed by the C library when it is closed, so nothing has to be
    // deleted at the end.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    // A stream opened for update needs a repositioning between writing and reading; this one also
    // puts the lexer at offset 0.
    std::rewind(f);
    CntlStream in(f);
    TokenState ts(in);
    std::vector<std::pair<long, std::string>> labels;
    ASSERT_EQ(get_token(ts, 1), 0);
    while (ts.cls != TOK_EOF) {
        // The only labels in the text are lab0 to lab19999, as "control" is a keyword, so
        // labels[i] belongs to lab followed by i.
        if (ts.cls == TOK_LABEL) {
            std::int32_t at = 0;
            ASSERT_EQ(token_offset(ts, &at), 0);
            EXPECT_EQ(text.compare(static_cast<std::size_t>(at), ts.length, ts.view()), 0);
            labels.emplace_back(at, std::string(ts.view()));
        }
        ASSERT_EQ(get_token(ts, 0), 0);
    }
    EXPECT_EQ(ts.line, 20002);
    // Last, first, middle: this order makes the stream jump backward and forward over long
    // distances, starting from end of file.
    for (std::size_t i : {std::size_t{19999}, std::size_t{0}, std::size_t{10000}}) {
        ASSERT_EQ(in.seek(labels[i].first), 0);
        // A seek moves only the stream, so fresh is 1 again, as for the first token of a file.
        ASSERT_EQ(get_token(ts, 1), 0);
        EXPECT_EQ(ts.view(), labels[i].second);
    }
    std::fclose(f);
}

TEST(CntlMisc, NumberConversion)
{
    // The kind picks both the conversion and its message. Integers are held to 32 bits, so
    // 2147483648 fails by one, and 1e999 is beyond the range of a double. Kind 7 is none of the
    // known ones and gets its own message.
    const struct {
        int kind;
        const char* text;
        int result;
        double value;
        const char* message;
    } cases[] = {
        {NUM_INTEGER, "42", 0, 42.0, nullptr},
        {NUM_INTEGER, "-2147483648", 0, -2147483648.0, nullptr},
        {NUM_INTEGER, "2147483648", -1, 0, "CONTROL ERROR-> UNABLE TO CONVERT 2147483648 TO INTEGER"},
        {NUM_FRACTION, ".5", 0, 0.5, nullptr},
        {NUM_EXPONENT, "5e-3", 0, 5e-3, nullptr},
        {NUM_EXPONENT, "1e999", -1, 0, "CONTROL ERROR-> UNABLE TO CONVERT 1e999 TO FLOATING POINT"},
        {7, "x", -1, 0, "CONTROL ERROR-> INVALID TOKEN CLASS TO CONVERT: x"},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(token_number(c.kind, c.text, &v), c.result) << c.text;
        // For a failed conversion only the result and the message are checked, not what is left in
        // v.
        if (c.message)
            EXPECT_STREQ(current_error_text(), c.message);
        else
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(CntlMisc, SkippingKeepsParenthesisDepth)
{
    const std::string text = "( a ( b ( c ) header ) ) header \"h\" ) rest";
    CntlStream in(text.data(), text.size());
    TokenState ts(in);
    ASSERT_EQ(get_token(ts, 1), 0);
    // Depth goes 1, 2, 3 at the three '(' and back to 0 at the third ')'. The header inside the
    // nested block is passed over, so the next token is the outer one.
    ASSERT_EQ(skip_to_rparen(ts), 0);  // from after the first '('
    ASSERT_EQ(get_token(ts, 0), 0);
    EXPECT_TRUE(ts.is_keyword(KW_HEADER));
    ASSERT_EQ(skip_to_keyword(ts, KW_HEADER), 0);  // the current token counts
    ASSERT_EQ(get_token(ts, 0), 0);
    EXPECT_EQ(ts.view(), "h");
    EXPECT_EQ(skip_to_keyword(ts, KW_TEST), -1);  // stops at the closing ')'
    EXPECT_TRUE(ts.is(TOK_RPAREN));

    // Two blocks open and one closes, so the skip reaches end of file one level deep and has to
    // report it.
    const std::string open = "( ( x )";
    CntlStream in2(open.data(), open.size());
    TokenState ts2(in2);
    ASSERT_EQ(get_token(ts2, 1), 0);
    EXPECT_EQ(skip_to_rparen(ts2), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> MISSING RIGHT PARENTHESIS");

    const std::string majors = "x ( y ) legal";
    CntlStream in3(majors.data(), majors.size());
    TokenState ts3(in3);
    ASSERT_EQ(get_token(ts3, 1), 0);
    ASSERT_EQ(skip_to_major_block(ts3), 0);
    EXPECT_TRUE(ts3.is_keyword(KW_LEGAL));
    // Moves off "legal" to end of file, so that the second search has no major block left to find.
    ASSERT_EQ(get_token(ts3, 0), 0);
    EXPECT_EQ(skip_to_major_block(ts3), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> MISSING MAJOR BLOCK");
}

TEST(CntlMisc, TheByteSkipOfACheckedFileMatchesTheTokenSkip)
{
    // From every '(' both skips end on the same ')' with the same line.
    const std::string text =
        "control ( test = g ( header \"a ( quoted\" # a comment )\n"
        " section = s ( step = 1 ( text = t ( \"two\nlines )\" \"#\" ) ) )\n"
        " table = t ( 1, 2 ) ) )\n";
    CntlStream scan(text.data(), text.size());
    TokenState ts(scan);
    int opens = 0;
    for (int fresh = 1; get_token(ts, fresh) == 0 && ts.cls != TOK_EOF; fresh = 0) {
        if (!ts.is(TOK_LPAREN))
            continue;
        ++opens;
        // Offset and line of the '(' are saved together, because each skip below starts from a new
        // stream that knows neither.
        const long at = ts.offset;
        const int line = ts.line;
        long ends[2];
        int lines[2];
        for (int way = 0; way < 2; ++way) {
            CntlStream in(text.data(), text.size());
            TokenState t(in);
            ASSERT_EQ(in.seek(at), 0);
            // The seek does not tell the TokenState which line it is on, so the line is set by
            // hand. Without this the two ways would still agree, but on a count from the wrong
            // start.
            t.line = line;
            // Reads the '(' again, so both skips begin with it as the current token.
            ASSERT_EQ(get_token(t, 1), 0);
            ASSERT_EQ(way == 0 ? skip_to_rparen(t) : skip_checked_block(t), 0);
            EXPECT_TRUE(t.is(TOK_RPAREN));
            ASSERT_EQ(get_token(t, 0), 0);  // and the lexer goes on from there
            ends[way] = t.offset;
            lines[way] = t.line;
        }
        EXPECT_EQ(ends[0], ends[1]) << "from offset " << at;
        EXPECT_EQ(lines[0], lines[1]) << "from offset " << at;
    }
    // Only real parentheses count: those in the two quoted texts and the comment are not tokens,
    // which leaves the blocks of control, test, section, step, text and table.
    EXPECT_EQ(opens, 6);
    // The block ends inside an open string; only the '(' is read before the skip, so the failure
    // comes from the skip itself.
    const std::string open = "( \"x";
    CntlStream in(open.data(), open.size());
    TokenState t(in);
    ASSERT_EQ(get_token(t, 1), 0);
    EXPECT_EQ(skip_checked_block(t), -1);
}

TEST(CntlMisc, LabelIndexRefusesDuplicates)
{
    LabelIndex index;
    EXPECT_EQ(add_test_label(index, "gain", 10), 0);
    EXPECT_EQ(add_test_label(index, "offs", 20), 0);
    EXPECT_EQ(add_test_label(index, "gain", 30), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> DUPLICATE TEST LABELS");
    // The refused label leaves no entry behind. The lookup below is exact about case, so "GAIN"
    // does not find "gain".
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(find_label(index, "offs")->offset, 20);
    EXPECT_EQ(find_label(index, "GAIN"), nullptr);
}

TEST(CntlMisc, MemoryListFreesEverything)
{
    // The list is shared by the whole process, so it is emptied first; otherwise blocks left by an
    // earlier test would spoil the count of 2 below.
    cntl_free();
    char* a = cntl_strdup("volts");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "volts");
    ASSERT_NE(cntl_alloc(64), nullptr);
    EXPECT_EQ(cntl_mem_count(), 2u);
    EXPECT_EQ(cntl_add_mem(nullptr), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> ILLEGAL MEMORY ADDRESS IS ALLOCATED");
    // Frees what a points to as well, so a must not be used after this.
    cntl_free();  // the sanitizer build reports a leak if anything stays
    EXPECT_EQ(cntl_mem_count(), 0u);
}

}  // namespace
}  // namespace vrx
