// The test utilities: waits in ticks, the TMODE letters, the channel list
// rules, command lists, unit prefixes, text search, TESTERROR and the
// tracked test memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "instruments/inst_config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "steps/bell.h"
#include "steps/chansel.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/testerr.h"
#include "steps/testmem.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "steps/units.h"
#include "steps_fixture.h"

namespace vrx {
namespace {

using Utilities = test::StepsFixture;

// A tick is 55000 microseconds. The time is rounded up to n whole ticks and the wait ends at tick
// change n + 1, so it depends on where in a tick it starts: 56 ms gives n = 2 and lasts from 110
// to 165 ms.
TEST_F(Utilities, DelayWaitsBetweenNAndNPlusOneTicks)
{
    struct Case {
        // 1000 ms is 18.2 ticks, hence 19: between 1045000 and 1100000 microseconds. A negative
        // time behaves like 0 and waits for the next tick change.
        int ms;
        Micros min_us, max_us;
    } cases[] = {{0, 0, 55000}, {55, 55000, 110000}, {56, 110000, 165000}, {1000, 1045000, 1100000}, {-5, 0, 55000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        for (Micros phase : {1, 20000, 54999}) {
            // Moves to the next tick change and then phase microseconds beyond it. At 60000 the
            // rest is 5000, so the clock goes on by 50000 + phase. Phase 1 gives nearly the
            // longest wait and 54999 nearly the shortest.
            clock_->advance_us(55000 - clock_->now_us() % 55000 + phase);  // somewhere in a tick
            const Micros start = clock_->now_us();
            delay(static_cast<std::int16_t>(c.ms));
            const Micros waited = clock_->now_us() - start;
            EXPECT_GE(waited, c.min_us);
            // Every read of the virtual clock moves it on by a microsecond.
            EXPECT_LE(waited, c.max_us + 10);
            EXPECT_LT(clock_->now_us() % 55000, 10);  // it ends at a tick change
        }
    }
}

TEST_F(Utilities, CountdownLastsItsSeconds)
{
    const Micros start = clock_->now_us();
    waitCountdown(3, "Settling");
    // At least the full three seconds; the upper bound leaves 100 ms for the last partial tick and
    // the clock reads.
    EXPECT_GE(clock_->now_us() - start, 3000000);
    EXPECT_LT(clock_->now_us() - start, 3100000);
}

TEST_F(Utilities, TmodeLettersAreReadWithoutRegardToCase)
{
    ::unsetenv("TMODE");
    // Without the variable the letters a and d count as set. Once it exists it replaces them, so
    // 'a' is off with "FR".
    EXPECT_EQ(tmodeSet('a'), 1);
    EXPECT_EQ(tmodeSet('d'), 1);
    EXPECT_EQ(tmodeSet('r'), 0);
    ::setenv("TMODE", "FR", 1);
    EXPECT_EQ(tmodeSet('f'), 1);
    EXPECT_EQ(tmodeSet('r'), 1);
    EXPECT_EQ(tmodeSet('a'), 0);
    ::setenv("TMODE", std::string(19, 'b').c_str(), 1);
    // Nineteen letters are accepted; the twentieth makes getTmodeEnv fail.
    EXPECT_EQ(getTmodeEnv(), 0);
    ::setenv("TMODE", (std::string(19, 'b') + "s").c_str(), 1);
    clear_error();
    EXPECT_EQ(getTmodeEnv(), -1);
    EXPECT_STREQ(current_error_text(), "getTmodeEnv(): TO MANY TMODE ENVIRONMENT VARIABLES");
    EXPECT_EQ(tmodeSet('s'), 0);  // only the first 19 count
}

// Each round builds a small control file, selects the test and its section, and has getChannels
// read the list from there.
TEST_F(Utilities, ChannelListsOfASection)
{
    struct Case {
        const char* text;  // CHANNELS, null: none
        int dut_channels;
        // In the order of the text, not sorted: "  3   1 " gives 3, 1. ALL runs from 1 to
        // dut_channels; NONE and a missing text both give channel 1.
        std::vector<std::int16_t> channels;
        bool ok;
    } cases[] = {
        {"2 4", 4, {2, 4}, true}, {"ALL", 2, {1, 2}, true},   {"NONE", 4, {1}, true},
        {nullptr, 4, {1}, true},  {"5", 4, {}, false},        {"1 x", 4, {}, false},
        {"0", 4, {}, false},      {"  3   1 ", 4, {3, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        // The smallest control file that has a section: one sequence, one test t, one section s
        // and one step. A null text leaves the CHANNELS line out altogether.
        const std::string con = std::string("control ( identify ( version \"$Revision: 1.1 $\" )\n"
                                            "sequence = PV ( t = spc ) test = t ( section = s (\n") +
                                (c.text ? std::string("text = CHANNELS ( \"") + c.text + "\" )\n" : "") +
                                "step = 1 ( name \"x\" spectype = PV ( absolute 0, 1 unit \"V\" ) ) ) ) )\n";
        std::FILE* f = std::tmpfile();
        std::fputs(con.c_str(), f);
        ASSERT_EQ(cntl_open_stream(f, "tmp", "VRX28"), 0) << current_error_text();
        // Test first, then section: getChannels has no section argument and works on the one
        // selected here.
        ASSERT_EQ(CntlUtil("t"), 0);
        ASSERT_TRUE(CntlFirstUtil("s", &spec));
        // The upper bound for the numbers in the list, which is why "5" is refused with four
        // channels.
        step_state().dut_channels = static_cast<std::int16_t>(c.dut_channels);
        clear_error();
        EXPECT_EQ(getChannels("CHANNELS", CHANNELS_OF_SECTION), c.ok ? 0 : -1);
        if (c.ok)
            EXPECT_EQ(step_state().section_channels, c.channels);
        else
            EXPECT_STREQ(current_error_text(), "getChannels(): INVALID CHANNEL IN CONTROL FILE...SECTION");
    }
}

TEST_F(Utilities, OnePassPerChannelAndNoPassBeyondTheList)
{
    step_state().section_channels = {2, 4};
    // The pass counts from 0 and is an index into the list: pass 0 is channel 2 and pass 1 is
    // channel 4.
    std::int16_t pass = 0;
    ASSERT_EQ(selectChannel(&pass, "s"), 1);
    EXPECT_EQ(step_state().current_channel, 2);
    EXPECT_EQ(step_state().channel_label, "CH2");
    pass = 1;
    ASSERT_EQ(selectChannel(&pass, "s"), 1);
    EXPECT_EQ(step_state().channel_label, "CH4");
    // One past the end of a list of two. It is an error, not a wrap to the first channel.
    pass = 2;
    clear_error();
    EXPECT_EQ(selectChannel(&pass, "s"), -1);
    EXPECT_STREQ(current_error_text(), "selectChannel(): NO CHANNEL FOR PASS 2 OF SECTION s");
    EXPECT_EQ(selectSection("s"), 1);  // asked only in the select-tests mode with letter c
}

TEST_F(Utilities, TheOperatorPicksChannelsAndSectionsInTheSelectTestsMode)
{
    ::setenv("TMODE", "adc", 1);
    run().test_mode = MODE_SELECT;
    step_state().section_channels = {1, 3};
    step_state().all_chosen = false;
    step_state().menu_primed = true;
    // The number typed is the place in the menu and not the channel: with channels 1 and 3
    // offered, 2 is CH3.
    queue_keys("2\r");  // CH3
    std::int16_t pass = 0;
    ASSERT_EQ(selectChannel(&pass, "s"), 1);
    EXPECT_EQ(step_state().current_channel, 3);
    // The choice is written back as the index of CH3 in section_channels, so the caller's pass
    // follows the operator.
    EXPECT_EQ(pass, 1);
    // CH3 has been done and is no longer offered, which moves RETURN up to place 3; choosing it
    // gives 0 and ends the passes.
    queue_keys("3\r");  // offered now: CH1, ALL, RETURN
    EXPECT_EQ(selectChannel(&pass, "s"), 0);
    queue_keys("2\r");
    EXPECT_EQ(selectSection("s"), 0);  // "Skip Section"
    queue_keys("1\r");
    EXPECT_EQ(selectSection("s"), 1);
}

TEST_F(Utilities, CommandListEntries)
{
    // A number after the backslash is decimal unless it starts with 0, then it is octal: \13 and
    // \015 are both a carriage return, and \10 is a line feed.
    EXPECT_EQ(expand_escapes("A\\13B"), "A\rB");
    EXPECT_EQ(expand_escapes("\\015\\10x"), "\r\nx");
    // A backslash with no digit after it is left as it is.
    EXPECT_EQ(expand_escapes("no \\escape"), "no \\escape");
    std::string out;
    // Every %d takes the same channel, a width is allowed and %% becomes a single percent sign.
    EXPECT_TRUE(format_channel(":CH%d:VOLTS 1.0;%% CH%2d", 3, &out));
    EXPECT_EQ(out, ":CH3:VOLTS 1.0;% CH 3");
    // Any other conversion, or a lone '%' at the end, is refused, since the channel number is the
    // one argument there is.
    EXPECT_FALSE(format_channel(":CH%s", 3, &out));
    EXPECT_FALSE(format_channel("VOLTS %e", 3, &out));
    EXPECT_FALSE(format_channel("trailing %", 3, &out));
}

// The factor leads from the base unit to the named one, so milli is 1e3. Case separates m from M,
// while k and K are the same, and the d of dB is not a prefix.
TEST_F(Utilities, UnitPrefixes)
{
    struct Case {
        const char* unit;
        double factor;
    } cases[] = {{"pF", 1e12}, {"ns", 1e9}, {"uV", 1e6}, {"mV", 1e3}, {"V", 1.0},
                 {"kHz", 1e-3}, {"KHz", 1e-3}, {"MHz", 1e-6}, {"GHz", 1e-9}, {"dB", 1.0}};
    for (const Case& c : cases) {
        double f = 0;
        EXPECT_EQ(unitsMult(c.unit, &f), 0) << c.unit;
        EXPECT_DOUBLE_EQ(f, c.factor) << c.unit;
    }
    double v = 0.25;
    // scaleToUnits multiplies, 0.25 V being 250 mV, and scaleFromUnits divides by the same factor;
    // both change the value in place.
    EXPECT_EQ(scaleToUnits(&v, "mV"), 0);
    EXPECT_DOUBLE_EQ(v, 250.0);
    EXPECT_EQ(scaleFromUnits(&v, "mV"), 0);
    EXPECT_DOUBLE_EQ(v, 0.25);
    // A unit has to begin with a letter; a digit, an empty text and a leading blank are refused.
    for (const char* bad : {"5V", "", " V"}) {
        double f = 0;
        clear_error();
        EXPECT_EQ(unitsMult(bad, &f), -1) << bad;
        EXPECT_STREQ(current_error_text(), "unitsMult():  INVLAID UNITS");
    }
    double f = 0;
    EXPECT_EQ(unitsMult(nullptr, &f), -1);
}

TEST_F(Utilities, NumbersAndWordsInTexts)
{
    double v = 0;
    // The second argument is where the search starts: from 4 it has passed the 2 of CH2 and finds
    // -1.5, from 1 it finds the 2.
    ASSERT_EQ(strNum("CH2:-1.5V", 4, &v), 0);
    EXPECT_DOUBLE_EQ(v, -1.5);
    ASSERT_EQ(strNum("CH2:-1.5V", 1, &v), 0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    // A sign counts only directly before the number, so the first '-' is skipped and the second
    // one taken.
    ASSERT_EQ(strNum("x--5", 1, &v), 0);
    EXPECT_DOUBLE_EQ(v, -5.0);
    clear_error();
    EXPECT_EQ(strNum("CH2", 9, &v), -1);
    EXPECT_STREQ(current_error_text(), "strNum(): CANNOT SEARCH PAST END OF STRING");
    EXPECT_EQ(strNum("none here", 1, &v), -1);
    EXPECT_STREQ(current_error_text(), "strNum(): NUMERIC NOT FOUND IN STRING");

    // findWord compares whole items: the PV inside ADJ_PV at 4 and the ADJ_MQC inside MADJ_MQC at
    // 11 are passed over, and ADJ alone is not found.
    const char* list = "ADJ_PV PV MADJ_MQC MQC CAL_PV  ADJ_MQC";
    EXPECT_EQ(findWord(list, "PV", ' '), list + 7);
    EXPECT_EQ(findWord(list, "ADJ_MQC", ' ') - list, 31);
    EXPECT_EQ(findWord(list, "ADJ", ' '), nullptr);
    EXPECT_EQ(findWord(list, "", ' '), list + 30);  // the empty item of the double blank
    EXPECT_EQ(containsText("Power-On Sequence", "power-on"), 1);
    EXPECT_EQ(containsText("PV", "PVX"), 0);
    EXPECT_EQ(prefixEqual("hp3478A", "HP34", 4), 1);
    // A text shorter than the length asked for does not match, even if all it has agrees.
    EXPECT_EQ(prefixEqual("hp", "hp3478", 4), 0);
}

TEST_F(Utilities, InstrumentIdOfAName)
{
    load_config("GVERSION \"$Revision: 1.0 $\"\n"
                "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"hp3478a\" IUNIT \"1\" IIDNO \"P1\"\n"
                "        IDUEDATE \"12/31/99\" IADDRESS \"23\" )\n"
                "CEDAT ( ISYSTEMNO \"1\" INAME \"Cg1\" IDDRIVER \"wt9100r\" IUNIT \"1\" IIDNO \"P2\"\n"
                "        IDUEDATE \"12/31/99\" IADDRESS \"24\" )\n");
    // The name is compared over the given number of characters without regard to case, so "cg"
    // finds Cg1; the result is its driver and not its name.
    EXPECT_STREQ(findInstrumentId("cg", 2), "wt9100r");
    EXPECT_STREQ(findInstrumentId("Dm", 2), "hp3478a");
    EXPECT_EQ(findInstrumentId("Sg", 2), nullptr);
}

TEST_F(Utilities, TestErrorIsCutTo76)
{
    // Returns 0 because reporting worked; the error itself is in the current error text.
    EXPECT_EQ(testError("runStep", "NO SIGNAL"), 0);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> runStep: NO SIGNAL");
    // The prefix takes 21 characters, so 80 more make 101. The text keeps its first 74 and ends
    // with two dots, which makes 76.
    EXPECT_EQ(testError("runStep", std::string(80, 'x').c_str()), 0);
    const std::string text = current_error_text();
    EXPECT_EQ(text.size(), 76u);
    EXPECT_EQ(text.substr(72), "xx..");
}

TEST_F(Utilities, TwentyTrackedBlocksAtMost)
{
    std::vector<void*> blocks;
    // Fills every place of the list, so that the next request has to fail without allocating.
    for (int i = 0; i < MAX_TEST_POINTERS; ++i) {
        blocks.push_back(testmalloc(16));
        ASSERT_NE(blocks.back(), nullptr);
    }
    clear_error();
    EXPECT_EQ(testmalloc(16), nullptr);
    EXPECT_STREQ(current_error_text(), "testmalloc(): TOO MANY POINTERS REQUESTED, MAX = 20");
    EXPECT_EQ(freemem(blocks[3]), 0);
    // The first call took the pointer off the list, so a second release is reported instead of
    // reaching the heap.
    EXPECT_EQ(freemem(blocks[3]), -1);
    EXPECT_STREQ(current_error_text(), " freemem(): POINTER NOT IN ALLOCATION LIST");
    // A request for zero bytes still gives a pointer and occupies a place, which brings the count
    // back to 20.
    EXPECT_NE(testmalloc(0), nullptr);  // the place freed is free again
    EXPECT_EQ(test_memory_count(), 20);
    EXPECT_EQ(freeAllTestMem(), 0);
    EXPECT_EQ(test_memory_count(), 0);
    int local = 0;
    // An address that testmalloc did not hand out is refused by the same lookup.
    EXPECT_EQ(freemem(&local), -1);
}

TEST_F(Utilities, TheAlarmEndsAtAKeyAndWithoutAnOperator)
{
    ::setenv("TMODE", "adg", 1);
    queue_keys(" x");  // the space bar silences the bell, the next key ends the alarm
    const Micros start = clock_->now_us();
    EXPECT_EQ(ringBell(0, 5), 0);
    // Both keys are consumed, so neither is left to answer a later question.
    EXPECT_FALSE(keys_queued());
    EXPECT_LT(clock_->now_us() - start, 2000000);
    // No key is queued now, so the call has to end by itself or the test would hang.
    EXPECT_EQ(ringBell(0, 5), 0);  // nobody there: it does not wait for ever
}

}  // namespace
}  // namespace vrx
