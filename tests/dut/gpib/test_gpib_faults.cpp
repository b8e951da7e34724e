// The driver when things go wrong: absent devices and boards, a stuck
// handshake, the interrupt key during a wait, bad settings and handles, a
// time limit across midnight, and a host without port access or DMA.
#include "gpib_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dut/gpib/upd7210.h"
#include "platform/wait.h"

namespace vrx::test {
namespace {

TEST_F(GpibTest, WriteToAbsentDeviceFailsAtOnceByPioAndAfterTheLimitByDma)
{
    struct Case {
        const char* setting;
        bool waits_full_limit;
    };
    for (const Case c : {Case{"PC2A 0 7 0", false}, Case{"PC2A 1 7 0", true}}) {
        SCOPED_TRACE(c.setting);
        ::setenv("GPIB0", c.setting, 1);
        station_ = std::make_unique<sim::Station>();
        add_generic(0, 5);
        attach();
        ASSERT_EQ(gpib_reset(-1), 0);
        gpib_set_timeout(2000);
        const Micros start = now();
        EXPECT_EQ(gpib_write(9, "EVENT?", 6), -1);
        const Micros took = now() - start;
        EXPECT_EQ(gpib_status(0) & GPIB_NO_LISTENER_STATUS, GPIB_NO_LISTENER_STATUS);
        if (c.waits_full_limit) {
            EXPECT_GE(took, 2000 * 1000);
            EXPECT_LT(took, 2100 * 1000);
        } else {
            EXPECT_LT(took, 10 * 1000);
        }
        // The board is fine afterwards.
        EXPECT_EQ(gpib_write_string("*IDN?", 5), '?');
        detach();
    }
}

TEST_F(GpibTest, StuckHandshakeTimesOutAfterTheLimit)
{
    auto* dev = add_generic(0, 5);
    dev->knobs.stuck_handshake = true;
    attach();
    ASSERT_EQ(gpib_reset(-1), 0);
    gpib_set_timeout(1500);
    for (int count : {1, 8}) {
        const Micros start = now();
        EXPECT_EQ(gpib_write(5, "*IDN?\n\n\n", count), -1);
        const Micros took = now() - start;
        EXPECT_EQ(gpib_status(0) & GPIB_TIMEOUT_STATUS, GPIB_TIMEOUT_STATUS);
        EXPECT_EQ(gpib_status(0) & GPIB_ENOL, 0);
        EXPECT_GE(took, 1500 * 1000);
        EXPECT_LT(took, 1600 * 1000);
    }
}

TEST_F(GpibTest, MuteTalkerTimesOutAndStuckCommandsTimeOut)
{
    auto* dev = add_generic(0, 5);
    dev->knobs.mute = true;
    attach();
    gpib_set_timeout(500);
    ASSERT_NE(gpib_write_string("*IDN?", 5), 0);
    char buf[32];
    EXPECT_EQ(gpib_read(5, buf, 31), -1);
    EXPECT_EQ(gpib_status(0) & GPIB_TIMEOUT_STATUS, GPIB_TIMEOUT_STATUS);
    EXPECT_EQ(buf[0], '\0');

    st_->chip(0).knobs.stuck_command_handshake = true;
    const Micros start = now();
    EXPECT_EQ(gpib_command(-1, "_?", 2), -1);
    EXPECT_GE(now() - start, 500 * 1000);
    EXPECT_EQ(gpib_count, 2);  // the rest is still written, without waiting
}

TEST_F(GpibTest, ALateByteAfterATimedOutReadDoesNotLeadTheNextReply)
{
    for (const char* setting : {"PC2A 0 7 0", "PC2A 1 7 0"}) {  // programmed I/O, DMA
        SCOPED_TRACE(setting);
        ::setenv("GPIB0", setting, 1);
        station_ = std::make_unique<sim::Station>();
        auto* slow = add_generic(0, 5);
        add_generic(0, 6);
        slow->knobs.reply_delay_us = 200 * 1000;
        attach();
        gpib_set_timeout(100);
        ASSERT_NE(gpib_write_string("DATA? 3", 5), 0);
        char buf[64];
        EXPECT_EQ(gpib_read(5, buf, 63), -1);
        // The reply starts while the board still listens to device 5.
        delay_ms(300);
        ASSERT_EQ(gpib_write_string("*IDN?", 6), '?');
        ASSERT_NE(gpib_read_string(buf, 63, 6), nullptr);
        EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
        detach();
    }
}

TEST_F(GpibTest, ReplyWithoutEoiRunsToTheCount)
{
    auto* dev = add_generic(0, 5);
    dev->knobs.no_eoi = true;
    attach();
    ASSERT_NE(gpib_write_string("DATA? 3", 5), 0);
    char buf[16] = {};
    gpib_set_timeout(300);
    EXPECT_EQ(gpib_read(5, buf, 10), -1);  // four bytes, then the time runs out
    EXPECT_EQ(gpib_count, 4);
    EXPECT_STREQ(buf, "ABC\n");
    EXPECT_EQ(gpib_status(0) & (GPIB_TIMEOUT_STATUS | GPIB_NEND), GPIB_TIMEOUT_STATUS | GPIB_NEND);
}

TEST_F(GpibTest, InterruptKeyBreaksOutOfAStuckWaitAndLeavesTheBoardSane)
{
    struct Case {
        const char* setting;
        bool dma;
    };
    for (const Case c : {Case{"PC2A 0 7 0", false}, Case{"PC2A 1 7 0", true}}) {
        SCOPED_TRACE(c.setting);
        ::setenv("GPIB0", c.setting, 1);
        station_ = std::make_unique<sim::Station>();
        auto* stuck = add_generic(0, 5);
        auto* good = add_generic(0, 6);
        stuck->knobs.stuck_handshake = true;
        attach(true);
        ASSERT_EQ(gpib_reset(-1), 0);
        accept_breaks(true);
        rec_->break_after = 500;  // F2, some way into the wait
        const Micros start = now();
        bool broke = false;
        try {
            (void)gpib_write(5, "*IDN?*IDN?", 10);
        } catch (const BreakSignal& b) {
            broke = b.cause == BreakCause::interrupt_key;
        }
        EXPECT_TRUE(broke);
        EXPECT_LT(now() - start, 1000 * 1000);  // long before the 30 s limit
        // No DMA is left running into the caller's buffer.
        EXPECT_FALSE(st_->dma().active(1));
        EXPECT_EQ(st_->chip(0).imr2(), 0);
        // The interrupt path unaddresses the bus; then work goes on.
        EXPECT_EQ(gpib_command(-1, "_?", 2), 2);
        stuck->knobs.stuck_handshake = false;
        EXPECT_EQ(gpib_write_string("*IDN?", 6), '?');
        char buf[64];
        ASSERT_NE(gpib_read_string(buf, 63, 6), nullptr);
        EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
        EXPECT_EQ(good->messages_received(), 1);
        accept_breaks(false);
        detach();
    }
}

TEST_F(GpibTest, BreakAnywhereInTheResetLeavesAWorkingBoard)
{
    // The reset makes 27 port accesses; a break requested at any of them is
    // held until REN and the IFC pulse are done, so the board is controller
    // in charge afterwards and the bus is free.
    for (long at = 0; at < 28; ++at) {
        SCOPED_TRACE(at);
        station_ = std::make_unique<sim::Station>();
        auto* dev = add_generic(0, 5);
        attach(true);
        accept_breaks(true);
        rec_->break_after = at;
        bool broke = false;
        try {
            (void)gpib_reset(-1);
            (void)gpib_write_string("*IDN?", 5);
        } catch (const BreakSignal&) {
            broke = true;
        }
        EXPECT_TRUE(broke);
        EXPECT_FALSE(st_->bus(0).ifc());
        EXPECT_EQ(critical_depth(), 0);
        accept_breaks(false);
        gpib_set_timeout(500);
        EXPECT_EQ(gpib_write_string("*CLS", 5), 'S');
        EXPECT_EQ(dev->last_message(), "*CLS");
        EXPECT_TRUE(st_->bus(0).ren());
        detach();
    }
}

TEST_F(GpibTest, BreakDuringASerialPollLeavesNoDeviceInPollMode)
{
    // A break at any port access of the poll: the bus is never left in
    // serial-poll mode, where the next read would get the device's status
    // byte instead of its reply.
    station_ = std::make_unique<sim::Station>();
    auto* dev = add_generic(0, 5);
    attach(true);
    ASSERT_EQ(gpib_reset(-1), 0);
    rec_->log.clear();
    int byte = -1;
    (void)gpib_serial_poll(5, &byte);
    const long accesses = static_cast<long>(rec_->log.size());
    ASSERT_GT(accesses, 10);
    for (long at = 0; at < accesses; ++at) {
        SCOPED_TRACE(at);
        accept_breaks(true);
        rec_->break_after = at;
        bool broke = false;
        try {
            (void)gpib_serial_poll(5, &byte);
            (void)gpib_command(-1, "_?", 2);  // a poll point after the poll's last access
        } catch (const BreakSignal&) {
            broke = true;
        }
        EXPECT_TRUE(broke);
        rec_->break_after = -1;
        accept_breaks(false);
        EXPECT_FALSE(st_->bus(0).serial_poll_mode());
        EXPECT_EQ(critical_depth(), 0);
        ASSERT_EQ(gpib_write_string("*IDN?", 5), '?');
        char buf[64];
        ASSERT_NE(gpib_read_string(buf, 63, 5), nullptr);
        EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
    }
    EXPECT_GT(dev->messages_received(), 0);
}

TEST_F(GpibTest, AbsentBoardFailsEveryOperationAndRetriesInit)
{
    add_generic(0, 5);
    attach();
    st_->chip(0).knobs.absent = true;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(gpib_write(5, "*IDN?", 5), -1);
        EXPECT_EQ(gpib_status(0) & GPIB_NOT_RESPONDING_STATUS, GPIB_NOT_RESPONDING_STATUS);
        EXPECT_EQ(gpib_dma_setting(0), -1);
    }
    EXPECT_LT(gpib_reset(-1), 0);
    EXPECT_NE(gpib_board_problem(0).find("DOES NOT RESPOND"), std::string::npos);
    EXPECT_EQ(gpib_srq(-1) & GPIB_NOT_RESPONDING_STATUS, GPIB_NOT_RESPONDING_STATUS);
    // A board the station does not have at all answers nothing either.
    ::setenv("GPIB2", "PC2 1 5 88", 1);
    EXPECT_LT(gpib_reset(-3), 0);
    EXPECT_NE(gpib_board_problem(2).find("DOES NOT RESPOND"), std::string::npos);
    // Once it answers, the recovery reset brings it back.
    st_->chip(0).knobs.absent = false;
    EXPECT_EQ(gpib_write_string("*IDN?", 5), '?');
}

TEST_F(GpibTest, RefusedSettingTouchesNoPort)
{
    add_generic(0, 5);
    attach(true);
    for (const char* bad : {"PC2AXY 1 7 0", "PC2A 7 7 0", "PC2 1 5 0", "PC2A x"}) {
        SCOPED_TRACE(bad);
        ::setenv("GPIB0", bad, 1);
        gpib_forget_boards();
        rec_->log.clear();
        EXPECT_EQ(gpib_write(5, "*IDN?", 5), -1);
        EXPECT_LT(gpib_reset(-1), 0);
        EXPECT_EQ(gpib_status(0), GPIB_NOT_RESPONDING_STATUS);
        EXPECT_TRUE(rec_->log.empty());
        EXPECT_NE(gpib_board_problem(0).find("GPIB0"), std::string::npos);
    }
}

TEST_F(GpibTest, HandlesOutsideTheBoardsAreRefused)
{
    add_generic(0, 5);
    attach(true);
    ASSERT_EQ(gpib_reset(-1), 0);
    rec_->log.clear();
    const std::int16_t handles[] = {-4, -100, -32768, static_cast<std::int16_t>(0x801D),
                                    static_cast<std::int16_t>(0xFF05)};
    for (std::int16_t h : handles) {
        SCOPED_TRACE(h);
        char buf[8];
        int poll = 7;
        EXPECT_EQ(gpib_write(h, "x", 1), -1);
        EXPECT_EQ(gpib_read(h, buf, 8), -1);
        EXPECT_EQ(gpib_command(h, "?", 1), -1);
        EXPECT_EQ(static_cast<std::uint16_t>(gpib_serial_poll(h, &poll)), GPIB_BAD_ADDRESS_STATUS);
        EXPECT_EQ(poll, -1);
        for (auto op : {gpib_clear, gpib_reset, gpib_offline, gpib_local, gpib_remote_lockout,
                        gpib_trigger, gpib_srq})
            EXPECT_EQ(static_cast<std::uint16_t>(op(h)), GPIB_BAD_ADDRESS_STATUS);
    }
    EXPECT_TRUE(rec_->log.empty());
    EXPECT_EQ(gpib_status(0), 0);
}

TEST_F(GpibTest, TimeLimitHoldsAcrossMidnight)
{
    set_station_clock(std::make_unique<VirtualClock>(fixed_start(23, 59, 50), false));
    auto* dev = add_generic(0, 5);
    dev->knobs.mute = true;
    attach();
    ASSERT_NE(gpib_write_string("*IDN?", 5), 0);
    gpib_set_timeout(30000);
    const Micros start = now();
    char buf[8];
    EXPECT_EQ(gpib_read(5, buf, 8), -1);
    const Micros took = now() - start;
    EXPECT_GE(took, 30000 * 1000);
    EXPECT_LT(took, 30100 * 1000);
}

// A virtual clock on which every wait lets an hour pass, so that a wait
// that gives up only after a whole day ends in a few passes.
class HourlyClock final : public Clock {
public:
    explicit HourlyClock(std::time_t start) : start_(start) {}
    Micros now_us() override { return now_; }
    void sleep_us(Micros) override { now_ += 3600LL * 1000000; }
    void tick() override { ++now_; }
    std::time_t time_of_day() override { return start_ + static_cast<std::time_t>(now_ / 1000000); }
    int set_time_of_day(std::time_t) override { return 1; }
    bool is_virtual() const override { return true; }

private:
    std::time_t start_;
    Micros now_ = 0;
};

TEST_F(GpibTest, ALimitOfADayOrMoreStillEndsAStuckCommandAsATimeout)
{
    // The time of day wraps at midnight, so such a limit is never exceeded;
    // the wait gives up after a day, and that must not count as success.
    add_generic(0, 5);
    attach();
    ASSERT_EQ(gpib_reset(-1), 0);
    st_->chip(0).knobs.stuck_command_handshake = true;
    set_station_clock(std::make_unique<HourlyClock>(fixed_start()));
    gpib_set_timeout(86400000);
    EXPECT_EQ(gpib_command(-1, "_?", 2), -1);
    EXPECT_EQ(gpib_status(0) & GPIB_TIMEOUT_STATUS, GPIB_TIMEOUT_STATUS);
}

TEST_F(GpibTest, HostWithoutDmaUsesProgrammedIoAndSaysSoOnce)
{
    add_generic(0, 5);
    attach(true, false);
    EXPECT_EQ(gpib_write_string("DATA? 100", 5), '0');
    EXPECT_EQ(gpib_dma_setting(0), 0);
    EXPECT_NE(gpib_take_notice().find("NO DMA"), std::string::npos);
    char buf[200];
    EXPECT_EQ(gpib_read(5, buf, 200), 101);
    (void)gpib_reset(-1);
    EXPECT_EQ(gpib_take_notice(), "");
    for (const Access& a : rec_->log)
        EXPECT_FALSE(sim::Dma8237::is_port(a.port)) << a.port;
}

// The real-port backend as an ordinary user: ioperm is refused, the board
// does not respond, and the reason names the ports. Run in a child that
// gives up root first, so that a privileged test run never touches the
// host's real ports.
TEST(GpibHostPorts, WithoutRootTheBoardFailsWithAClearReason)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        ::unsetenv("GPIB0");
        set_port_io(nullptr);
        set_station_clock(std::make_unique<VirtualClock>(fixed_start(), false));
        if (gpib_write_string("*IDN?", 5) != 0)
            _exit(4);
        if (gpib_status(0) != GPIB_NOT_RESPONDING_STATUS)
            _exit(5);
        if (gpib_board_problem(0).find("NO ACCESS TO PORT 0x2E1") == std::string::npos)
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vrx::test
