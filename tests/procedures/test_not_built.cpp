// The subsystems this build does not have yet answer for themselves: every
// entry point says what is missing and fails, so nothing pretends to have
// reached a DUT or an instrument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/calstat.h"
#include "procedures/errlog.h"
#include "procedures/procedures.h"
#include "procedures/setupdut.h"

using namespace vrx;

TEST(NotBuilt, EveryMissingEntryPointSaysWhatIsMissing)
{
    struct Case {
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {[] { return setupdut(); }, "VEXA ERROR-> DUT PREPARATION (setupdut) IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return errLogCheck(-1); }, "VEXA ERROR-> DUT REFERENCE WAVEFORMS IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return calStart(); }, "VEXA ERROR-> CALIBRATION START (calStart) IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return calEnd(); }, "VEXA ERROR-> END-OF-SEQUENCE DUT STEP IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return vert_gain(); }, "VEXA ERROR-> TEST FUNCTION vert_gain() IS NOT IN THIS BUILD"},
        {[] { return diags(); }, "VEXA ERROR-> TEST FUNCTION diags() IS NOT IN THIS BUILD"},
        {[] { return setDutDateTime(); }, "VEXA ERROR-> DUT DATE AND TIME IS NOT AVAILABLE IN THIS BUILD"},
    };
    for (const auto& c : cases) {
        clear_error();
        EXPECT_EQ(c.call(), -1) << c.message;
        // As every recorded error, cut to 76 characters.
        EXPECT_EQ(current_error_text(), std::string(c.message).substr(0, 76));
    }

    // What needs no link answers that nothing is there to do.
    clear_error();
    EXPECT_FALSE(error_pending());
}
