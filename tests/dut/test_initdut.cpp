// The DUT initialisation on the simulated station: what it sends in which
// order, the events it swallows, what it leaves behind, and how it ends
// when the DUT does not answer as it should.
#include "dut_fixture.h"

#include <algorithm>

#include "dut/initdut.h"

namespace vrx::test {
namespace {

class InitDut : public DutLinkTest {
protected:
    // Whether `wanted` appear in `got` in this order (others may come between).
    static bool in_order(const std::vector<std::string>& got, const std::vector<std::string>& wanted)
    {
        auto at = got.begin();
        for (const std::string& w : wanted) {
            at = std::find(at, got.end(), w);
            if (at == got.end())
                return false;
            ++at;
        }
        return true;
    }
};

TEST_F(InitDut, OpensTheLinkResetsTheDutAndLeavesNoRequestPending)
{
    start();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    const std::vector<std::string> sent = sent_messages();
    EXPECT_TRUE(in_order(sent, {"EVENT?", "*STB?", "DESE 255;*ESE 255;*SRE 32", "HEADER OFF", "*ESR?", "*RST;*OPC",
                                "*ESR?", "EVENT?", "DATA:START 1;STOP 500;WIDTH 1", ":ACQUIRE:STOPAFTER RUNSTOP",
                                ":ACQUIRE:STATE RUN"}))
        << ::testing::PrintToString(sent);
    EXPECT_EQ(traced("'init_dut()'"), 1);

    const DutState& s = dut_state();
    EXPECT_TRUE(s.link_open);
    EXPECT_FALSE(s.init_in_progress);
    EXPECT_FALSE(s.srq_expected);
    EXPECT_EQ(s.srq_nesting, 0);
    EXPECT_EQ(s.ignore_list, (std::vector<int>{212, 300, 401, 541, 543, 547, 548, 549}));
    EXPECT_EQ(gpib_srq(-2) & GPIB_SRQ, 0);
    EXPECT_FALSE(dut()->header_on());
    EXPECT_EQ(dut()->settings().text("ACQUIRE:STATE"), "RUN");

    // Again, as before every test: the link stays where it is.
    const std::size_t located = sent_messages().size();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    const std::vector<std::string> all = sent_messages();
    const std::vector<std::string> again(all.begin() + static_cast<long>(located), all.end());
    EXPECT_EQ(std::count(again.begin(), again.end(), "*STB?"), 0);
    EXPECT_TRUE(in_order(again, {"DESE 255;*ESE 255;*SRE 32", "*RST;*OPC", ":ACQUIRE:STATE RUN"}));
}

TEST_F(InitDut, TheEventsOfItsListAreSwallowedWhateverComesWithTheReset)
{
    for (int code : INIT_IGNORE_EVENTS) {
        if (code < 0)
            break;
        SCOPED_TRACE(code);
        TearDown();
        SetUp();
        start("device 1 1 vrx20 pre_opc_event=" + std::to_string(code) + "\n");
        EXPECT_EQ(dut_init(), 0) << current_error_text();
    }
}

TEST_F(InitDut, AFailureEndsTheAnnouncementAndLeavesDrainingOn)
{
    struct Case {
        const char* knobs;
        const char* message;
        Micros min_s;  // how long it waited for the reset
    } cases[] = {
        {"no_srq", "TIMED OUT DURING INIT", 30},
        {"opc_event=400", "UNEXPECTED EVENT DURING INIT <400>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start(std::string("device 1 1 vrx20 ") + c.knobs + "\n");
        const Micros began = now();
        EXPECT_EQ(dut_init(), -1);
        EXPECT_STREQ(current_error_text(), c.message);
        EXPECT_GE(now() - began, c.min_s * 1'000'000);
        EXPECT_FALSE(dut_state().srq_expected);
        EXPECT_EQ(dut_state().srq_nesting, 0);
        EXPECT_FALSE(dut_state().init_in_progress);
        EXPECT_TRUE(dut_state().link_open);
    }
}

TEST_F(InitDut, ABreakInTheMiddleLeavesDrainingOn)
{
    start("device 1 1 vrx20\n", true);
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);  // the link open
    accept_breaks(true);
    rec_->break_after = 5000;  // while it waits for the reset
    bool broke = false;
    try {
        (void)dut_init();
    } catch (const BreakSignal&) {
        broke = true;
    }
    ASSERT_TRUE(broke);
    EXPECT_FALSE(dut_state().init_in_progress);
    // The next initialisation, before the next test, starts afresh.
    accept_breaks(false);
    EXPECT_EQ(dut_init(), 0) << current_error_text();
    EXPECT_FALSE(dut_state().srq_expected);
    EXPECT_EQ(dut_state().srq_nesting, 0);
}

}  // namespace
}  // namespace vrx::test
