// The subsystems this build does not have yet answer for themselves: every
// entry point says what is missing and fails, so nothing pretends to have
// reached a DUT or an instrument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/calstat.h"
#include "procedures/errlog.h"
#include "procedures/procedures.h"
#include "procedures/setupdut.h"
#include "routing/os_route_init.h"
#include "steps/presult.h"
#include "steps/qconfig.h"
#include "steps/shipdoc.h"

using namespace vrx;

TEST(NotBuilt, EveryMissingEntryPointSaysWhatIsMissing)
{
    double result = 1.0;
    char data[8] = "";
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
        {[] { return init_instr(); }, "VEXA ERROR-> INSTRUMENT INITIALISATION (init_instr) IS NOT AVAILABLE IN THIS BUILD"},
        {[&] { return Dm("MODE DCV", &result, 1); }, "VEXA ERROR-> INSTRUMENT FAMILY Dm IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return Sg("OUT ON", 1); }, "VEXA ERROR-> INSTRUMENT FAMILY Sg IS NOT AVAILABLE IN THIS BUILD"},
        {[&] { return Driver("WRITE x", data, 1); }, "VEXA ERROR-> INSTRUMENT FAMILY Driver IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return load_routing(); }, "VEXA ERROR-> ROUTING CONFIGURATION (r_config) IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return seq_start_check(); }, "VEXA ERROR-> SEQUENCE START UTILITY IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return seqendutil(1); }, "VEXA ERROR-> SHIPPING CHECK IS NOT AVAILABLE IN THIS BUILD"},
        {[] { return cert_prepare(); }, "VEXA ERROR-> CERTIFICATE QUESTIONS IS NOT AVAILABLE IN THIS BUILD"},
    };
    for (const auto& c : cases) {
        clear_error();
        EXPECT_EQ(c.call(), -1) << c.message;
        // As every recorded error, cut to 76 characters.
        EXPECT_EQ(current_error_text(), std::string(c.message).substr(0, 76));
    }
    EXPECT_EQ(result, 0.0);  // a measuring family's result is zeroed first

    // What needs no link answers that nothing is there to do.
    clear_error();
    EXPECT_EQ(log_app_sf_data(1), 0);
    EXPECT_EQ(show_final_result(1), 0);
    EXPECT_EQ(r_config_version(), "");
    EXPECT_FALSE(error_pending());
}
