// The bandwidth-limit filter's shape solved for its -3 dB frequency.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.h"
#include "procedures/bwlimit.h"

namespace vrx {
namespace {

TEST(SolveForFreq, FindsTheMinus3dBFrequencyFromOneResponse)
{
    EXPECT_NEAR(bwl_response(1.0), std::sqrt(0.5), 2e-4);
    // The response at the -3 dB point itself: f after the first pass.
    double f = 0.0;
    ASSERT_EQ(solveForFreq(20e6, bwl_response(1.0), &f), 0);
    EXPECT_DOUBLE_EQ(f, 20e6);
    // Measured below and above the corner: the corner, to the tolerance.
    for (double x : {0.6, 0.9, 1.3}) {
        SCOPED_TRACE(x);
        const double corner = 20e6;
        ASSERT_EQ(solveForFreq(corner * x, bwl_response(x), &f), 0) << current_error_text();
        EXPECT_NEAR(f / corner, 1.0, 0.01);
    }
}

TEST(SolveForFreq, AResponseTheFilterCannotHaveIsRefused)
{
    // Far above the corner the iteration does not settle within 50 passes.
    double far = -1.0;
    EXPECT_EQ(solveForFreq(36e6, bwl_response(1.8), &far), -1);
    EXPECT_STREQ(current_error_text(), "TESTERROR-> solveForFreq: CANNOT RESOLVE EQUATION");
    for (double r : {5.0, 0.0, -0.3, std::nan("")}) {
        SCOPED_TRACE(r);
        clear_error();
        double f = -1.0;
        EXPECT_EQ(solveForFreq(20e6, r, &f), -1);
        EXPECT_STREQ(current_error_text(), "TESTERROR-> solveForFreq: CANNOT RESOLVE EQUATION");
        EXPECT_EQ(f, -1.0);
    }
}

}  // namespace
}  // namespace vrx
