/*
 * Runs the text helpers over tables of inputs, mostly the edges: empty text, trailing characters,
 * values out of range. Failing rows name their input, so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/text.h"

using namespace vrx;

TEST(Text, ParseLongTakesOnlyAWholeNumberInRange)
{
    // Base 0 takes the base from the prefix, so "0x10" gives 16; leading blanks are accepted,
    // trailing characters are not.
    struct Case {
        const char* text;
        int base;
        long low, high;
        bool ok;
        long value;
    } cases[] = {
        {"87", 10, 0, 127, true, 87},   {"128", 10, 0, 127, false, 0},
        {"-1", 10, 0, 3, false, 0},     {"3x", 10, 0, 3, false, 0},
        {"", 10, 0, 3, false, 0},       {"99999999999999999999", 10, 0, 3, false, 0},
        {"3F", 16, 0, 255, true, 0x3F}, {"0x10", 0, 0, 255, true, 16},
        {" 5", 10, 0, 9, true, 5},      {"-", 10, -9, 9, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -42, so finding it afterwards shows that a refused text leaves the output
        // untouched.
        long v = -42;
        EXPECT_EQ(parse_long(c.text, c.base, c.low, c.high, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -42) << c.text;
    }
}

TEST(Text, TrimAndCase)
{
    EXPECT_EQ(trim("  *IDN? \r\n"), "*IDN?");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(lower_case("ReAd 5"), "read 5");
    EXPECT_EQ(upper_case("*idn?"), "*IDN?");
}

TEST(Strings, UpperCaseSkipWordsAndRevisions)
{
    std::string s = "john q public 1";
    to_upper(s);
    EXPECT_EQ(s, "JOHN Q PUBLIC 1");
    EXPECT_STREQ(skip_words("  one two  three", 2), "three");
    // Running out of words gives an empty string, not null.
    EXPECT_STREQ(skip_words("one", 3), "");

    // A keyword without a number gives "0.0" and a missing minor part becomes 0, while text
    // without the keyword gives nothing.
    struct Case {
        const char* text;
        std::optional<std::string> revision;
    } cases[] = {
        {"$Revision: 1.7 $", "1.7"},
        {"$Revision$", "0.0"},
        {"no dollar here", std::nullopt},
        {"$only one", std::nullopt},
        {"$Id: x $", std::nullopt},
        {"xx $Revision: 12.345 $ yy", "12.345"},
        {"$Revision:3.1$", "3.1"},
        {"$Revision: 7 $", "7.0"},
        // Too long for an int: held at the limit, not wrapped round.
        {"$Revision: 4294967297.2 $", "2147483647.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_revision(c.text), c.revision) << c.text;
}


TEST(Text, LeadingNumberIsNothingWhereNoNumberBegins)
{
    // Hexadecimal is not read: "0x1F" gives the 0 before the x and uses one character. Skipped
    // blanks count as used, so " +7;" uses three.
    struct Case {
        const char* text;
        std::optional<double> value;
        std::size_t used;
    } cases[] = {
        {"500e6", 500e6, 5},    {"5V", 5.0, 1},        {"  -2.5", -2.5, 6}, {"1E3HZ", 1000.0, 3},
        {".5", 0.5, 2},          {"X", std::nullopt, 0}, {"", std::nullopt, 0}, {"NAN", std::nullopt, 0},
        {"INF", std::nullopt, 0}, {"1e999", std::nullopt, 0}, {"-", std::nullopt, 0},
        {"0x1F", 0.0, 1},        {"-0X10", -0.0, 2},    {" +7;", 7.0, 3},     {"infinity", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::size_t used = 0;
        // The comparison treats -0.0 and 0.0 as equal, so the sign of the "-0X10" row is not
        // checked.
        EXPECT_EQ(leading_number(c.text, &used), c.value) << c.text;
        if (c.value) {
            EXPECT_EQ(used, c.used) << c.text;
        }
    }
}
