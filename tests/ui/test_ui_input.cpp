// The dialogue routines driven by keys given as if typed, without a
// terminal: what they accept, refuse and return.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "ui/keyboard.h"
#include "ui/menu_badj.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// Runs the dialogue routines on keys queued before each call, then compares what they return,
// store or throw. The key queue, the pending break, the remembered test lists and the footer are
// shared by the whole process, so SetUp resets them before each test. TearDown fails a test that
// leaves keys unread. The fixture does not switch break acceptance or adjust keys back, so a test
// that turns them on also turns them off. List tests use the derived fixture, which moves into a
// private directory because lists are read and written in the working directory.
class Dialogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_queued_keys();
        clear_break();
        forget_test_lists();
        footer_init();
    }
    void TearDown() override
    {
        // This has to come before the queue is cleared, or it would find the queue empty every
        // time. EXPECT rather than ASSERT lets the clean-up below still run.
        EXPECT_FALSE(keys_queued()) << "keys left over: the routine stopped reading early";
        clear_queued_keys();
        clear_break();
    }
    static void keys(std::string_view text) { queue_keys(text); }
};

TEST_F(Dialogue, StringEntryEditsAndStopsAtSixtyCharacters)
{
    // Three backspaces cut "jhon" back to "j", and "ohn" then completes "john".
    keys("jhon\b\b\bohn\r");
    EXPECT_STREQ(enter_string({"NAME?"}), "john");

    // BACKSPACE on nothing, then 61 keys: the 61st is not stored.
    keys("\b" + std::string(60, 'a') + "Z\r");
    // The last key is a Z, unlike the sixty before it, so storing it or overwriting with it would
    // show in the text.
    EXPECT_EQ(std::string(enter_string_msg("LONG")), std::string(60, 'a'));
}

TEST_F(Dialogue, StringEntryKeepsControlCharactersForItsCallerAndRefusesFunctionKeys)
{
    keys("a\x01");
    queue_key(key::f(9));
    queue_key(key::UP);
    // The literal is split after \x1b because a following b is a hex digit and would become part
    // of the escape. The two bytes after it are one UTF-8 character and must come through
    // unchanged.
    keys("\x1b" "b\xC3\xA9\r");
    EXPECT_STREQ(enter_string({"TEXT?"}), "a\x01\x1b" "b\xC3\xA9");
}

TEST_F(Dialogue, NumberEntry)
{
    // A refused key leaves the text as it was, and so does a refused RETURN. In the last case
    // "99e37" stays on the line after RETURN, four backspaces reduce it to "9", and the second
    // RETURN accepts that.
    struct Case {
        const char* keys;
        float value;
    } cases[] = {
        {"1e40\r", 1e4f},     // the 0 would make the exponent 40
        {"1e37\r", 1e37f},
        {"-\r5\r", -5.0f},    // RETURN without a digit is refused
        {"2.5.\r", 2.5f},     // a second point is dropped
        {"x7\r", 7.0f},
        {"12\b3\r", 13.0f},
        {"99e37\r\b\b\b\b\r", 9.0f},  // 9.9e38 does not fit single precision
    };
    for (const auto& c : cases) {
        keys(c.keys);
        float v = 0;
        EXPECT_EQ(enter_number_msg("N?", &v), 0);
        EXPECT_FLOAT_EQ(v, c.value) << c.keys;
        // Checked for each case, since keys left by one case would be read as the start of the
        // next.
        EXPECT_FALSE(keys_queued()) << c.keys;
    }
}

TEST_F(Dialogue, HumidityAndTemperatureAskUntilInRange)
{
    // 101 and -1 are refused and the question is asked again within the same call, so one call
    // uses up all three entries. The value keeps its fraction while the text shows whole percent.
    keys("101\r-1\r55.4\r");
    float h = 0;
    EXPECT_EQ(Humidity(&h), 0);
    EXPECT_FLOAT_EQ(h, 55.4f);
    EXPECT_EQ(humidity_text(), "55");

    // The upper limit itself is accepted.
    keys("100\r");
    EXPECT_EQ(Humidity(&h), 0);
    EXPECT_EQ(humidity_text(), "100");

    float t = 0;
    // The lower limit is inclusive as well: -71 is asked again, -70 is taken.
    keys("-71\r-70\r");
    EXPECT_EQ(Temperature(&t), 0);
    EXPECT_FLOAT_EQ(t, -70.0f);
    keys("23.45\r");
    EXPECT_EQ(Temperature(&t), 0);
    char expected[16];
    // 23.45 has no exact float value, so whether one decimal shows 23.4 or 23.5 depends on the
    // rounding error. The expected text is therefore formatted from the same float.
    std::snprintf(expected, sizeof expected, "%.1lf", static_cast<double>(23.45f));
    EXPECT_EQ(temperature_text(), expected);
}

TEST_F(Dialogue, HumidityWithNobodyToAnswerFailsInsteadOfLooping)
{
    // No key is queued. The 7 is a marker that shows a failed call leaves the caller's value
    // alone.
    float h = 7;
    EXPECT_EQ(Humidity(&h), -1);
    EXPECT_FLOAT_EQ(h, 7.0f);
}

TEST_F(Dialogue, MessageWaitsForReturnAndModeFourAlsoEndsOnFour)
{
    // Keys other than RETURN are swallowed. Code 4 ends the wait only when the mode is 4; with
    // mode -1 it is skipped like x and y, and the RETURN after it is the result.
    keys("xy\r");
    EXPECT_EQ(show_and_wait({"MESSAGE"}, -1), key::RETURN);
    keys("\x04");
    EXPECT_EQ(show_and_wait({"MESSAGE"}, 4), 4);
    keys("\x04\r");
    EXPECT_EQ(show_and_wait({"MESSAGE"}, -1), key::RETURN);
}

Items numbered(int n)
{
    Items items;
    for (int i = 1; i <= n; ++i)
        items.push_back("T" + std::to_string(i));
    return items;
}

TEST_F(Dialogue, SelectOne)
{
    // Typed numbers count from 1 while current and result count from 0, so '1' '1' gives 10. A
    // digit is refused when the number it would form exceeds the item count: with 40 items '4' '7'
    // stays at 4, giving 3, and with 47 it gives 46. Erasing the number falls back to the current
    // item.
    struct Case {
        int items, current, mode;
        std::vector<int> keys;
        int result;
    } cases[] = {
        {12, 0, 0, {key::DOWN, key::DOWN, key::RETURN}, 2},
        {12, 0, 0, {key::UP, key::RETURN}, 0},                // nothing above the first
        {12, 11, 0, {key::DOWN, key::RETURN}, 11},            // nothing below the last
        {12, 0, 0, {'1', '1', key::RETURN}, 10},
        {12, 0, 0, {'1', '3', key::RETURN}, 0},               // 13 refused, 1 stays
        {40, 0, 0, {'4', '7', key::RETURN}, 3},
        {47, 0, 0, {'4', '7', key::RETURN}, 46},
        {12, 0, 0, {'5', key::BACKSPACE, key::RETURN}, 0},
        {12, 3, 1, {'E'}, SELECT_EXIT},
        {12, 3, 0, {'E', key::RETURN}, 3},                    // 'E' only exits in mode 1
        {12, -1, 0, {key::RETURN, '2', key::RETURN}, 1},      // no current: RETURN refused
    };
    for (const auto& c : cases) {
        for (int k : c.keys)
            queue_key(k);
        EXPECT_EQ(select_one(numbered(c.items), c.current, c.mode), c.result);
        EXPECT_FALSE(keys_queued());
    }
}

TEST_F(Dialogue, MenuPagesOfThirty)
{
    // The second argument holds item numbers counted from 1, and the page opened is the one
    // showing them: item 31 is the first of the page starting at index 30.
    set_menu(numbered(31), {31});
    EXPECT_EQ(menu_page_start(), 30);
    set_menu(numbered(31), {5});
    EXPECT_EQ(menu_page_start(), 0);
    // SPACE turns the page in mode 0, and past the end comes back to the first.
    std::string digits;
    keys("  \r");
    EXPECT_EQ(read_selection(digits, 10, 0), key::RETURN);
    EXPECT_EQ(menu_page_start(), 0);
    // The page is kept between calls. The previous call ended on the first page, so a single SPACE
    // now reaches index 30.
    keys(" \r");
    EXPECT_EQ(read_selection(digits, 10, 0), key::RETURN);
    EXPECT_EQ(menu_page_start(), 30);
    // Mode 1 pages with D and U instead.
    set_menu(numbered(61), {1});
    // 61 items make pages at 0, 30 and 60. The two D go to 60, the space does nothing in this
    // mode, and U returns to 30.
    keys("DD U\r");
    EXPECT_EQ(read_selection(digits, 10, 1), key::RETURN);
    EXPECT_EQ(menu_page_start(), 30);
}

TEST_F(Dialogue, CtrlCInAMenuIsTheInterrupt)
{
    accept_breaks(true);
    queue_key(key::CTRL_C);
    EXPECT_THROW((void)select_one(numbered(3), 0, 0), BreakSignal);
    // Compare the help key in the next test, which leaves 1 here.
    EXPECT_EQ(key_source, 0);
    accept_breaks(false);
}

TEST_F(Dialogue, BreakKeysOfTheKeyTableThrowAndCodedKeysArrive)
{
    accept_breaks(true);
    key_hook_arm();
    queue_key(key::f(2));
    try {
        (void)read_key();
        FAIL() << "F2 did not break";
    } catch (const BreakSignal& b) {
        EXPECT_EQ(b.cause, BreakCause::interrupt_key);
    }
    // The hook is armed anew after each break, before the next key is queued.
    key_hook_arm();
    queue_key(key::f(1));
    try {
        (void)read_key();
        FAIL() << "F1 did not break";
    } catch (const BreakSignal& b) {
        EXPECT_EQ(b.cause, BreakCause::help_key);
        EXPECT_EQ(key_source, 1);
    }
    key_hook_arm();
    accept_breaks(false);

    (void)footer_set_key(4, "CODED", "", 'Q');
    queue_key(key::f(4));
    // A coded footer key delivers its code in place of its own key value. Once cleared, the same
    // key arrives as itself again.
    EXPECT_EQ(read_key(), 'Q');
    footer_clear_key(4);
    queue_key(key::f(4));
    EXPECT_EQ(read_key(), key::f(4));
    EXPECT_EQ(footer_set_key(9, "NO", "", 'x'), 12);
    (void)footer_set_key(3, "123456789", "ABCDEFGHIJ", 'Z');
    // Both label lines are cut to eight characters, the first from nine and the second from ten.
    EXPECT_EQ(footer_line(3, 1), "12345678");
    EXPECT_EQ(footer_line(3, 2), "ABCDEFGH");
}

TEST_F(Dialogue, AdjustKeys)
{
    // With 1 the fast keys are active: F8 and F5 step by 10 up and down, F7 and F6 by 1, and
    // RETURN reads as 0.
    set_adjust_keys(1);
    for (int k : {key::f(8), key::f(5), key::f(7), key::f(6), key::RETURN})
        queue_key(k);
    EXPECT_EQ(read_adjust_key(), 10);
    EXPECT_EQ(read_adjust_key(), -10);
    EXPECT_EQ(read_adjust_key(), 1);
    EXPECT_EQ(read_adjust_key(), -1);
    EXPECT_EQ(read_adjust_key(), 0);

    // Without fast steps F8 has no code: it is ignored and the wait goes on.
    clear_adjust_keys();
    set_adjust_keys(0);
    queue_key(key::f(8));
    queue_key(key::f(7));
    EXPECT_EQ(read_adjust_key(), 1);
    clear_adjust_keys();
}

// A working directory of its own for ./vexa.seq.
class TestListFile : public Dialogue {
protected:
    void SetUp() override
    {
        Dialogue::SetUp();
        old_ = fs::current_path();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("vrx-ui-list-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        ctl().files.clear();
    }
    void TearDown() override
    {
        // The old directory is restored before the temporary one is removed, so the process never
        // stands in a deleted directory.
        fs::current_path(old_);
        fs::remove_all(dir_);
        Dialogue::TearDown();
    }
    std::string read_seq()
    {
        std::ifstream in(dir_ / "vexa.seq");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path old_, dir_;
};

TEST_F(TestListFile, SavedListIsRecalledWithWhiteSpaceDropped)
{
    // A list is checked against the menu in force, so the menu has to be set before saving or
    // recalling.
    set_menu(numbered(10), {});
    ASSERT_EQ(save_list("1,3-5"), 0);
    EXPECT_EQ(read_seq(), "1,3-5");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(dir_ / "vexa.seq") << "1, 2,\n 5-";
    std::string list;
    ASSERT_EQ(recall_list(list, LIST_MAX + 1), 0) << current_error_text();
    EXPECT_EQ(list, "1,2,5-");
}

TEST_F(TestListFile, BadFilesAreRefused)
{
    set_menu(numbered(10), {});
    std::string list;
    EXPECT_EQ(recall_list(list, LIST_MAX + 1), -1);  // no file
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> CAN'T OPEN TEST LIST FILE");
    // 12 is beyond the ten items of the menu. The refused text does not reach the caller's string.
    std::ofstream(dir_ / "vexa.seq") << "1,12";
    EXPECT_EQ(recall_list(list, LIST_MAX + 1), -1);
    EXPECT_EQ(list, "");
    // Sixty digits are no valid item number either; the message shows that the length is what gets
    // reported.
    std::ofstream(dir_ / "vexa.seq") << std::string(60, '1');
    EXPECT_EQ(recall_list(list, LIST_MAX + 1), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> TEST LIST FILE: LIST TOO LONG");
}

TEST_F(TestListFile, ListEntryWithSaveRecallAndDefault)
{
    const Items tests = numbered(10);
    // Separators that cannot start or follow a separator are refused as typed.
    keys(",1,,2-\r");
    const char* first = select_list(tests);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "1,2-");

    // The confirmed list is the default next time; W saves it.
    queue_key(key::f(7));
    keys("\r");
    const char* again = select_list(tests);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "1,2-");
    EXPECT_EQ(read_seq(), "1,2-");

    // Clear, type another, recall the saved one.
    queue_key(key::f(4));
    // Recalling replaces what was typed, so the 7 is absent from the result.
    keys("7");
    queue_key(key::f(8));
    keys("\r");
    EXPECT_STREQ(select_list(tests), "1,2-");

    // Cancel.
    queue_key(key::f(3));
    EXPECT_EQ(select_list(tests), nullptr);
}

TEST_F(TestListFile, ChangingTheSequenceForgetsTheList)
{
    const Items tests = numbered(10);
    // The remembered list belongs to the current sequence. Moving the index from 0 to 1 drops it,
    // although the tests offered are the same.
    run().dut.sequences = {SequenceRecord{"ADJ", "VRX24.ADJ", "1.1", {}}, SequenceRecord{"PV", "VRX24.PV", "1.1", {}}};
    run().current_sequence = 0;
    keys("3\r");
    EXPECT_STREQ(select_list(tests), "3");
    run().current_sequence = 1;
    keys("\r4\r");  // no default: the empty RETURN is refused
    EXPECT_STREQ(select_list(tests), "4");
    // The run state is global, so the index is reset before the records it refers to are removed.
    run().current_sequence = -1;
    run().dut.sequences.clear();
}

}  // namespace
}  // namespace vrx
