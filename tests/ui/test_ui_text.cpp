// The layout and input rules of the operator interface, on values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/error.h"
#include "ui/menu_badj.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_init.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

// Checks the interface's layout and entry rules by passing values in and comparing what comes
// back, with no keys queued and no terminal. Most tests walk a table of cases placed on both sides
// of a limit, and print the failing input. The box tests cover cutting and centring, the later
// ones number, menu, list and looping text. The routines checked here for single keystrokes and
// prefixes are the rules behind the interactive entry. Only the adjust bar test works on shared
// state, the error text and the bar itself.
TEST(BoxLayout, LongLinesAreCutToSixtyAndMarked)
{
    // 76 characters is the full width and passes uncut. A longer line keeps 60, and the
    // 16-character notice brings it back to exactly 76.
    EXPECT_EQ(truncate_line(std::string(76, 'a')), std::string(76, 'a'));
    const std::string cut = truncate_line(std::string(100, 'b'));
    EXPECT_EQ(cut, std::string(60, 'b') + "<LINE TRUNCATED>");
    EXPECT_EQ(cut.size(), 76u);
}

TEST(BoxLayout, BlockOfTwelveLinesEndsInTheTruncationNotice)
{
    Lines twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("LINE " + std::to_string(i));
    const auto rows = block_rows(twelve);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows.front().row, 0);
    EXPECT_EQ(rows[9].text, "LINE 10");
    EXPECT_EQ(rows[10].row, 10);
    EXPECT_EQ(rows[10].text, TOO_MANY_LINES);

    // Exactly eleven lines fit, and the last row then holds text instead of the notice.
    Lines eleven(twelve.begin(), twelve.end() - 1);
    const auto all = block_rows(eleven);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[10].text, "LINE 11");
}

TEST(BoxLayout, BlocksAreCentredAsAWholeAndWarningsLineByLine)
{
    // The rows agree with (10 - lines) / 2 without the fraction: 3 lines give 7 / 2 = 3. Eleven
    // lines give row 0, not a negative one.
    struct Case {
        int lines;
        int first_row;
    } cases[] = {{1, 4}, {2, 4}, {3, 3}, {10, 0}, {11, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(block_first_row(c.lines), c.first_row) << c.lines;

    // The longest line sets the column for the whole block: (76 - 4) / 2 = 36, and the shorter
    // "AB" starts there too. A full-width block starts at 1 although the same sum gives 0.
    EXPECT_EQ(block_column({"ABCD", "AB"}), 36);
    EXPECT_EQ(block_column({std::string(100, 'x')}), 1);  // cut to 76: full width
    const std::string w = warning_line("ABCD");
    EXPECT_EQ(w.size(), 76u);
    EXPECT_EQ(w.find("ABCD"), 36u);
}

TEST(BoxLayout, PopupLinesAreCutWithStarsAndCentred)
{
    const std::string seventy(70, 'p');
    // 57 characters and three stars fill the 60 columns. The caller's string must stay as it was,
    // which is checked below.
    const std::string shown = popup_line(seventy);
    EXPECT_EQ(shown, std::string(57, 'p') + "***");
    EXPECT_EQ(seventy, std::string(70, 'p'));
    EXPECT_EQ(popup_line("AB").find("AB"), 29u);
}

TEST(NumberEntry, AcceptablePrefixes)
{
    // The question is whether the text may stand while typing, not whether it is complete, so a
    // lone sign, a point or "1e" passes. Positive exponents stop at 37, which is why typing 1e40
    // gets no further than 1e4. A sign fits only at the start or right after the e.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"+", true},    {"-", true},     {".", true},    {"+.", true},  {"-.", true},
        {"1", true},    {"-5", true},    {"1.5", true},  {"1e", true},  {"1e3", true},
        {"1e37", true}, {"1e-40", true}, {"1e+3", true}, {"1e4", true}, {"1e40", false},
        {"1e38", false}, {"1.2.3", false}, {"1e3e", false}, {"e", false}, {"1-", false},
        {"1+2", false}, {"12a", false},  {"1 2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_number_prefix(c.text), c.ok) << c.text;
}

TEST(Header, LongValuesShowTwentyCharactersAndDots)
{
    // Up to 24 characters are shown whole. From 25 on, 20 characters and the four of " ..." take
    // the same 24 columns.
    EXPECT_EQ(header_value(std::string(30, 'D')), std::string(20, 'D') + " ...");
    EXPECT_EQ(header_value(std::string(24, 'D')), std::string(24, 'D'));
    EXPECT_EQ(header_value(std::string(25, 'D')), std::string(20, 'D') + " ...");
    EXPECT_STREQ(header_label(3), "LOOPING  : ");
    // An index without a label gives an empty string, not a null pointer.
    EXPECT_STREQ(header_label(8), "");
}

TEST(Colours, PcAttributesAndSettings)
{
    const PcAttr a = split_pc_attr(30);  // 0x1E: colour 6 bright on colour 1
    EXPECT_EQ(a.fg, 6);
    EXPECT_EQ(a.bg, 1);
    EXPECT_TRUE(a.bright);
    EXPECT_FALSE(a.blink);
    EXPECT_FALSE(a.reverse);
    // 0x88 sets the bright bit (0x08) and the blink bit (0x80) with both colours 0, and this
    // pairing reads as reverse.
    const PcAttr both = split_pc_attr(0x88);
    EXPECT_TRUE(both.reverse);

    // Text that is not a number from 0 to 255 gives the default, which is 4 here. The last case is
    // 2^32 + 30, so a conversion that wrapped would return a plausible 30.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"30", 30}, {"300", 4}, {"256", 4}, {"255", 255}, {"x", 4}, {"-1", 4}, {nullptr, 4},
                 {"4294967326", 4}};  // too large for an int: not wrapped to 30
    for (const auto& c : cases)
        EXPECT_EQ(parse_pc_attr(c.text, DEFAULT_CHAR), c.value) << (c.text ? c.text : "null");
}

TEST(MenuLayout, ItemsFillColumnsTopDown)
{
    // i is the item's index on the page and r the number of items there. Column height is r over
    // the column count, rounded up: 11 items in two columns give 6, so index 10 is fifth in the
    // second column and lands on row 5. Columns of ten start at row 0, shorter ones at row 1.
    struct Case {
        int i, r, row, col;
    } cases[] = {
        {0, 10, 0, 31}, {9, 10, 9, 31},                   // ten: one column from row 0
        {0, 5, 1, 31},                                    // fewer: from row 1
        {0, 11, 1, 17}, {5, 11, 6, 17}, {6, 11, 1, 41},   // eleven: 6 + 5
        {10, 11, 5, 41},
        {0, 30, 0, 5}, {10, 30, 0, 29}, {29, 30, 9, 53},  // thirty: three of 10
        {0, 21, 1, 5}, {7, 21, 1, 29},                    // 21: three of 7
        {0, 1, 1, 31},                                    // a lone item (page 2 of 31)
    };
    for (const auto& c : cases) {
        const ItemPlace p = item_place(c.i, c.r);
        EXPECT_EQ(p.row, c.row) << c.i << " of " << c.r;
        EXPECT_EQ(p.col, c.col) << c.i << " of " << c.r;
    }
}

TEST(MenuDigits, TrailingNumberMustBeAnItem)
{
    // The digit is judged by the number it would complete: "4" and 0 make 40, which is allowed
    // with 40 items, while 47 is not. A number cannot begin with 0. In a list only the digits
    // after the last separator count, so "1,4-1" and 1 make 11, too many for ten items.
    EXPECT_TRUE(digit_ok("", 4, 40));
    EXPECT_TRUE(digit_ok("4", 0, 40));
    EXPECT_FALSE(digit_ok("4", 7, 40));
    EXPECT_TRUE(digit_ok("4", 7, 47));
    EXPECT_FALSE(digit_ok("", 0, 40));
    EXPECT_TRUE(digit_ok("1,4-", 6, 10));
    EXPECT_FALSE(digit_ok("1,4-1", 1, 10));
    EXPECT_FALSE(digit_ok("99999999", 9, 10));
}

TEST(TestList, Validity)
{
    // Descending ranges, repeats, open ranges and a trailing comma are all valid. Spaces are not:
    // recalling a list from a file strips them first.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},        {"1", true},     {"1,4-6,8-", true}, {"6-4", true}, {"3,3", true},
        {"1,", true},      {",1", false},   {"1,,2", false},    {"0", false},  {"11", false},
        {"1-11", false},   {"1--", false},  {"-1", false},      {"1 ,2", false}, {"a", false},
        {"10-1", true},    {"1-,2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_list(c.text, 10) == 0, c.valid) << c.text;
}

TEST(TestList, RunOrder)
{
    // An open range runs to the last item, here 10, and a descending one runs backwards. Repeats
    // are kept, so "3,3" runs test 3 twice. A malformed list gives the same empty result as an
    // empty one, so only valid_list tells them apart.
    struct Case {
        const char* text;
        NumberList run;
    } cases[] = {
        {"1,4-6,8-", {1, 4, 5, 6, 8, 9, 10}},
        {"6-4", {6, 5, 4}},
        {"3,3", {3, 3}},
        {"10-", {10}},
        {"2,", {2}},
        {"", {}},
        {"1,,2", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_list(c.text, 10), c.run) << c.text;
}

TEST(Looping, Parse)
{
    // Letters work in either case and a count may follow at once. X, C and ? set the action to 2,
    // 1 and 0, and P sets stop_on to 0. What the text leaves out keeps -1 for the count and for
    // stop_on.
    struct Case {
        const char* text;
        int count, stop_on, action;
    } cases[] = {
        {"x3p", 3, 0, 2},
        {"", -1, -1, 0},  // the VEXAFAIL default (ASK here)
        {"C", -1, -1, 1},
        {"10?f", 10, -1, 0},
        {"5X2", 2, -1, 2},          // a later count overrides
        {"99999999", 32767, -1, 0},  // held to the counter's range
    };
    for (const auto& c : cases) {
        LoopingCriteria out;
        parse_looping(c.text, &out);
        EXPECT_EQ(out.loop_count, c.count) << c.text;
        EXPECT_EQ(out.stop_on, c.stop_on) << c.text;
        EXPECT_EQ(out.action, c.action) << c.text;
    }
}

TEST(Looping, EditorKeysAndHelpLines)
{
    EXPECT_TRUE(looping_key_ok("", 'x', 35));
    EXPECT_TRUE(looping_key_ok("1", '0', 35));
    // A count cannot begin with 0, neither in empty text nor after a letter; after a 1 the same
    // key is fine.
    EXPECT_FALSE(looping_key_ok("", '0', 35));
    EXPECT_FALSE(looping_key_ok("X", '0', 35));
    EXPECT_FALSE(looping_key_ok("", 'Z', 35));
    // The limit of 35 leaves room for 34 characters, so the next one is refused even though it is
    // a digit.
    EXPECT_FALSE(looping_key_ok(std::string(34, '1'), '1', 35));

    // The argument is the action, and the star marks the line in force: 2 marks X, 0 marks ? and 1
    // marks C.
    const auto abort_lines = looping_help_lines(2);
    ASSERT_EQ(abort_lines.size(), 11u);
    EXPECT_EQ(abort_lines[4], "*   X      Abort loop");
    EXPECT_EQ(abort_lines[6], "    ?      Ask operator what to do");
    EXPECT_EQ(abort_lines[10], "*   F      Perform ACTION if test fails");
    EXPECT_EQ(looping_help_lines(0)[6], "*   ?      Ask operator what to do");
    EXPECT_EQ(looping_help_lines(1)[5], "*   C      Continue (ignore result)");
}

TEST(InlineChoice, OptionsLongerThan73AreRefused)
{
    // Five options of " n)" + 11 characters: 5 x 14 = 70; one more
    // character in four of them gives 74.
    Items items = {"AAAAAAAAAAAA", "BBBBBBBBBBBB", "CCCCCCCCCCCC", "DDDDDDDDDDDD", "EEEEEEEEEEE"};
    ASSERT_EQ(inline_options(items).size(), 74u);
    EXPECT_EQ(select_inline("PICK:", items, 0), -1);
    // One character less makes 73, the longest row accepted.
    items.back().pop_back();
    ASSERT_EQ(inline_options(items).size(), 73u);
    EXPECT_EQ(select_inline("PICK:", items, 2), 2);  // no operator: the current one
}

TEST(AdjustBar, LabelsAndRange)
{
    // The row has 61 characters, one for each index from 0 to 60. It starts at screen column 7, so
    // "MID" at column 36 is found at 29 and its middle letter stands on 30, the centre.
    const AdjustLabels ok = {"LO", "MID", "HIGH"};
    const std::string row = adjust_label_row(&ok);
    EXPECT_EQ(row.size(), 61u);
    EXPECT_EQ(row.substr(0, 2), "LO");
    EXPECT_EQ(row.substr(36 - 7, 3), "MID");
    EXPECT_EQ(row.substr(row.size() - 4), "HIGH");
    // One label over seven characters discards the whole set, so the short ones are not used
    // either.
    const AdjustLabels eight = {"12345678", "C", "R"};
    EXPECT_EQ(adjust_label_row(&eight), ADJUST_DEFAULT_LABELS);
    EXPECT_EQ(adjust_label_row(nullptr), ADJUST_DEFAULT_LABELS);
    // The columns follow 37 - n / 2 in whole numbers, so a label of even length leans one place to
    // the left.
    const int cols[] = {37, 36, 36, 35, 35, 34, 34};
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(centre_label_column(n), cols[n - 1]);

    // Cleared first so that the text compared below can only come from this call.
    clear_error();
    EXPECT_EQ(show_adjust_bar(61), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> BODY ADJUST INDEX OUT OF RANGE [0,60]");
    EXPECT_EQ(show_adjust_bar(-1), -1);
    EXPECT_EQ(show_adjust_bar(0), 0);
    EXPECT_EQ(show_adjust_bar(60), 0);
    hide_adjust_bar();
}

}  // namespace
}  // namespace vrx
