// The board driver on the emulated board and bus: register sequences, the
// bytes each operation puts on the bus, reads and their END handling, DMA,
// serial poll and SRQ, and the bus-management operations.
#include "gpib_fixture.h"

#include <cstring>
#include <string>

#include "dut/gpib/upd7210.h"

namespace vrx::test {
namespace {

using namespace upd7210;

// PCIIA register n with switch 0.
constexpr std::uint16_t P(int n) { return static_cast<std::uint16_t>(0x2E1 + n * 0x400); }

struct Op {
    bool out;
    std::uint16_t port;
    int value;  // -1: any (reads)
};

std::vector<Op> ops_of(const std::vector<Access>& log)
{
    std::vector<Op> ops;
    for (const Access& a : log)
        ops.push_back({a.out, a.port, a.out ? a.value : -1});
    return ops;
}

std::string describe(const std::vector<Op>& ops)
{
    std::string s;
    char buf[32];
    for (const Op& o : ops) {
        std::snprintf(buf, sizeof buf, o.out ? "W(%X,%02X) " : "R(%X) ", o.port, o.value);
        s += buf;
    }
    return s;
}

std::vector<Op> init_ops(bool online)
{
    std::vector<Op> ops = {
        {true, P(AUXMR), AUX_CRST}, {false, P(CPTR), -1}, {false, P(ISR1), -1}, {false, P(ISR2), -1},
        {true, P(IMR1), 0},         {true, P(IMR2), 0},   {true, P(SPMR), 0},   {true, P(ADR), 0x1E},
        {true, P(ADR), 0xE0},       {true, P(ADMR), 0x31}, {true, P(EOSR), 0x0A},
        {true, P(AUXMR), 0x16},     {true, P(AUXMR), 0x28}, {true, P(AUXMR), 0x70},
        {true, P(AUXMR), 0x80},     {true, P(AUXMR), 0xA0}, {true, P(AUXMR), 0xC0},
        {false, P(ADSR), -1},
    };
    if (online)
        ops.push_back({true, P(AUXMR), AUX_PON});
    return ops;
}

bool same(const std::vector<Op>& a, const std::vector<Op>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].out != b[i].out || a[i].port != b[i].port || a[i].value != b[i].value)
            return false;
    }
    return true;
}

TEST_F(GpibTest, ResetOfBoardRunsInitThenRenAndTimedIfcPulse)
{
    add_generic(0, 5);
    attach(true);
    const std::int16_t st = gpib_reset(-1);
    EXPECT_EQ(st, 0);
    std::vector<Op> expected = init_ops(true);
    const std::vector<Op> tail = {
        {true, P(AUXMR), AUX_SREN}, {true, P(AUXMR), AUX_SIFC}, {true, P(AUXMR), AUX_CIFC},
        // Status refresh: after IFC we hold ATN, so the rsv probe is used.
        {false, P(ISR2), -1},       {false, P(ADSR), -1},       {true, P(SPMR), 0x40},
        {true, P(SPMR), 0x00},      {false, P(ISR2), -1},
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(same(ops_of(rec_->log), expected)) << describe(ops_of(rec_->log));

    // The IFC pulse lasts at least the 100 us of IEEE 488.1, on the clock.
    Micros sifc = -1, cifc = -1;
    for (const Access& a : rec_->log) {
        if (a.out && a.port == P(AUXMR) && a.value == AUX_SIFC)
            sifc = a.time_us;
        if (a.out && a.port == P(AUXMR) && a.value == AUX_CIFC && sifc >= 0)
            cifc = a.time_us;
    }
    EXPECT_GE(cifc - sifc, 100);
    EXPECT_TRUE(st_->chip(0).cic());
    EXPECT_TRUE(st_->bus(0).ren());
    EXPECT_FALSE(st_->bus(0).ifc());
    EXPECT_TRUE(st_->chip(0).anomalies().empty());
}

TEST_F(GpibTest, OfflineLeavesChipInResetAndNextOperationResetsBoard)
{
    add_generic(0, 5);
    attach(true);
    ASSERT_EQ(gpib_reset(-1), 0);
    rec_->log.clear();
    (void)gpib_offline(-1);
    std::vector<Op> ops = ops_of(rec_->log);
    ops.resize(init_ops(false).size());
    EXPECT_TRUE(same(ops, init_ops(false))) << describe(ops_of(rec_->log));
    EXPECT_TRUE(st_->chip(0).in_reset());
    EXPECT_EQ(gpib_dma_setting(0), -1);

    // The recovery path: the next operation resets the board first.
    EXPECT_EQ(gpib_write_string("*IDN?", 5), '?');
    EXPECT_FALSE(st_->chip(0).in_reset());
    EXPECT_EQ(gpib_dma_setting(0), 1);
}

TEST_F(GpibTest, DefaultBoardZeroIsPciiaWithDmaAndBoardOneFollowsItsSetting)
{
    ::setenv("GPIB1", "PC2 1 5 87", 1);
    auto* d0 = add_generic(0, 5);
    auto* d1 = add_generic(1, 1);
    attach();
    ASSERT_EQ(gpib_reset(-1), 0);
    ASSERT_EQ(gpib_reset(-2), 0);
    EXPECT_EQ(gpib_ports(0)[0], 0x2E1);
    EXPECT_EQ(gpib_ports(0)[7], 0x1EE1);
    EXPECT_EQ(gpib_dma_setting(0), 1);
    EXPECT_EQ(gpib_ports(1)[0], 0x2B8);
    EXPECT_EQ(gpib_ports(1)[7], 0x2BF);
    EXPECT_EQ(gpib_dma_setting(1), 1);
    // Each board reaches the device on its own bus.
    EXPECT_NE(gpib_write_string("*RST", 5), 0);
    EXPECT_NE(gpib_write_string("*CLS", 101), 0);
    EXPECT_EQ(d0->last_message(), "*RST");
    EXPECT_EQ(d1->last_message(), "*CLS");
}

// GPIB0 and GPIB1 unset (or GPIB1 empty, as the installer writes it) put
// both boards on the PCIIA at 0x2E1: one chip. Board 0 keeps it; board 1 is
// never driven, so nothing it is asked to do reaches board 0's bus, and it
// says why. The clash is named once for the operator, board 2 only when set.
TEST_F(GpibTest, TwoSettingsThatNameOneChipDriveItAsTheLowerBoardOnly)
{
    auto* dev = add_generic(0, 5);
    attach(true);
    ::setenv("GPIB1", "", 1);
    EXPECT_EQ(gpib_board_clash(), "GPIB1 AND GPIB0 SHARE PORT 0x2E1: BOARD 1 IS NOT USED");

    EXPECT_EQ(static_cast<std::uint16_t>(gpib_reset(-2)), GPIB_NOT_RESPONDING_STATUS);
    EXPECT_EQ(gpib_write_string("*IDN?", 105), 0);
    EXPECT_EQ(gpib_srq(-2) & GPIB_SRQ, 0);
    (void)gpib_offline(-2);
    EXPECT_EQ(gpib_board_problem(1), "GPIB1 AND GPIB0 SHARE PORT 0x2E1: BOARD 1 IS NOT USED");
    EXPECT_TRUE(rec_->log.empty()) << "board 1 touched the chip " << rec_->log.size() << " times";
    EXPECT_TRUE(st_->bus(0).trace().empty());
    EXPECT_EQ(dev->messages_received(), 0);

    // Board 0 still owns it.
    ASSERT_EQ(gpib_write_string("*IDN?", 5), '?');
    char buf[64];
    ASSERT_NE(gpib_read_string(buf, 63, 5), nullptr);
    EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");

    // Settings of their own end the clash; an unset GPIB2 is no board of
    // the station's, though it would clash too and is never driven either.
    ::setenv("GPIB1", "PC2 2 5 88", 1);
    EXPECT_EQ(gpib_board_clash(), "");
    EXPECT_EQ(static_cast<std::uint16_t>(gpib_offline(-3)), GPIB_NOT_RESPONDING_STATUS);
    EXPECT_EQ(gpib_board_problem(2), "GPIB2 AND GPIB0 SHARE PORT 0x2E1: BOARD 2 IS NOT USED");
    ::setenv("GPIB2", "PC2 0 5 88", 1);
    EXPECT_EQ(gpib_board_clash(), "GPIB2 AND GPIB1 SHARE PORT 0x2C0: BOARD 2 IS NOT USED");
}

TEST_F(GpibTest, WriteStringPutsTextAndLineFeedWithEoiOnTheLineFeed)
{
    for (const char* setting : {"PC2A 0 7 0", "PC2A 1 7 0"}) {  // programmed I/O, DMA
        SCOPED_TRACE(setting);
        ::setenv("GPIB0", setting, 1);
        station_ = std::make_unique<sim::Station>();
        auto* dev = add_generic(0, 5);
        attach();
        st_->bus(0).clear_trace();
        EXPECT_EQ(gpib_write_string("EVENT?", 5), '?');
        EXPECT_EQ(gpib_count, 6);
        const auto& trace = st_->bus(0).trace();
        std::string commands, data;
        std::string eoi_on;
        for (const auto& e : trace) {
            (e.atn ? commands : data) += static_cast<char>(e.byte);
            if (e.eoi)
                eoi_on += static_cast<char>(e.byte);
        }
        EXPECT_EQ(commands, "^?%");  // MTA, UNL, LAD 5
        EXPECT_EQ(data, "EVENT?\n");
        EXPECT_EQ(eoi_on, "\n");
        EXPECT_EQ(dev->last_message(), "EVENT?");
        detach();
    }
}

TEST_F(GpibTest, ReadsEndOnEoiOrOnTheCount)
{
    struct Case {
        const char* setting;
        const char* query;  // the device's reply is this many letters and LF
        int count;
        int expected;
        bool nend;  // status bit 1 after the read
    };
    const Case cases[] = {
        {"PC2A 0 7 0", "DATA? 11", 255, 12, false},  // 12 bytes with EOI, PIO
        {"PC2A 1 7 0", "DATA? 11", 255, 12, false},  // the same by DMA
        {"PC2A 0 7 0", "DATA? 30", 10, 10, true},    // no END before the count
        {"PC2A 1 7 0", "DATA? 30", 10, 10, true},
        {"PC2A 1 7 0", "DATA? 0", 255, 1, false},    // just the LF, with EOI
        {"PC2A 1 7 0", "DATA? 1", 2, 2, false},      // END on exactly the last byte
        {"PC2A 1 7 0", "DATA? 1", 3, 2, false},      // END on the last byte by DMA
        {"PC2A 0 7 0", "DATA? 1", 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.query);
        ::setenv("GPIB0", c.setting, 1);
        station_ = std::make_unique<sim::Station>();
        add_generic(0, 5);
        attach();
        ASSERT_NE(gpib_write_string(c.query, 5), 0);
        char buf[300];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(gpib_read(5, buf, c.count), c.expected);
        EXPECT_EQ(gpib_count, c.expected);
        EXPECT_EQ((gpib_status(0) & GPIB_NEND) != 0, c.nend);
        EXPECT_EQ(buf[0], c.expected > 1 ? 'A' : '\n');
        if (c.expected < c.count)
            EXPECT_EQ(buf[c.expected], '\0');
        else
            EXPECT_EQ(buf[c.count], 'x');  // nothing written past the count
        detach();
    }
}

TEST_F(GpibTest, DmaReadOfExactlyTheCountKeepsItsLastByte)
{
    // A reply of exactly the count: the DMA moves all but the last byte and
    // reaches terminal count; the last byte, with END, then waits in DIR.
    // Replies that start at different moments of the DMA wait (and a talker
    // that paces its bytes) put that at every port access of the wait;
    // whichever it is, the read returns the whole reply.
    // In a buffer of its own (through the bounce area), and in one that
    // straddles a 64 KB page, so two transfers move the first four bytes.
    ::setenv("GPIB0", "PC2A 1 7 0", 1);
    auto* dev = add_generic(0, 5);
    attach();
    char own[16];
    char* straddling = reinterpret_cast<char*>(st_->arena().at(sim::DmaArena::BASE + 0x10000 - 2));
    for (char* buf : {own, straddling}) {
        for (Micros gap : {0, 1, 2}) {
            for (Micros delay = 0; delay < 120; ++delay) {
                SCOPED_TRACE(std::to_string(buf == own) + " " + std::to_string(gap) + " " +
                             std::to_string(delay));
                dev->knobs.byte_gap_us = gap;
                dev->knobs.reply_delay_us = delay;
                ASSERT_NE(gpib_write_string("DATA? 4", 5), 0);
                std::memset(buf, 'x', 9);
                ASSERT_EQ(gpib_read(5, buf, 5), 5);
                EXPECT_EQ(std::string(buf, 6), "ABCD\nx");
                EXPECT_EQ(gpib_status(0) & GPIB_NEND, 0);
                // A shorter reply ends inside the second transfer.
                ASSERT_NE(gpib_write_string("DATA? 3", 5), 0);
                ASSERT_EQ(gpib_read(5, buf, 8), 4);
                EXPECT_EQ(std::string(buf, 5), std::string("ABC\n\0", 5));
            }
        }
    }
}

TEST_F(GpibTest, HoldoffAfterTheCountKeepsTheRestForTheNextRead)
{
    for (const char* setting : {"PC2A 0 7 0", "PC2A 1 7 0"}) {
        SCOPED_TRACE(setting);
        ::setenv("GPIB0", setting, 1);
        station_ = std::make_unique<sim::Station>();
        add_generic(0, 5);
        attach();
        ASSERT_NE(gpib_write_string("DATA? 25", 5), 0);  // "A".."Y" and LF
        char first[11] = {}, rest[64] = {};
        ASSERT_EQ(gpib_read(5, first, 10), 10);
        EXPECT_TRUE(st_->chip(0).holding_off());
        // Addressing another device does not release the holdoff.
        ASSERT_NE(gpib_command(-1, "_?", 2), -1);
        EXPECT_TRUE(st_->chip(0).holding_off());
        ASSERT_EQ(gpib_read(5, rest, 63), 16);
        EXPECT_EQ(std::string(first, 10), "ABCDEFGHIJ");
        EXPECT_EQ(std::string(rest), "KLMNOPQRSTUVWXY\n");
        EXPECT_EQ(gpib_status(0) & GPIB_NEND, 0);
        detach();
    }
}

TEST_F(GpibTest, ReadStringTerminatesOrEmptiesTheBuffer)
{
    add_generic(0, 5);
    attach();
    ASSERT_NE(gpib_write_string("*IDN?", 5), 0);
    char buf[256];
    ASSERT_EQ(gpib_read_string(buf, 255, 5), buf);
    EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
    gpib_set_timeout(100);
    std::strcpy(buf, "stale");
    EXPECT_EQ(gpib_read_string(buf, 255, 5), nullptr);  // nothing to say: timeout
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gpib_status(0) & GPIB_TIMEOUT_STATUS, GPIB_TIMEOUT_STATUS);
}

TEST_F(GpibTest, InvalidAddressesAreRefusedWithNothingOnTheBus)
{
    struct Case {
        std::int16_t handle;
        std::uint16_t status;
    };
    const Case cases[] = {
        {30, GPIB_BAD_ADDRESS_STATUS},       {31, GPIB_BAD_ADDRESS_STATUS},
        {130, GPIB_BAD_ADDRESS_STATUS},      {99, GPIB_BAD_ADDRESS_STATUS},
        {0x0105, GPIB_BAD_SECONDARY_STATUS}, {0x5F05, GPIB_BAD_SECONDARY_STATUS},
        {0x7F05, GPIB_BAD_SECONDARY_STATUS},  // 0x7F is address 31, no secondary
    };
    ::setenv("GPIB1", "PC2 1 5 87", 1);
    add_generic(0, 5);
    add_generic(1, 5);
    attach();
    ASSERT_EQ(gpib_reset(-1), 0);
    ASSERT_EQ(gpib_reset(-2), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        const int bd = (c.handle & 0xFF) / 100;
        for (int op = 0; op < 3; ++op) {
            st_->bus(bd).clear_trace();
            char buf[16];
            int poll = 0;
            const bool failed = op == 0   ? gpib_write(c.handle, "*IDN?", 5) == -1
                                : op == 1 ? gpib_read(c.handle, buf, 16) == -1
                                          : gpib_serial_poll(c.handle, &poll) < 0;
            EXPECT_TRUE(failed) << "op " << op;
            EXPECT_EQ(gpib_status(bd) & c.status, c.status) << "op " << op;
            EXPECT_TRUE(st_->bus(bd).trace().empty()) << "op " << op;
        }
    }
}

TEST_F(GpibTest, Handle229IsDevice29OnBoard2)
{
    ::setenv("GPIB1", "PC2 1 5 87", 1);
    ::setenv("GPIB2", "PC2 2 5 88", 1);
    add_generic(0, 29);
    auto* dev = add_generic(2, 29);
    attach();
    ASSERT_EQ(gpib_write_string("*IDN?", 229), '?');
    EXPECT_EQ(dev->last_message(), "*IDN?");
    EXPECT_TRUE(st_->bus(0).trace().empty());
    char buf[64];
    ASSERT_NE(gpib_read_string(buf, 63, 229), nullptr);
    EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
}

TEST_F(GpibTest, SecondaryAddressReachesOnlyItsDevice)
{
    auto* a = add_generic(0, 7, 2);
    auto* b = add_generic(0, 7, 3);
    attach();
    const std::int16_t dev_b = static_cast<std::int16_t>(((0x60 + 3) << 8) | 7);
    ASSERT_EQ(gpib_write_string("*IDN?", dev_b), '?');
    EXPECT_EQ(b->messages_received(), 1);
    EXPECT_EQ(a->messages_received(), 0);
    char buf[64];
    ASSERT_NE(gpib_read_string(buf, 63, dev_b), nullptr);
    EXPECT_STREQ(buf, "VOREVUD,SIM488,0,1.00\n");
    // A secondary nobody has: nobody listens.
    const std::int16_t nobody = static_cast<std::int16_t>(((0x60 + 9) << 8) | 7);
    gpib_set_timeout(200);
    EXPECT_EQ(gpib_write(nobody, "X", 1), -1);
    EXPECT_EQ(gpib_status(0) & GPIB_NO_LISTENER_STATUS, GPIB_NO_LISTENER_STATUS);
}

TEST_F(GpibTest, DmaTransfersAreSplitAtA64KbBoundary)
{
    auto* dev = add_generic(0, 5);
    attach(true);
    // 16 bytes before a 64 KB page boundary of the arena.
    const std::uint32_t phys = sim::DmaArena::BASE + 0x10000 - 16;
    auto* buf = reinterpret_cast<char*>(st_->arena().at(phys));
    const std::string message = "DATA " + std::string(59, 'z');  // 64 bytes: 63 by DMA
    std::memcpy(buf, message.data(), message.size());
    ASSERT_EQ(gpib_write(5, buf, 64), 64);
    EXPECT_EQ(dev->last_data_size(), 59u);

    // The 8237 was programmed twice: 16 bytes up to the boundary, then 47.
    std::vector<int> counts, pages;
    std::vector<int> pending;
    for (const Access& a : rec_->log) {
        if (a.out && a.port == i8237::count_port(1))
            pending.push_back(a.value);
        if (pending.size() == 2) {
            counts.push_back(pending[0] | (pending[1] << 8));
            pending.clear();
        }
        if (a.out && a.port == i8237::page_port(1))
            pages.push_back(a.value);
    }
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], 16 - 1);
    EXPECT_EQ(counts[1], 47 - 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], pages[0] + 1);

    // A read across the boundary lands in order.
    ASSERT_NE(gpib_write_string("DATA? 40", 5), 0);
    std::memset(buf, 0, 64);
    ASSERT_EQ(gpib_read(5, buf, 64), 41);
    EXPECT_EQ(std::string(buf, 5), "ABCDE");
    EXPECT_EQ(buf[25], 'Z');
    EXPECT_EQ(buf[26], 'A');
    EXPECT_EQ(buf[40], '\n');
}

TEST_F(GpibTest, BuffersOutsideDmaMemoryGoThroughTheBounceArea)
{
    add_generic(0, 5);
    attach();
    ASSERT_NE(gpib_write_string("DATA? 1000", 5), 0);
    std::vector<char> buf(2000, 0);
    ASSERT_EQ(gpib_read(5, buf.data(), 2000), 1001);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buf[static_cast<std::size_t>(i)], 'A' + i % 26) << i;
    EXPECT_GT(st_->dma().cycles(), 900);
}

TEST_F(GpibTest, ReadCountBelowOneReadsNothing)
{
    add_generic(0, 5);
    attach(true);
    char buf[4] = {'x', 'x', 'x', 'x'};
    for (int count : {0, -1}) {
        rec_->log.clear();
        EXPECT_EQ(gpib_read(5, buf, count), 0);
        EXPECT_TRUE(rec_->log.empty());
    }
    EXPECT_EQ(std::string(buf, 4), "xxxx");
    // More than a 16-bit count can say is refused before anything is sent.
    std::vector<char> big(70000, 'x');
    EXPECT_EQ(gpib_write(5, big.data(), 70000), -1);
    EXPECT_EQ(gpib_read(5, big.data(), 70000), -1);
    EXPECT_TRUE(rec_->log.empty());
    char one[1];
    EXPECT_EQ(gpib_read_string(one, 0, 5), one);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(GpibTest, SerialPollAndSrqThroughBothSamplingBranches)
{
    auto* dev = add_generic(0, 5);
    add_generic(0, 6);
    attach();
    // No request yet, after a write (we are talker) and after a read.
    ASSERT_NE(gpib_write_string("*ESE 1;*SRE 32", 5), 0);
    EXPECT_EQ(gpib_srq(-1) & GPIB_SRQ, 0);
    ASSERT_NE(gpib_write_string("*OPC", 5), 0);
    EXPECT_TRUE(dev->requests_service());
    // After a write ATN is released and we are talker: the rsv probe.
    EXPECT_EQ(gpib_srq(-1) & GPIB_SRQ, GPIB_SRQ);
    EXPECT_EQ(gpib_status(0), 0);  // gpib_srq zeroes the stored word
    // After a read from the other device we are listener: the ADMR probe.
    ASSERT_NE(gpib_write_string("*IDN?", 6), 0);
    char buf[64];
    ASSERT_NE(gpib_read_string(buf, 63, 6), nullptr);
    EXPECT_EQ(gpib_srq(-1) & GPIB_SRQ, GPIB_SRQ);
    // Polling the other device does not answer the request.
    int byte = -1;
    EXPECT_GE(gpib_serial_poll(6, &byte), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(dev->requests_service());
    // Polling the requester takes its byte with RQS and ends the request.
    const std::int16_t st = gpib_serial_poll(5, &byte);
    EXPECT_GE(st, 0);
    EXPECT_EQ(byte, 0x60);  // RQS | ESB
    EXPECT_FALSE(dev->requests_service());
    EXPECT_FALSE(st_->bus(0).serial_poll_mode());
    EXPECT_EQ(gpib_srq(-1) & GPIB_SRQ, 0);
    ASSERT_NE(gpib_write_string("*IDN?", 6), 0);
    ASSERT_NE(gpib_read_string(buf, 63, 6), nullptr);
    EXPECT_EQ(gpib_srq(-1) & GPIB_SRQ, 0);

    // The poll's bytes: UNL MLA SPE TAD, the status byte, SPD UNT.
    st_->bus(0).clear_trace();
    (void)gpib_serial_poll(5, &byte);
    std::string commands;
    for (const auto& e : st_->bus(0).trace())
        commands += e.atn ? static_cast<char>(e.byte) : '|';
    EXPECT_EQ(commands, std::string("?>\x18") + "E|\x19_");
}

TEST_F(GpibTest, CommandPhaseSeesSrqWhileAddressing)
{
    auto* dev = add_generic(0, 5);
    attach();
    ASSERT_NE(gpib_write_string("*ESE 1;*SRE 32;*OPC", 5), 0);
    ASSERT_TRUE(dev->requests_service());
    EXPECT_EQ(gpib_command(-1, "_?", 2), 2);
    EXPECT_EQ(gpib_count, 2);
}

TEST_F(GpibTest, ClearTriggerRemoteAndLocal)
{
    auto* a = add_generic(0, 5);
    auto* b = add_generic(0, 6);
    attach();
    EXPECT_EQ(gpib_clear(5), 0);
    EXPECT_EQ(a->clears(), 1);
    EXPECT_EQ(b->clears(), 0);
    EXPECT_EQ(gpib_clear(-1), 0);  // DCL reaches every device
    EXPECT_EQ(a->clears(), 2);
    EXPECT_EQ(b->clears(), 1);

    EXPECT_EQ(gpib_trigger(6), 0);
    EXPECT_EQ(b->triggers(), 1);
    EXPECT_EQ(a->triggers(), 0);
    // Board trigger: GET to the devices already addressed (6 from above).
    EXPECT_EQ(gpib_trigger(-1), 0);
    EXPECT_EQ(b->triggers(), 2);
    EXPECT_EQ(a->triggers(), 0);

    EXPECT_EQ(gpib_remote_lockout(5), 0);
    EXPECT_TRUE(st_->bus(0).remote(5));
    EXPECT_TRUE(st_->bus(0).lockout(5));
    EXPECT_EQ(gpib_local(5), 0);  // GTL: local, still locked out
    EXPECT_FALSE(st_->bus(0).remote(5));
    EXPECT_TRUE(st_->bus(0).lockout(5));
    EXPECT_EQ(gpib_remote_lockout(-1), 0);  // board: nothing
    ASSERT_NE(gpib_write_string("*CLS", 6), 0);
    EXPECT_TRUE(st_->bus(0).remote(6));
    EXPECT_EQ(gpib_local(-1), 0);  // REN false: everyone local, lockout gone
    EXPECT_FALSE(st_->bus(0).ren());
    EXPECT_FALSE(st_->bus(0).remote(6));
    EXPECT_FALSE(st_->bus(0).lockout(5));

    EXPECT_EQ(gpib_reset(5), 0);  // a device reset is "*RST"
    EXPECT_EQ(a->last_message(), "*RST");
}

TEST_F(GpibTest, CommandBytesGoOutUnderAtnAndCount)
{
    add_generic(0, 5);
    attach();
    ASSERT_EQ(gpib_reset(-1), 0);
    st_->bus(0).clear_trace();
    EXPECT_EQ(gpib_command(-1, "_?%", 3), 3);
    EXPECT_EQ(gpib_count, 3);
    ASSERT_EQ(st_->bus(0).trace().size(), 3u);
    for (const auto& e : st_->bus(0).trace())
        EXPECT_TRUE(e.atn);
    EXPECT_TRUE(st_->bus(0).listener_addressed(5));
    EXPECT_EQ(gpib_command(-1, "", 0), 0);
    EXPECT_EQ(gpib_command(-4, "_?", 2), -1);
}

}  // namespace
}  // namespace vrx::test
