/*
 * Works on one shared error record, so the case clears it before starting and again between its
 * two messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

using namespace vrx;

TEST(RecordedErrors, KeepsAtMost76CharactersAndIsPendingUntilCleared)
{
    clear_error();
    // The -1 lets a caller record and fail in one statement.
    EXPECT_EQ(record_error("%s", std::string(100, 'x').c_str()), -1);
    EXPECT_EQ(std::string(current_error_text()), std::string(76, 'x'));
    EXPECT_TRUE(error_pending());
    clear_error();
    EXPECT_FALSE(error_pending());
    EXPECT_EQ(record_error("CAN'T OPEN %s", "x"), -1);
    EXPECT_STREQ(current_error_text(), "CAN'T OPEN x");
}

