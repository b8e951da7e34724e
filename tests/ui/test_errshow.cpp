/*
 * Checks how show_error uses up the recorded error: the first call returns 0, a repeat returns 8,
 * and after clear_error the default text is taken.
 */
#include <gtest/gtest.h>

#include "platform/error.h"
#include "ui/errshow.h"

using namespace vrx;

TEST(RecordedErrors, EachErrorIsShownOnceAndNothingRecordedShowsTheDefault)
{
    clear_error();
    (void)record_error("LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
    EXPECT_EQ(show_error("T"), 0);  // no screen: drawn nowhere, but taken
    EXPECT_EQ(show_system_error(), -1);
    EXPECT_EQ(show_error("T"), 8);  // shown already, nothing new
    clear_error();
    EXPECT_EQ(show_error("T"), 0);
    EXPECT_STREQ(current_error_text(), "ERROR STRING IS NOT SET");
}

