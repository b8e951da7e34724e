/*
 * Checks that ReadBarCode fails with -1 and records an error saying that the bar-code reader is
 * not available.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "ui/barcode.h"

using namespace vrx;

TEST(BarCode, NoReaderIsAttachedToThisBuild)
{
    clear_error();
    std::string text = "untouched";
    EXPECT_EQ(ReadBarCode(&text), -1);
    EXPECT_STREQ(current_error_text(),
                 "VEXA ERROR-> BAR-CODE READER (ReadBarCode) IS NOT AVAILABLE IN THIS BUILD");
}
