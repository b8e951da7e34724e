// The small station text files the station and vrxcheck read alike: the
// station names of sysn_cfg, the calibration lines of cal_cfg and the DUT
// types of dutlist, each with the check the engineers' checker makes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cal_cfg.h"
#include "core/dutlist.h"
#include "core/sysn_cfg.h"
#include "platform/error.h"

using namespace vrx;

namespace {

// A stream holding `content`, closed when it goes.
struct Text {
    // fwrite takes the length, so NULs inside the content reach the file. The rewind is needed
    // between writing and reading the same stream, and sets the readers at the first byte.
    explicit Text(const std::string& content) : f(std::tmpfile())
    {
        std::fwrite(content.data(), 1, content.size(), f);
        std::rewind(f);
    }
    // Closing also deletes the temporary file. The stream belongs to this struct, so a reader must
    // leave it open and a Text must not be copied, or it would be closed twice.
    ~Text() { std::fclose(f); }
    std::FILE* f;
};

}  // namespace

TEST(StationName, FirstMatchingLineGivesTheName)
{
    // The name is the first word after the number, and a matching number without a name does not
    // end the search: '1' alone is passed over for '1 LATER'. 4294967297 is 2 to the 32nd plus 1
    // and would become 1 if cut to 32 bits.
    struct Case {
        const char* content;
        const char* name;
    } cases[] = {
        {"# stations\n\n1 BENCH-A\n", "BENCH-A"},
        {"  \t1   BENCH-A extra words\n", "BENCH-A"},
        {"2 BENCH-B\n", ""},
        {"1\n1 LATER\n", "LATER"},
        {"#1 NOT-THIS\n1 THIS\n", "THIS"},
        {"4294967297 WRAPPED\n1 RIGHT\n", "RIGHT"},  // not read as station 1
    };
    for (const auto& c : cases) {
        Text text(c.content);
        std::string name;
        read_station_name(text.f, 1, name);
        EXPECT_EQ(name, c.name) << c.content;
    }
}

TEST(StationName, OverLongLineDoesNotBreakIntoAFalseLine)
{
    // The tail of the long comment would read as "1 WRONG" if it were taken
    // as a line of its own.
    Text text("# " + std::string(79, 'x') + "1 WRONG\n2 OTHER\n");
    std::string name;
    read_station_name(text.f, 1, name);
    EXPECT_EQ(name, "");
}

TEST(StationNames, TheCheckFindsWhatTheStationWouldSkip)
{
    // line is 0 for a good file, otherwise the number of the faulty line. The last row has 2 + 79
    // = 81 characters, one over the limit. A row with rc 0 compares an empty text, in which the
    // empty message is found at 0.
    const struct {
        std::string content;
        int rc, line;
        const char* message;  // a part of it
    } cases[] = {
        {"# stations\n\n1 BENCH-A\n2 BENCH-B\n", 0, 0, ""},
        {"1 BENCH-A\nBENCH-B\n", -1, 2, "LINE IS NO STATION NUMBER AND NAME"},
        {"1\n", -1, 1, "LINE IS NO STATION NUMBER AND NAME"},
        {"1 A\n1 B\n", -1, 2, "STATION 1 IS NAMED TWICE"},
        {"1 " + std::string(79, 'N') + "\n", -1, 1, "LONGER THAN 80 CHARACTERS"},
    };
    for (const auto& c : cases) {
        Text text(c.content);
        std::vector<StationLine> stations;
        int line = -1;
        // Without this the error text of the row before could satisfy this one.
        clear_error();
        EXPECT_EQ(check_sysn_cfg(text.f, &stations, &line), c.rc) << c.content;
        EXPECT_EQ(line, c.line) << c.content;
        EXPECT_NE(std::string(c.rc ? current_error_text() : "").find(c.message), std::string::npos)
            << c.content << ": " << current_error_text();
    }
    Text shipped("1 BENCH-A\n2 BENCH-B\n");
    std::vector<StationLine> stations;
    int line = 0;
    ASSERT_EQ(check_sysn_cfg(shipped.f, &stations, &line), 0);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[1].number, 2);
    EXPECT_EQ(stations[1].name, "BENCH-B");
}

TEST(CalibrationLines, FourLinesOfFortyNineCharactersAreKept)
{
    const std::string long_line(60, 'L');
    Text text("ONE\r\nTWO\n" + long_line + "\nFOUR\nFIVE\n");
    CalLines lines;
    read_cal_lines(text.f, &lines);
    EXPECT_EQ(lines[0], "ONE");
    EXPECT_EQ(lines[1], "TWO");
    EXPECT_EQ(lines[2], std::string(49, 'L'));  // its rest is not the next line
    EXPECT_EQ(lines[3], "FOUR");

    const struct {
        std::string content;
        int rc, line;
        const char* message;
    } cases[] = {
        {"A\nB\nC\nD\n", 0, 0, ""},
        {"A\n" + std::string(49, 'x') + "\n", 0, 0, ""},
        {"A\n" + std::string(50, 'x') + "\n", -1, 2, "LINE LONGER THAN 49 CHARACTERS"},
        {"A\nB\nC\nD\nE\n", -1, 5, "MORE THAN 4 LINES"},
    };
    for (const auto& c : cases) {
        Text t(c.content);
        int line = -1;
        clear_error();
        EXPECT_EQ(check_cal_cfg(t.f, &lines, &line), c.rc) << c.content;
        EXPECT_EQ(line, c.line) << c.content;
        EXPECT_NE(std::string(c.rc ? current_error_text() : "").find(c.message), std::string::npos)
            << c.content;
    }
}

TEST(CalibrationLines, EdgesOfTheLineRules)
{
    using std::string;
    struct Case {
        string text;
        std::array<string, 4> lines;
    };
    // With 49 letters the CR is the 50th character and must still go with the line end, so B stays
    // the second line. The lengths 12 and 13 keep string from stopping at the inner NUL; they
    // include the literal's own closing NUL, which leaves an empty third line.
    const Case cases[] = {
        {"", {"", "", "", ""}},
        {"\n\nC\n", {"", "", "C", ""}},
        {string(48, 'a') + "\r\nB", {string(48, 'a'), "B", "", ""}},
        {string(49, 'a') + "\r\nB", {string(49, 'a'), "B", "", ""}},
        {string(49, 'a') + "b\r\n", {string(49, 'a'), "", "", ""}},
        {"ONLY\r", {"ONLY", "", "", ""}},
        // A NUL ends the line's text; the next line is still the next line.
        {string("AB\0CD\nNEXT\n", 12), {"AB", "NEXT", "", ""}},
        {string("AB\r\0CD\nNEXT\n", 13), {"AB", "NEXT", "", ""}},
        {"1\n2\n3\n4\n5\n", {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        Text in(c.text);
        // Filled beforehand so that a slot the file does not reach must be emptied, not left as it
        // was.
        CalLines lines = {"old", "old", "old", "old"};
        read_cal_lines(in.f, &lines);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(DutList, NamingLinesAndTheirFirstWords)
{
    Text text("# types\n\nVRX21   2 channels\n  VRX24\n");
    std::vector<std::string> names;
    int line = -1;
    ASSERT_EQ(parse_dutlist(text.f, &names, &line), 2) << current_error_text();
    EXPECT_EQ(names, (std::vector<std::string>{"VRX21", "VRX24"}));
    EXPECT_EQ(line, 0);

    Text blank("VRX21\n   \nVRX24\n");
    EXPECT_EQ(parse_dutlist(blank.f, &names, &line), -1);
    EXPECT_EQ(line, 2);
    // names still held the two types of the call before; a failure must clear them as well as the
    // VRX21 that precedes the bad line.
    EXPECT_TRUE(names.empty());
    EXPECT_NE(std::string(current_error_text()).find("MISSING INSTRUMENT NAME IN DUTLIST FILE"), std::string::npos);

    Text path("VRX21\n../etc\n");
    EXPECT_EQ(parse_dutlist(path.f, &names, &line), -1);
    EXPECT_EQ(line, 2);

    Text counted("# c\nA\n\n  \nB x\n");
    EXPECT_EQ(count_dutlist_types(counted.f), 3);  // the line of blanks names a type without its name
}
