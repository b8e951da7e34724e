// flushSrqs on the simulated station: it waits out what is pending, stops
// a flood at 50, and passes a failing wait on.
#include "dut_fixture.h"

#include "dut/rdutlib.h"

namespace vrx::test {
namespace {

class FlushSrqs : public DutLinkTest {};

TEST_F(FlushSrqs, WaitsOutPendingRequestsAndStopsAFloodAtFifty)
{
    struct Case {
        const char* knobs;
        int rc;
        const char* message;
        int queries;  // event queries made
    } cases[] = {
        {"", 0, "", 0},
        {"spurious_ms=0 flood=3", 0, "", 3},
        {"spurious_ms=0 flood=49", 0, "", 49},
        {"spurious_ms=0 flood=500", -1, "TESTERROR-> (flushSrqs): GPIB COMM FAILURE", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start(std::string("device 1 1 vrx20 ") + c.knobs + "\n");
        ASSERT_EQ(DutSrqOK(), 0);
        ASSERT_EQ(DutWrite("DESE 255;*ESE 255;*SRE 32"), 25);
        const int before = sent("EVENT?");
        const Micros began = now();
        EXPECT_EQ(flushSrqs(), c.rc);
        EXPECT_EQ(sent("EVENT?") - before, c.queries);
        if (c.rc == 0) {
            // The wait that saw none took its whole second.
            EXPECT_GE(now() - began, 1'000'000);
        } else {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        (void)DutSrqNOK();
    }
}

TEST_F(FlushSrqs, AFailingWaitIsPassedOn)
{
    start();
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutWrite("DESE 255;*ESE 255;*SRE 32;*OPC"), 30);
    dut()->knobs.mute = true;
    EXPECT_EQ(flushSrqs(), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!");
}

}  // namespace
}  // namespace vrx::test
