// Answer files of unattended runs: what they read as keys and answers, and
// the line and message of what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "ui/answers.h"
#include "ui/keyboard.h"

namespace vrx {
namespace {

// One key code per character, which is how parse_keys returns plain text. Meant for ASCII: where
// char is signed, a byte above 127 would become a negative code.
std::vector<int> chars(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

// The first list is taken by value, so the caller's own list is not extended.
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AnswerKeys, NamedKeysAndCharacters)
{
    const struct {
        const char* text;
        std::vector<int> keys;
    } cases[] = {
        {"2<RETURN>", {'2', key::RETURN}},
        {"<ENTER><ESC><BS>", {key::RETURN, key::ESCAPE, key::BACKSPACE}},
        {"<F1><F2><F8><F10>", {key::f(1), key::f(2), key::f(8), key::f(10)}},
        {"<UP><DOWN><LEFT><RIGHT><PGUP><PGDN>",
         {key::UP, key::DOWN, key::LEFT, key::RIGHT, key::PPAGE, key::NPAGE}},
        {"a b<SPACE>", {'a', ' ', 'b', ' '}},
        {"<LT>RETURN>", cat({'<'}, chars("RETURN>"))},
        {"1*<CTRL-C>", {'1', '*', key::CTRL_C}},
        {"\"quoted\" #not a comment", chars("\"quoted\" #not a comment")},
    };
    // The trace adds the key text to a failure message, since the cases share the same assertions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> keys;
        ASSERT_EQ(parse_keys(c.text, &keys), 0) << current_error_text();
        EXPECT_EQ(keys, c.keys);
    }
    // Written back, the keys read the same.
    std::vector<int> keys;
    // The written form may differ from what was read: the blank comes back as <SPACE>, and the <
    // stays <LT> because a bare one would open a key name. What must match is the key codes, which
    // the second parse compares.
    ASSERT_EQ(parse_keys("B01<LT>0123 <F2><RETURN>", &keys), 0);
    EXPECT_EQ(key_text(keys), "B01<LT>0123<SPACE><F2><RETURN>");
    std::vector<int> again;
    ASSERT_EQ(parse_keys(key_text(keys), &again), 0);
    EXPECT_EQ(again, keys);
}

// Names are matched by case, so <return> is refused although <RETURN> is a key. The message quotes
// the name as typed, or the rest of the text from the < when no > follows.
TEST(AnswerKeys, UnknownNamesAndControlCharactersAreRefused)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"<RETRUN>", "VEXA ERROR-> UNKNOWN KEY NAME <RETRUN> (<LT> TYPES A <)"},
        {"<return>", "VEXA ERROR-> UNKNOWN KEY NAME <return> (<LT> TYPES A <)"},
        {"<>", "VEXA ERROR-> UNKNOWN KEY NAME <> (<LT> TYPES A <)"},
        {"1<RETURN", "VEXA ERROR-> KEY NAME WITHOUT ITS CLOSING > (<RETURN)"},
        {"a\tb", "VEXA ERROR-> KEY TEXT HOLDS A CONTROL CHARACTER (code 9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> keys;
        EXPECT_EQ(parse_keys(c.text, &keys), -1);
        EXPECT_STREQ(current_error_text(), c.message);
    }
}

TEST(AnswerFiles, KeysAheadAndAnswersInTheirOrder)
{
    const std::string text =
        "# an answer file\n"
        "\n"
        "keys <RETURN>\n"
        "   once   \"Enter DUT Serial Number\"   B010123<RETURN>   \n"
        "always \"PRESS RETURN KEY TO CONTINUE\" <RETURN>\r\n"
        "keys 2<RETURN>\n"
        "\t# indented comment\n"
        "once \"=> odd \" text\" x\n";
    AnswerFile file;
    // Starts at -1 so that the 0 expected after success proves that parse_answers wrote it.
    int line = -1;
    ASSERT_EQ(parse_answers(text, &file, &line), 0) << current_error_text();
    EXPECT_EQ(line, 0);
    // The two keys lines are joined in file order, although two answers stand between them.
    EXPECT_EQ(file.keys_ahead, (std::vector<int>{key::RETURN, '2', key::RETURN}));
    ASSERT_EQ(file.answers.size(), 3u);
    EXPECT_FALSE(file.answers[0].always);
    EXPECT_EQ(file.answers[0].text, "Enter DUT Serial Number");
    // The blanks after <RETURN> in the file are dropped; otherwise codes for ' ' would follow
    // here.
    EXPECT_EQ(file.answers[0].keys, cat(chars("B010123"), {key::RETURN}));
    EXPECT_EQ(file.answers[0].line, 4);
    EXPECT_TRUE(file.answers[1].always);
    EXPECT_EQ(file.answers[1].line, 5);
    // The text ends at the second quote; the rest are keys.
    EXPECT_EQ(file.answers[2].text, "=> odd ");
    EXPECT_EQ(file.answers[2].keys, chars("text\" x"));
    EXPECT_EQ(file.answers[2].line, 8);
}

TEST(AnswerFiles, EachFaultGivesItsLineAndMessage)
{
    // Some cases sit at or past a limit: 81 letters are one more than an 80-column row, and "keys
    // " with 260 digits makes 265 characters against 256. The byte 0xC3 is reported as 195, so
    // bytes are counted as unsigned, and text outside ASCII is refused.
    const struct {
        std::string text;
        int line;
        const char* message;
    } cases[] = {
        {"answer \"X\" 1", 1, "VEXA ERROR-> ANSWER LINE IS NOT keys, once OR always (answer)"},
        {"\nkeys\n", 2, "VEXA ERROR-> NO KEYS AFTER keys IN ANSWER FILE"},
        {"once X 1", 1, "VEXA ERROR-> NO \"SCREEN TEXT\" AFTER once IN ANSWER FILE"},
        {"always", 1, "VEXA ERROR-> NO \"SCREEN TEXT\" AFTER always IN ANSWER FILE"},
        {"once \"X 1", 1, "VEXA ERROR-> SCREEN TEXT WITHOUT ITS CLOSING QUOTE (\"X 1)"},
        {"once \"\" 1", 1, "VEXA ERROR-> EMPTY SCREEN TEXT IN ANSWER FILE"},
        {"#\nonce \"X\"   \n", 2, "VEXA ERROR-> NO KEYS FOR SCREEN TEXT \"X\""},
        {"once \"" + std::string(81, 'A') + "\" 1", 1,
         "VEXA ERROR-> SCREEN TEXT LONGER THAN A ROW (AAAAAAAAAAAAAAAAAAAA)"},
        {"keys 1\nkeys " + std::string(260, '1'), 2, "VEXA ERROR-> ANSWER LINE LONGER THAN 256 CHARACTERS"},
        {"once \"X\" 1\nkeys a\x01", 2, "VEXA ERROR-> ANSWER LINE HOLDS A CONTROL CHARACTER (code 1)"},
        {"once \"X\" <F11>", 1, "VEXA ERROR-> UNKNOWN KEY NAME <F11> (<LT> TYPES A <)"},
        {std::string("keys \xC3\xA9"), 1, "VEXA ERROR-> ANSWER LINE HOLDS A CONTROL CHARACTER (code 195)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AnswerFile file;
        int line = 0;
        EXPECT_EQ(parse_answers(c.text, &file, &line), -1);
        EXPECT_EQ(line, c.line);
        EXPECT_STREQ(current_error_text(), c.message);
        // Two of the cases have a good first line, "keys 1" and "once \"X\" 1", whose results must
        // be dropped when the second line fails.
        EXPECT_TRUE(file.answers.empty() && file.keys_ahead.empty()) << "nothing of a refused file is kept";
    }
}

TEST(AnswerFiles, AtMostFiveHundredAnswers)
{
    std::string text;
    // The lines are identical, so this also shows that repeated answers are accepted and counted
    // one by one.
    for (std::size_t i = 0; i < ANSWERS_MAX; ++i)
        text += "always \"X\" 1\n";
    AnswerFile file;
    int line = 0;
    ASSERT_EQ(parse_answers(text, &file, &line), 0);
    EXPECT_EQ(file.answers.size(), ANSWERS_MAX);
    text += "once \"Y\" 2\n";
    EXPECT_EQ(parse_answers(text, &file, &line), -1);
    EXPECT_EQ(line, 501);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> MORE THAN 500 ANSWERS IN ANSWER FILE");
}

}  // namespace
}  // namespace vrx
