// The check of a whole control file: the example file, a table of broken
// files with their exact messages and lines, the label rules, the label
// table's limits, and files cut short or filled with junk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "control/cntl_parse.h"
#include "control/cntl_symtab.h"
#include "core/settings.h"
#include "platform/brk.h"
#include "platform/error.h"

namespace vrx {
namespace {

// Returns an empty string if the file cannot be opened. Binary mode keeps the bytes as they are on
// disk, so that the offsets found by the parser fit the returned text.
std::string read_fixture(const char* name)
{
    std::ifstream in(std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Result of one check. The message is empty when rc is 0, and the index is kept after a failure
// too, because the limit tests read from it the line where the parser stopped.
struct Checked {
    int rc;
    std::string message;
    ControlIndex index;
};

// Runs the parser over text in memory. The stream reads from the caller's string, which outlives
// it here, and the results are returned by value, so checks can follow one another.
Checked check(const std::string& text)
{
    CntlStream in(text.data(), text.size());
    Checked c;
    c.rc = begin(in, CHECK_MODE, &c.index);
    // The error text is read only on failure, since it is shared and may still hold the message of
    // an earlier check. It is copied at once, before another check replaces it.
    c.message = c.rc == 0 ? "" : current_error_text();
    return c;
}

// Builds the lexer's and parser's common prefix, with two blanks after the dash. Some expected
// messages start with a blank of their own, so three blanks appear there.
std::string at(int line, const std::string& message)
{
    return "CONTROL ERROR-> LINE (" + std::to_string(line) + ") -  " + message;
}

// The body goes on line 3, inside a test block.
std::string in_test(const std::string& body)
{
    return "control (\n  test = g (\n" + body + "\n  )\n)\n";
}

// The body goes on line 3, inside step 10 of section s of test g.
std::string in_step(const std::string& body)
{
    // The three ')' after the body close the step, the section and the test; the one on the last
    // line closes control.
    return "control (\n  test = g ( section = s (\n step = 10 ( " + body + " ) ) )\n)\n";
}

TEST(CntlCheck, TheExampleFileChecksCleanAndIsIndexed)
{
    const std::string text = read_fixture("example.con");
    // A fixture that cannot be read comes back empty; stopping here tells that apart from a parser
    // error.
    ASSERT_FALSE(text.empty());
    const Checked c = check(text);
    ASSERT_EQ(c.rc, 0) << c.message;
    EXPECT_EQ(c.index.revision, "1.4");
    // The sizes are asserted first because the loop below indexes both lists by the wanted labels,
    // and a shorter list would be read past its end.
    ASSERT_EQ(c.index.sequences.size(), 2u);
    ASSERT_EQ(c.index.tests.size(), 2u);
    // Pairs each list with its labels in the wanted order. The pointers refer into c, which lives
    // to the end of the test.
    const std::pair<const LabelIndex*, std::vector<std::string>> want[] = {
        {&c.index.sequences, {"ADJ", "PV"}},
        {&c.index.tests, {"gain", "offs"}},
    };
    for (const auto& [list, labels] : want) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const LabelNode& node = (*list)[i];
            EXPECT_EQ(node.label, labels[i]);
            // the offset is that of the label token itself
            EXPECT_EQ(text.substr(static_cast<std::size_t>(node.offset), node.label.size()),
                      labels[i]);
        }
    }
    EXPECT_EQ(c.index.tests[0].line, 12);
}

TEST(CntlCheck, EveryProductionTracesItsName)
{
    const std::string path = ::testing::TempDir() + "vrxctl_trace.txt";
    // Removes a trace left by an earlier run, whose lines could otherwise satisfy the searches
    // below.
    std::remove(path.c_str());
    ::setenv("VRXTRACEFILE", path.c_str(), 1);
    ctl().trace_o = true;
    // leep_text sets the pause after a traced production; "0" keeps the many productions of the
    // example from slowing the test.
    ctl().leep_text = "0";
    const Checked c = check(read_fixture("example.con"));
    // The settings are shared by the process, so they are put back before the assertion below,
    // which would leave the test early and keep tracing on for the tests that follow.
    ctl().trace_o = false;
    ctl().leep_text = "1";
    ::unsetenv("VRXTRACEFILE");
    ASSERT_EQ(c.rc, 0) << c.message;
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string trace = s.str();
    for (const char* name :
         {"begin()", "consub()", "stdblk()", "idblk()", "idopt()", "uutblk()", "uutkey()",
          "legblk()", "legkey()", "seqblk()", "seq_content()", "testblk()", "testopt()",
          "secblk()", "secsub()", "stepsub()", "morespe()", "speckey()", "tolorab()", "optabs()",
          "opttol()", "abscon()", "tolcon()", "label1()", "label2()", "varsub()", "valkey()",
          "textsub()", "optnum()", "optunit()"}) {
        // Opening quote and closing quote are part of the search, so a longer name that contains
        // this one does not count. Neither order nor number of calls is checked, and the example
        // file has to use every production listed.
        EXPECT_NE(trace.find(std::string("MONITOR FUNCTION ->   '") + name + "'"), std::string::npos)
            << name;
    }
    std::remove(path.c_str());
}

TEST(CntlCheck, ABreakDuringTheCheckOfAFileClosesIt)
{
    // The trace pause is a poll point: a pending break is thrown at the
    // first traced production.
    namespace fs = std::filesystem;
    // Counts the open descriptors of this process through /proc, so the test needs Linux. The
    // directory being read has a descriptor as well, but it is in both counts and cancels out.
    auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const std::string trace = ::testing::TempDir() + "vrxctl_check_break.txt";
    ::setenv("VRXTRACEFILE", trace.c_str(), 1);
    ctl().trace_o = true;
    ctl().leep_text = "0";
    ControlIndex index;
    // This first run has to succeed and to open the trace file. If the trace were opened only
    // during the interrupted run, its descriptor would look like a leak.
    ASSERT_EQ(check_control_file(std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/example.con",
                                 &index),
              0);  // and the trace file is open from here on
    const auto before = descriptors();
    // A pause that is not zero is needed here, as the pending break is noticed while pausing.
    ctl().leep_text = "1";
    accept_breaks(true);
    // The break is requested before the check starts, so it is already pending at the first
    // production and the test does not depend on timing.
    request_break(BreakCause::interrupt_key);
    // The exception leaves the check while the control file is open; closing it is then up to the
    // unwinding of the stack, which the descriptor count below verifies.
    EXPECT_THROW((void)check_control_file(
                     std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/example.con", &index),
                 BreakSignal);
    // Breaks are switched off and the pending one is dropped, so that no later test is interrupted
    // by it.
    accept_breaks(false);
    clear_break();
    ctl().trace_o = false;
    ::unsetenv("VRXTRACEFILE");
    EXPECT_EQ(descriptors(), before);
    std::remove(trace.c_str());
}

TEST(CntlCheck, BrokenFilesGiveTheirMessageAndLine)
{
    const struct {
        // The cases also record limits of the grammar. A tolerance takes at least three values and
        // an absolute at least two, and a fifth absolute value is refused. A step label must be a
        // whole number in range, so 1.5, x and 99999 fail. A sequence and a test may not share a
        // label.
        std::string text;
        // Compared in full, blanks included, so a change of wording in the parser has to be made
        // here as well.
        std::string message;
    } cases[] = {
        // file and control block
        {"tests ( )", at(1, "CONTROL BLOCK NAME MISSING")},
        {"", at(1, "CONTROL BLOCK NAME MISSING")},
        {"control x", at(1, "CONTROL BLOCK MISSING '('")},
        {"control (\n", at(2, "CONTROL BLOCK MISSING ')'")},
        {"control ( )\n\nx", at(3, "EXPECTED EOF")},
        {"control (\n test = a ( )\n sequence = S ( a = f ) )", at(3, "CONTROL BLOCK MISSING ')'")},
        {"control ( legal ( ) std ( version \"1\" ) )", at(1, "CONTROL BLOCK MISSING ')'")},
        // std block
        {"control ( std version )", at(1, " STD BLOCK MISSING '('")},
        {"control ( std ( \"x\" ) )", at(1, "STD BLOCK MISSING KEYWORD 'version'")},
        {"control ( std ( version x ) )", at(1, "STD BLOCK MISSING DESCRIPTION STRING")},
        {"control ( std ( version \"x\" ", at(1, "STD BLOCK MISSING ')'")},
        // identify and uut blocks
        {"control ( identify name )", at(1, "IDENTIFY BLOCK MISSING '('")},
        {"control ( identify ( name x ) )", at(1, "ID BLOCK KEYWORD 'name' EXPECTS A STRING")},
        {"control ( identify ( author 1 ) )", at(1, "ID BLOCK KEYWORD 'author' EXPECTS A STRING")},
        {"control ( identify ( function ) )", at(1, "ID BLOCK KEYWORD 'function' EXPECTS A STRING")},
        {"control ( identify ( version x ) )", at(1, "ID BLOCK KEYWORD 'version' EXPECTS A STRING")},
        {"control ( identify ( date x ) )", at(1, "ID BLOCK KEYWORD 'date' EXPECTS A STRING")},
        {"control ( identify ( time x ) )", at(1, "ID BLOCK KEYWORD 'time' EXPECTS A STRING")},
        {"control ( identify (\n version \"1.4\" ) )", at(2, "REVISION NUMBER NOT FOUND")},
        {"control ( identify ( name \"a\" legal ) )", at(1, "IDENTIFY BLOCK MISSING ')'")},
        {"control ( identify ( uut model ) )", at(1, "UUT BLOCK MISSING '('")},
        {"control ( identify ( uut ( model 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'model' EXPECTS A STRING")},
        {"control ( identify ( uut ( version 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'version' EXPECTS A STRING")},
        {"control ( identify ( uut ( design 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'design' EXPECTS A STRING")},
        {"control ( identify ( uut ( options 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'options' EXPECTS A STRING")},
        {"control ( identify ( uut ( level 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'level' EXPECTS A STRING")},
        {"control ( identify ( uut ( serialno 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'serialno' EXPECTS A STRING")},
        {"control ( identify ( uut ( instrument 1 ) ) )", at(1, "UUT BLOCK KEYWORD 'instrument' EXPECTS A STRING")},
        {"control ( identify ( uut ( model \"m\" name \"n\" ) ) )", at(1, "UUT BLOCK MISSING ')'")},
        // legal block
        {"control ( legal note )", at(1, "LEGAL BLOCK EXPECTED '('")},
        {"control ( legal ( copyright 1 ) )", at(1, "LEGAL BLOCK KEYWORD 'copyright' EXPECTS A STRING")},
        {"control ( legal ( trademark 1 ) )", at(1, "LEGAL BLOCK KEYWORD 'trademark' EXPECTS A STRING")},
        {"control ( legal ( note 1 ) )", at(1, "LEGAL BLOCK KEYWORD 'note' EXPECTS A STRING")},
        {"control ( legal ( note \"x\" name \"y\" ) )", at(1, "LEGAL BLOCK EXPECTED ')'")},
        // sequence blocks and label definitions
        {"control ( sequence S ( a = f ) )", at(1, "EXPECTED A '='")},
        {"control ( sequence = ( a = f ) )", at(1, "EXPECTED A LABEL")},
        {"control ( sequence = S a = f )", at(1, " SEQ BLOCK MISSING '('")},
        {"control ( sequence = S (\n ) )", at(2, "SEQ BLOCK EXPECTED A TESTNAME")},
        {"control ( sequence = S ( a = f, ) )", at(1, "SEQ BLOCK EXPECTED A TESTNAME")},
        {"control ( sequence = S ( a = f\n b = g ) )", at(2, "SEQ BLOCK EXPECTED ')' OR ','")},
        {"control ( sequence = S ( a f ) )", at(1, "EXPECTED A '='")},
        {"control ( sequence = S ( a = 1 ) )", at(1, "EXPECTED A LABEL")},
        {"control ( sequence = S ( a = f ) sequence = S ( b = g ) )",
         "CONTROL ERROR-> DUPLICATE TEST LABELS"},
        // sequences are offered in upper case: adj and ADJ would be one
        {"control ( sequence = adj ( a = f ) sequence = ADJ ( b = g ) )",
         "CONTROL ERROR-> DUPLICATE TEST LABELS"},
        // test blocks
        {"control ( test g ( ) )", at(1, "EXPECTED A '='")},
        {"control ( test = g header )", at(1, " TEST BLOCK EXPECTED '('")},
        {in_test("header 5"), at(3, "KEYWORD 'header' REQUIRES A STRING")},
        {in_test("step = 1 ( )"), at(3, "TEST BLOCK EXPECTED ')'")},
        {"control ( test = gain ( ) test = gain ( ) )", "CONTROL ERROR-> DUPLICATE TEST LABELS"},
        {"control ( sequence = gain ( a = f )\n test = gain ( ) )", at(2, "DUPLICATE LABEL")},
        // sections and tables
        {in_test("section = s step"), at(3, " SECTION BLOCK MISSING '('")},
        {in_test("section = s ( table = t ( 1 ) )"), at(3, "SECTION BLOCK MISSING ')'")},
        {in_test("section = s ( ) section = s ( )"), at(3, "DUPLICATE LABEL")},
        {in_test("table = t 1"), at(3, "TABLE BLOCK EXPECTED '('")},
        {in_test("table = t ( )"), at(3, "EXPECTED A CONSTANT")},
        {in_test("table = t ( 1, )"), at(3, "EXPECTED A CONSTANT")},
        {in_test("table = t ( 1 2 )"), at(3, "TABLE BLOCK EXPECTED ')'")},
        {in_test("table = t ( 1e999 )"), "CONTROL ERROR-> UNABLE TO CONVERT 1e999 TO FLOATING POINT"},
        // steps
        {in_test("section = s ( step 10 ( ) )"), at(3, "EXPECTED A '='")},
        {in_test("section = s ( step = 1.5 ( ) )"), at(3, "EXPECTED AN INTEGER LABEL")},
        {in_test("section = s ( step = x ( ) )"), at(3, "EXPECTED AN INTEGER LABEL")},
        {in_test("section = s ( step = 99999 ( ) )"), at(3, "STEP NUMBER OUT OF RANGE")},
        {in_test("section = s ( step = 10 name )"), at(3, "STEP BLOCK MISSING '('")},
        {in_step("name 5"), at(3, "KEYWORD 'name' REQUIRES A STRING")},
        {in_step("header \"x\""), at(3, "STEP BLOCK MISSING ')'")},
        {in_test("section = s ( step = 10 ( ) step = 10 ( ) )"), at(3, "DUPLICATE LABEL")},
        // spectype blocks and limits
        {in_step("spectype PV ( )"), at(3, "EXPECTED A '='")},
        {in_step("spectype = PV absolute"), at(3, " SPECTYPE BLOCK MISSING '('")},
        {in_step("spectype = PV ( unit 5 )"), at(3, "KEYWORD 'unit' REQUIRES A STRING")},
        {in_step("spectype = PV ( unit \"V\" )"), at(3, "EXPECTED KEYWORD 'tolerance' OR 'absolute'")},
        {in_step("spectype = PV ( )"), at(3, "EXPECTED KEYWORD 'tolerance' OR 'absolute'")},
        {in_step("spectype = PV ( tolerance 1, 2 )"), at(3, "EXPECTED A ','")},
        {in_step("spectype = PV ( absolute 1 )"), at(3, "EXPECTED A ','")},
        {in_step("spectype = PV ( absolute 1, x )"), at(3, "EXPECTED A CONSTANT")},
        {in_step("spectype = PV ( absolute 1, 2, 3, 4, 5 )"), at(3, "SPECTYPE BLOCK MISSING ')'")},
        {in_step("spectype = PV ( absolute 1, 2 unit 3 )"), at(3, "KEYWORD 'unit' REQUIRES A STRING")},
        {in_step("spectype = PV ( absolute 1,2 ) spectype = PV ( absolute 1,2 )"), at(3, "DUPLICATE LABEL")},
        // variables
        {in_test("variable = v value"), at(3, "VARIABLE BLOCK MISSING '('")},
        {in_test("variable = v ( )"), at(3, "EXPECTED KEYWORD 'value'")},
        {in_test("variable = v ( value x )"), at(3, "KEYWORD 'value' REQUIRES A CONSTANT")},
        {in_test("variable = v ( value 1 unit 2 )"), at(3, "EXPECTED A STRING")},
        {in_test("variable = v ( unit 2 )"), at(3, "KEYWORD 'unit' REQUIRES A STRING")},
        {in_test("variable = v ( unit \"s\" )"), at(3, "EXPECTED KEYWORD 'value' AFTER 'unit'")},
        {in_test("variable = v ( unit \"s\" value x )"), at(3, "KEYWORD 'value' REQUIRES A NUMBER")},
        {in_test("variable = v ( value 1 x )"), at(3, "VARIABLE BLOCK MISSING ')'")},
        {in_test("variable = A ( value 1 ) variable = A ( value 2 )"), at(3, "DUPLICATE LABEL")},
        // a text of the same name between them does not hide the duplicate
        {in_test("variable = A ( value 1 ) text = A ( \"t\" ) variable = A ( value 2 )"),
         at(3, "DUPLICATE LABEL")},
        // texts
        {in_test("text = t \"a\""), at(3, "EXPECTED A '('")},
        {in_test("text = t ( )"), at(3, "EXPECTED A STRING")},
        {in_test("text = t ( \"a\", \"b\" )"), at(3, "EXPECTED A ')'")},
        // the lexer's messages keep their own line
        {"control (\n  test = g (\n   header \"x\" $ ) )", at(3, "INVALID CHARACTER")},
        {in_test("text = t ( \"two\nlines\" ) x"), at(4, "TEST BLOCK EXPECTED ')'")},
        {in_test("table = t ( 5. )"), at(3, "INVALID REAL NUMBER")},
        {"control ( test = g ( header \"never closed )\n)\n", at(1, "INVALID STRING")},
    };
    // Each text is checked from the start. The label table must therefore not carry labels from
    // one case to the next, as many of them use the same names, such as g, s and PV.
    for (const auto& c : cases) {
        const Checked r = check(c.text);
        // The whole text is added to a failure, because the cases have no names of their own.
        EXPECT_EQ(r.rc, -1) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
    }
}

TEST(CntlCheck, WellFormedVariantsPass)
{
    // These are the counterparts of the broken files: reused labels, short keywords and either
    // order of unit and limits must pass. The last case ends in a comment and two bars, which give
    // no tokens, so end of file still follows the control block.
    const struct {
        std::string text;
        // Taken from the version string of the identify block: "$Revision: 2.17 $" gives 2.17, the
        // bare "$Revision$" gives 0.0, and a file without an identify block leaves it empty.
        std::string revision;
    } cases[] = {
        // keywords in any case and shortened to 3 letters or more
        {"CON ( SEQ = adj ( g = f ) TES = g ( Sect = s ( STE = 1 ( "
         "SPEC = ADJ ( TOL 1,2,3 ABS 1,2 UNI \"V\" ) spectype = PV ( toler 1, 2, 3 ) ) ) ) )",
         ""},
        {"control ( identify ( version \"$Revision$\" ) )", "0.0"},
        {"control ( identify ( version \"$Revision: 2.17 $\" uut ( ) ) )", "2.17"},
        // the same label in different blocks, or of different kinds
        {in_test("section = a ( step = 10 ( variable = A ( value 1 ) ) step = 20 ( "
                 "variable = A ( value 2 ) ) ) section = b ( step = 10 ( ) ) "
                 "variable = A ( unit \"s\" value 1 ) text = A ( \"x\" ) table = A ( 1 )"),
         ""},
        {in_step("spectype = PV ( absolute 1, 2 ) spectype = ADV ( unit \"V\" tolerance 1,2,3,4 "
                 "absolute 1,2,3,4 )"),
         ""},
        {"control ( ) # a trailing comment\n| |", ""},
    };
    for (const auto& c : cases) {
        const Checked r = check(c.text);
        EXPECT_EQ(r.rc, 0) << c.text << "\n" << r.message;
        EXPECT_EQ(r.index.revision, c.revision) << c.text;
    }
}

TEST(CntlSymtab, LabelsLiveInTheirBlock)
{
    // The table and block_level are shared by the process. A reset leaves a level at which no
    // label may be added, which the next two lines check.
    symtab_reset();
    EXPECT_EQ(symtab_add("A", LABEL_VARIABLE, 1), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> STRING AT AN INVALID LEVEL");
    // Level 0 is that of the labels directly inside the control block. The test moves block_level
    // by hand, in place of the parser.
    block_level = 0;
    ASSERT_EQ(symtab_add("gain", LABEL_TEST, 1), 0);
    ++block_level;  // a section
    ++block_level;  // a step
    ASSERT_EQ(symtab_add("A", LABEL_VARIABLE, 7), 0);
    // The same label, kind and level make a duplicate, and the message takes the line passed in,
    // here 7.
    EXPECT_EQ(symtab_add("A", LABEL_VARIABLE, 7), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (7) -  DUPLICATE LABEL");
    // A different kind may use the same label in the same block, so the variable A and the text A
    // stand side by side.
    ASSERT_EQ(symtab_add("A", LABEL_TEXT, 7), 0);
    // Taken after both labels of the step were added, so that the difference below is what leaving
    // the step gives back.
    const std::size_t pool = symtab_pool_used();
    symtab_end_level();  // leaving the step forgets its labels and their pool
    EXPECT_EQ(block_level, 1);
    EXPECT_EQ(symtab_find("A"), nullptr);
    // Each "A" takes two bytes in the pool, its letter and the terminating zero, so the two labels
    // return 4.
    EXPECT_EQ(symtab_pool_used(), pool - 4);
    ++block_level;
    EXPECT_EQ(symtab_add("A", LABEL_VARIABLE, 9), 0);  // the next step may use it
    ASSERT_NE(symtab_find("gain"), nullptr);
    // The search reaches outward: from level 2 it still finds the test label that was added at
    // level 0.
    EXPECT_EQ(symtab_find("gain")->level, 0);
    // Leaves the shared table empty for the tests that follow.
    symtab_reset();
}

TEST(CntlSymtab, HashOfTheLabel)
{
    // |sum of c(i) * (57 - i)| mod 300, each product kept in 16 bits. The
    // expected values come from a computation of their own, not this loop.
    struct Case {
        std::string label;
        int hash;
    };
    // Worked out for "gain", with i counted from 0: 103 * 57 + 97 * 56 + 105 * 55 + 110 * 54 =
    // 23018, and 23018 mod 300 = 218. In the last case i = 328 gives 121 * -271 = -32791, which
    // wraps to 32745. The sum becomes -2178408 and the hash 108; without the wrap it would be 0.
    const Case cases[] = {
        {"A", 105},                   // 65 * 57 = 3705
        {"gain", 218},                // 23018
        {std::string(80, 'z'), 100},  // products past i = 57 are negative: 170800
        {"\xE9", 111},                // a byte above 127 counts as negative: -1311
        // From i = 328 on, 121 * (57 - i) no longer fits in 16 bits and wraps.
        {std::string(400, 'y'), 108},
    };
    // Long labels are cut to 8 characters in the failure text, and their length is added to tell
    // the cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(symtab_hash(c.label), c.hash) << c.label.substr(0, 8) << " (" << c.label.size() << ")";
}

TEST(CntlSymtab, TheLimitsAreMessagesNotOverflows)
{
    // 300 labels fill the entries; the 301st is refused.
    std::string many = "control (\n";
    // The short labels matter: t0 to t299 need 30 + 360 + 1000 = 1390 bytes with their
    // terminators, well under 3000, so the entries run out before the pool does.
    for (int i = 0; i < 301; ++i)
        many += " test = t" + std::to_string(i) + " ( )\n";
    many += ")\n";
    Checked r = check(many);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.message, "CONTROL ERROR-> SYMBOL TABLE IS FULL");
    EXPECT_EQ(r.index.line, 302);

    // Long labels fill the 3000-byte pool first: 3000 / 41 = 73 fit.
    std::string wide = "control (\n";
    // Each label has 36 letters and 4 digits, 41 bytes with the terminator. 73 of them take 2993
    // bytes, and the 7 left do not hold another.
    for (int i = 0; i < 80; ++i)
        wide += " test = " + std::string(36, 'x') + std::to_string(1000 + i) + " ( )\n";
    wide += ")\n";
    r = check(wide);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.message, "CONTROL ERROR-> STRING TABLE IS FULL");
    EXPECT_EQ(r.index.line, 2 + 73);

    // Labels of blocks that end are given back, so a large file of many
    // sections and steps stays within the limits.
    std::string big = "control (\n";
    // At most 200 tests, 20 sections, 20 steps and 1 spectype are in the table at once, 241 of the
    // 300 entries. If labels were kept after their block, the 4000 sections alone would overflow
    // it.
    for (int t = 0; t < 200; ++t) {
        big += " test = t" + std::to_string(t) + " (\n";
        for (int s = 0; s < 20; ++s) {
            big += "  section = " + std::string(30, 's') + std::to_string(s) + " (";
            for (int n = 0; n < 20; ++n)
                big += " step = " + std::to_string(n) + " ( spectype = PV ( absolute 1, 2 ) )";
            big += " )\n";
        }
        big += " )\n";
    }
    big += ")\n";
    r = check(big);
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(r.index.tests.size(), 200u);
}

TEST(CntlCheck, CutShortAnywhereGivesALineNumberedMessage)
{
    const std::string text = read_fixture("example.con");
    // Written as n + 1 < size rather than n < size - 1, because the unsigned subtraction would
    // wrap to a huge number for an empty text.
    for (std::size_t n = 0; n + 1 < text.size(); ++n) {
        const std::string cut = text.substr(0, n);
        // only what lies beyond the last ')' may be cut without harm
        if (text.find_first_not_of(" \n", n) == std::string::npos)
            continue;
        const Checked r = check(cut);
        // Stops at the first wrong cut, as its neighbours would most likely fail as well and flood
        // the output. The value of n tells where the text was cut.
        ASSERT_EQ(r.rc, -1) << n;
        // The check insists on a line number: a file that merely ends too soon must not give one
        // of the messages without a line.
        EXPECT_TRUE(r.message.starts_with("CONTROL ERROR-> LINE (")) << n << ": " << r.message;
    }
}

TEST(CntlCheck, JunkNeverCrashes)
{
    // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failing
    // round can be repeated exactly.
    std::mt19937 rng(12345);
    const std::string example = read_fixture("example.con");
    for (int round = 0; round < 2000; ++round) {
        std::string junk = example;
        // One to eight edits per round keep most of the example intact, so the damage gets past
        // the first tokens and reaches the deeper productions.
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % junk.size();
            // One byte is overwritten with any value, or 1 to 20 bytes are erased, or one
            // character is inserted. An erase that runs past the end is cut off there by
            // std::string.
            switch (rng() % 3) {
            case 0: junk[at] = static_cast<char>(rng() % 256); break;
            case 1: junk.erase(at, 1 + rng() % 20); break;
            // The literal holds eight characters, the last of them the written NUL, so indexes 0
            // to 7 reach the lexer's punctuation, the quote, the comment sign, the bar and a zero
            // byte.
            default: junk.insert(at, 1, "()=,\"#|\0"[rng() % 8]); break;
            }
            // An erase may take the last byte, and the next edit would then compute a remainder by
            // zero.
            if (junk.empty())
                junk = "x";
        }
        const Checked r = check(junk);
        // A round may still give a valid file, for instance when the edit falls inside a quoted
        // text, so rc is not fixed. The prefix is checked without "LINE", since some messages
        // carry no line.
        if (r.rc != 0) {
            EXPECT_TRUE(r.message.starts_with("CONTROL ERROR-> ")) << r.message;
        }
    }
    std::string binary(4096, '\0');
    for (char& c : binary)
        c = static_cast<char>(rng() % 256);
    // Random bytes do not begin with the control keyword and its '(' for this seed, so here a
    // failure is required.
    EXPECT_EQ(check(binary).rc, -1);
}

}  // namespace
}  // namespace vrx
