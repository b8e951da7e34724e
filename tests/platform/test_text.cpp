#include <gtest/gtest.h>

#include "platform/text.h"

using namespace vrx;

TEST(Text, ParseLongTakesOnlyAWholeNumberInRange)
{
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
