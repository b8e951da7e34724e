/*
 * Checks how a request to break off work travels: keys, signals and direct calls only record it,
 * and break_poll() later throws it as a BreakSignal carrying the cause. Critical sections hold it
 * back, and a switch decides whether requests are taken at all, with a hang-up passing even when
 * it is off. All this state is shared by the whole process, so the fixture resets it around each
 * test.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/wait.h"

using namespace vrx;

namespace {

struct BreakTest : ::testing::Test {
    void SetUp() override
    {
        // Begin with no request, no open critical section, breaks accepted and the key hook armed;
        // a leftover of any of these would change what the first poll does.
        clear_break();
        leave_all_critical();
        accept_breaks(true);
        key_hook_arm();
    }
    void TearDown() override
    {
        clear_break();
        leave_all_critical();
        accept_breaks(false);
        // Take away the pump a test may have set, so that waits in later tests do not call it.
        set_key_pump(nullptr);
    }
};

// Polls once and returns the cause thrown, or none. Polling uses up the request, so a second call
// shows whether anything was left.
BreakCause thrown_cause()
{
    try {
        break_poll();
    } catch (const BreakSignal& b) {
        return b.cause;
    }
    return BreakCause::none;
}

}  // namespace

TEST_F(BreakTest, PollPointThrowsAPendingBreakOnce)
{
    EXPECT_EQ(thrown_cause(), BreakCause::none);
    request_break(BreakCause::interrupt_key);
    EXPECT_EQ(thrown_cause(), BreakCause::interrupt_key);
    EXPECT_EQ(thrown_cause(), BreakCause::none);
}

TEST_F(BreakTest, CriticalSectionsNestAndHoldTheBreakUntilTheLastOneEnds)
{
    request_break(BreakCause::interrupt_signal);
    {
        CriticalSection outer;
        {
            CriticalSection inner;
            EXPECT_EQ(thrown_cause(), BreakCause::none);
        }
        EXPECT_EQ(critical_depth(), 1);
        EXPECT_EQ(thrown_cause(), BreakCause::none);
        // A poll inside a critical section does not use up the request; it stays pending until the
        // depth is back to 0.
        EXPECT_TRUE(break_pending());
    }
    EXPECT_EQ(thrown_cause(), BreakCause::interrupt_signal);
    leave_critical();  // more leaves than enters do not go negative
    EXPECT_EQ(critical_depth(), 0);
}

TEST_F(BreakTest, BreaksBeforeTheReturnPointAreDroppedButAHangUpIsNot)
{
    accept_breaks(false);
    request_break(BreakCause::interrupt_key);
    hook_break_key(1);
    EXPECT_FALSE(break_pending());
    request_break(BreakCause::hangup);
    EXPECT_EQ(thrown_cause(), BreakCause::hangup);
}

TEST_F(BreakTest, HookKeysSetTheSourceAndDisarmUntilRearmed)
{
    hook_break_key(2);
    EXPECT_EQ(key_source, 1);
    EXPECT_FALSE(key_hook_armed());
    EXPECT_EQ(thrown_cause(), BreakCause::help_key);
    // The hook is disarmed by the key before, so no break results, yet key_source still changes
    // from 1 to 0.
    hook_break_key(1);  // swallowed: one key press makes one break
    EXPECT_EQ(key_source, 0);
    EXPECT_EQ(thrown_cause(), BreakCause::none);
    key_hook_arm();
    hook_break_key(1);
    EXPECT_EQ(thrown_cause(), BreakCause::interrupt_key);
}

TEST_F(BreakTest, AHangUpIsNotReplacedByALaterBreak)
{
    request_break(BreakCause::hangup);
    request_break(BreakCause::interrupt_key);
    EXPECT_EQ(thrown_cause(), BreakCause::hangup);
}

TEST_F(BreakTest, SignalsOnlySetTheFlagAndArriveAtThePollPoint)
{
    install_signal_handlers();
    // raise() returns only after the handler has run, so the flag can be tested at once. Without
    // the handlers installed above, SIGTERM would end the test program.
    std::raise(SIGTERM);
    EXPECT_TRUE(break_pending());
    try {
        break_poll();
        FAIL() << "no break";
    } catch (const BreakSignal& b) {
        EXPECT_EQ(b.cause, BreakCause::other_signal);
        EXPECT_EQ(b.signo, SIGTERM);
    }
    std::raise(SIGINT);
    EXPECT_EQ(thrown_cause(), BreakCause::interrupt_signal);
    std::raise(SIGHUP);
    EXPECT_EQ(thrown_cause(), BreakCause::hangup);
}

TEST_F(BreakTest, TheKeyPumpLetsABreakReachAWaitThatReadsNoKeys)
{
    set_station_clock(std::make_unique<VirtualClock>(std::time_t{1'800'000'000}));
    // Static, so the lambda can use it without a capture; set to 0 again in case the test is
    // repeated in one run.
    static int pumped;
    pumped = 0;
    set_key_pump([] {
        // The condition waited for is never true, so only the break from the third pump call or
        // the limit of a minute can end the wait.
        if (++pumped == 3)
            hook_break_key(1);
    });
    bool broke = false;
    try {
        (void)poll_until([] { return false; }, 60'000'000);
    } catch (const BreakSignal& b) {
        broke = b.cause == BreakCause::interrupt_key;
    }
    // The pump is rate-limited on the host clock, so the break may take a few
    // passes; it must arrive well before the minute of virtual time.
    EXPECT_TRUE(broke);
    set_station_clock(nullptr);
}
