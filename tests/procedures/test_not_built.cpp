// The test functions this build does not have yet answer for themselves:
// each says what is missing and fails, so nothing pretends to have reached
// a DUT or an instrument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/error.h"
#include "procedures/procedures.h"

using namespace vrx;

TEST(NotBuilt, EveryMissingTestFunctionSaysWhatIsMissing)
{
    struct Case {
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {[] { return pmsCheck(); }, "VEXA ERROR-> TEST FUNCTION pmsCheck() IS NOT IN THIS BUILD"},
    };
    for (const auto& c : cases) {
        clear_error();
        EXPECT_EQ(c.call(), -1) << c.message;
        // As every recorded error, cut to 76 characters.
        EXPECT_EQ(current_error_text(), std::string(c.message).substr(0, 76));
    }
}
