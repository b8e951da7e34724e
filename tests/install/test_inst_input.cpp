/*
 * Checks how typed answers are turned into values, how long messages are laid out and how lines
 * are read. The text functions are driven from tables of inputs and results. AnswerReader is tried
 * on a pipe and on a pseudo-terminal because discard_pending treats them differently: piped
 * answers stay, while lines typed ahead at a terminal are dropped.
 */
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "install/inst_input.h"

namespace vrx::install {
namespace {

TEST(ParseDecimal, TakesWholeDecimalAnswersOnly)
{
    // Blanks around the number and a carriage return at its end are accepted. 4294967298 is 2^32 +
    // 2, so narrowing it to 32 bits would give 2, a valid menu number; it must come back whole.
    struct Case {
        const char* answer;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0},          {"7", 7},           {"  127\t", 127},  {"+3", 3},
        {"-1", -1},        {"12\r", 12},       {"007", 7},        {"", std::nullopt},
        {"   ", std::nullopt}, {"abc", std::nullopt}, {"2x", std::nullopt},
        {"1.5", std::nullopt}, {"0x1", std::nullopt}, {"1 2", std::nullopt},
        {"+-5", std::nullopt}, {"- 5", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt},
        // Too big for any board setting: refused as out of range, not wrapped.
        {"99999999999999999999999", LLONG_MAX},
        {"-99999999999999999999999", LLONG_MIN},
        {"4294967298", 4294967298LL},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.answer), c.value) << '"' << c.answer << '"';
}

TEST(DriveLetter, OnlyAsciiLetters)
{
    for (char c : std::string("AZaz")) EXPECT_TRUE(is_drive_letter(c)) << c;
    // The first four are the ASCII neighbours of A, Z, a and z, which catches a bound that is off
    // by one.
    for (char c : std::string("@[`{09 \n\t:\\")) EXPECT_FALSE(is_drive_letter(c)) << int(c);
    EXPECT_FALSE(is_drive_letter('\xC3'));  // first byte of an accented letter in UTF-8
}

TEST(DriveLetter, AnAnswerNamesOneDriveOrNone)
{
    // A drive of 0 means the answer names none; one colon after the letter is allowed and the
    // letter's case is kept.
    const struct {
        const char* answer;
        char drive;
    } cases[] = {
        {"d", 'd'}, {"D", 'D'}, {" c ", 'c'}, {"c:", 'c'}, {"c\r", 'c'},
        {"cc", 0},  {"c:\\", 0}, {"c d", 0}, {"", 0},      {":", 0},   {"1", 0}, {"\xC3\xA9", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(drive_of_answer(c.answer), c.drive) << c.answer;
}

TEST(Columns, LongLinesBreakWithinEightyColumns)
{
    // With 8 spaces of indent the text is 63 columns wide up to the slash after the p's; the 30
    // q's would make it 93, so the break comes after that slash.
    const std::string path = "/home/someone/" + std::string(40, 'p') + "/" + std::string(30, 'q') + "/drives/z";
    const struct {
        std::string text;
        std::string laid_out;
    } cases[] = {
        {"    short line", "    short line"},
        {"        " + path, "        /home/someone/" + std::string(40, 'p') + "/\n        " + std::string(30, 'q') +
                                 "/drives/z"},
        {"    " + std::string(70, 'w') + " more words here", "    " + std::string(70, 'w') + " more\n        words here"},
        {"    " + std::string(100, 'x'), "    " + std::string(76, 'x') + "\n        " + std::string(24, 'x')},
        {"a\n" + std::string(81, 'b'), "a\n" + std::string(80, 'b') + "\n        b"},
    };
    for (const auto& c : cases) {
        const std::string out = within_columns(c.text, "        ");
        EXPECT_EQ(out, c.laid_out);
        size_t start = 0;
        for (size_t nl; (nl = out.find('\n', start)) != std::string::npos || start < out.size(); start = nl + 1) {
            // The last line has no newline, so its end is the end of the text; start then passes
            // out.size() and the loop stops.
            if (nl == std::string::npos) nl = out.size();
            EXPECT_LE(nl - start, 80u) << out;
        }
    }
}

TEST(AnswerReader, PipedInputIsOneAnswerPerLineAndEndsCleanly)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const char text[] = "d\n2\r\n\nlast";
    ASSERT_EQ(write(p[1], text, std::strlen(text)), ssize_t(std::strlen(text)));
    // With the write end closed, a read past the last answer finds the end instead of waiting.
    close(p[1]);
    AnswerReader r(p[0]);
    std::string line;
    std::vector<std::string> got;
    r.discard_pending();  // piped answers are never thrown away
    while (r.read_line(line)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"d", "2\r", "", "last"}));
    EXPECT_FALSE(r.read_line(line));  // still ended: no endless loop
    close(p[0]);
}

TEST(AnswerReader, OverlongLineIsCutNotHeld)
{
    // Far over the limit, and just over it (its end read with its overlong part).
    for (std::size_t length : {std::size_t{60000}, AnswerReader::kMaxLine + 4}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        const std::string text = std::string(length, 'x') + "\n5\n";
        // All is written before the first read, so it must fit in the pipe's buffer: 60003 bytes
        // for the 60000 case, against the usual 65536 on Linux.
        ASSERT_EQ(write(p[1], text.data(), text.size()), ssize_t(text.size()));
        close(p[1]);
        AnswerReader r(p[0]);
        std::string line;
        ASSERT_TRUE(r.read_line(line));
        EXPECT_EQ(line, std::string(AnswerReader::kMaxLine, 'x')) << length;
        // The rest of the cut line is dropped, so the next answer is the 5 and not more x's.
        ASSERT_TRUE(r.read_line(line));
        EXPECT_EQ(line, "5");
        EXPECT_FALSE(r.read_line(line));
        close(p[0]);
    }
}

TEST(AnswerReader, TerminalTypeAheadIsDiscarded)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag &= ~ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

    AnswerReader r(slave);
    const char early[] = "1\n";
    ASSERT_EQ(write(master, early, 2), 2);
    pollfd pf{slave, POLLIN, 0};
    // Without this wait the line could arrive after the discard and be read as the answer.
    ASSERT_EQ(poll(&pf, 1, 10000), 1);  // the early line has reached the terminal
    r.discard_pending();
    const char answer[] = "2\n";
    ASSERT_EQ(write(master, answer, 2), 2);
    std::string line;
    ASSERT_TRUE(r.read_line(line));
    EXPECT_EQ(line, "2");

    close(master);  // hang-up: the reader sees the end, not an error loop
    EXPECT_FALSE(r.read_line(line));
    close(slave);
}

}  // namespace
}  // namespace vrx::install
