// The emulated uPD7210 and 8237 at register level, without the driver.
#include <gtest/gtest.h>

#include <memory>

#include "dut/gpib/upd7210.h"
#include "platform/clock.h"
#include "sim/board/dma8237_sim.h"
#include "sim/board/upd7210_sim.h"
#include "sim/bus/bus.h"
#include "sim/devices/generic488.h"

namespace vrx::sim {
namespace {

using namespace upd7210;

class ChipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto d = std::make_unique<Generic488>();
        dev = d.get();
        ASSERT_EQ(bus.attach(std::move(d), 5), 0);
    }
    // Reset, set up as the driver does, go online and take control.
    void bring_up()
    {
        chip.write(AUXMR, AUX_CRST);
        chip.write(ADR, 30);
        chip.write(ADR, ADR_ARS | ADR_DT | ADR_DL);
        chip.write(ADMR, ADMR_MODE1_TRM);
        chip.write(AUXMR, AUX_PON);
        chip.write(AUXMR, AUX_SIFC);
        chip.write(AUXMR, AUX_CIFC);
        (void)chip.read(ISR1);
        (void)chip.read(ISR2);
    }
    void command(std::initializer_list<std::uint8_t> bytes)
    {
        chip.write(AUXMR, AUX_TCA);
        for (std::uint8_t b : bytes)
            chip.write(CDOR, b);
    }
    Bus bus;
    Upd7210 chip{&bus};
    Generic488* dev = nullptr;
};

TEST_F(ChipTest, ResetStateReadsExactly0x40AndControlFollowsIfcAndTca)
{
    chip.write(AUXMR, AUX_CRST);
    EXPECT_EQ(chip.read(ADSR), ADSR_AFTER_RESET);
    bring_up();
    EXPECT_EQ(chip.read(ADSR), ADSR_CIC);  // IFC: controller, ATN held
    chip.write(AUXMR, AUX_GTS);
    EXPECT_EQ(chip.read(ADSR), ADSR_CIC | ADSR_NATN);
    EXPECT_TRUE(chip.anomalies().empty());
    chip.write(IMR1, 0x55);             // never written by the driver
    chip.write(AUXMR, 0x13);            // listen: not one of its commands
    EXPECT_EQ(chip.anomalies().size(), 3u);  // 0x13: unlisted, and unknown to the chip
    chip.knobs.absent = true;
    EXPECT_EQ(chip.read(ADSR), 0xFF);
}

TEST_F(ChipTest, IsrsClearOnReadAndCommandsSetCo)
{
    bring_up();
    chip.write(AUXMR, AUX_TCA);
    EXPECT_EQ(chip.read(ISR2) & ISR2_CO, ISR2_CO);
    EXPECT_EQ(chip.read(ISR2) & ISR2_CO, 0);  // read-to-clear
    chip.write(CDOR, 0x5E);                    // MTA: we talk
    EXPECT_EQ(chip.read(ISR2) & ISR2_CO, ISR2_CO);
    EXPECT_TRUE(chip.talker());
    chip.write(CDOR, 0x45);                    // another talker: we stop
    EXPECT_FALSE(chip.talker());
    chip.write(CDOR, 0x3E);                    // MLA
    EXPECT_TRUE(chip.listener());
    chip.write(CDOR, 0x3F);                    // UNL
    EXPECT_FALSE(chip.listener());
}

TEST_F(ChipTest, DataToNoListenerRaisesErrAndNeitherDoNorDrq)
{
    bring_up();
    command({0x5E, 0x3F});  // we talk, nobody listens
    chip.write(IMR2, IMR2_DMAO);
    chip.write(AUXMR, AUX_GTS);
    EXPECT_TRUE(chip.drq());
    EXPECT_EQ(chip.read(ISR1) & ISR1_DO, ISR1_DO);
    chip.write(CDOR, 'x');
    EXPECT_EQ(chip.read(ISR1) & (ISR1_ERR | ISR1_DO), ISR1_ERR);
    EXPECT_FALSE(chip.drq());
    // With a listener, the byte is taken and DO comes back; EOI only on
    // the byte after seoi.
    bus.record_trace(true);
    command({0x5E, 0x3F, 0x25});
    chip.write(AUXMR, AUX_GTS);
    chip.write(CDOR, 'a');
    chip.write(AUXMR, AUX_SEOI);
    chip.write(CDOR, 'b');
    EXPECT_EQ(chip.read(ISR1) & ISR1_DO, ISR1_DO);
    ASSERT_GE(bus.trace().size(), 2u);
    EXPECT_FALSE(bus.trace()[bus.trace().size() - 2].eoi);
    EXPECT_TRUE(bus.trace().back().eoi);
    EXPECT_EQ(dev->last_message(), "ab");
}

TEST_F(ChipTest, HoldoffOnEndLastsUntilReleased)
{
    // Only rhdf, pon or crst end the holdoff.
    for (std::uint8_t release : {AUX_RHDF, AUX_PON, AUX_CRST}) {
        SCOPED_TRACE(static_cast<int>(release));
        bring_up();
        command({0x5E, 0x3F, 0x25});
        chip.write(AUXMR, AUX_GTS);
        for (char c : std::string("DATA? 2"))
            chip.write(CDOR, static_cast<std::uint8_t>(c));
        chip.write(AUXMR, AUX_SEOI);
        chip.write(CDOR, '\n');
        chip.write(AUXMR, AUX_HOLDOFF_END);
        command({0x3F, 0x3E, 0x45});  // we listen, device 5 talks
        chip.write(AUXMR, AUX_GTS);
        std::string got;
        std::uint8_t isr1 = 0;
        for (int i = 0; i < 10; ++i) {
            chip.step();
            isr1 = chip.read(ISR1);
            if (isr1 & ISR1_DI)
                got += static_cast<char>(chip.read(DIR));
            if (isr1 & ISR1_END)
                break;
        }
        EXPECT_EQ(got, "AB\n");
        EXPECT_TRUE(chip.holding_off());
        // Unaddressing and readdressing leaves the holdoff.
        command({0x3F, 0x3E, 0x45});
        EXPECT_TRUE(chip.holding_off());
        chip.write(AUXMR, release);
        EXPECT_FALSE(chip.holding_off());
    }
}

TEST_F(ChipTest, SrqIsSampledOnlyWithTrmBitsAndOnAnEdge)
{
    bring_up();
    // Nobody requests: the rsv probe makes an edge of its own.
    chip.write(SPMR, SPMR_RSV);
    chip.write(SPMR, 0);
    EXPECT_EQ(chip.read(ISR2) & ISR2_SRQI, ISR2_SRQI);
    // The device requests service.
    dev->ese = 1;
    dev->sre = 32;
    dev->set_esr_bits(MessageDevice::ESR_OPC);
    ASSERT_TRUE(bus.srq());
    chip.step();
    EXPECT_EQ(chip.read(ISR2) & ISR2_SRQI, ISR2_SRQI);
    // Held line: no new edge from rsv ...
    chip.write(SPMR, SPMR_RSV);
    chip.write(SPMR, 0);
    EXPECT_EQ(chip.read(ISR2) & ISR2_SRQI, 0);
    // ... but dropping the sample (ADMR 0x01) and restoring it makes one.
    chip.write(ADMR, ADMR_ADM0);
    EXPECT_EQ(chip.read(ISR2) & ISR2_SRQI, 0);
    chip.write(ADMR, ADMR_MODE1_TRM);
    EXPECT_EQ(chip.read(ISR2) & ISR2_SRQI, ISR2_SRQI);
}

TEST_F(ChipTest, TcaDiscardsAPendingDataByteUnlessTheKnobSendsIt)
{
    for (bool send : {false, true}) {
        SCOPED_TRACE(send);
        bring_up();
        chip.knobs.tca_sends_pending = send;
        dev->knobs.stuck_handshake = true;
        command({0x5E, 0x3F, 0x25});
        chip.write(AUXMR, AUX_GTS);
        chip.write(CDOR, 0x14);  // held by the stuck listener
        bus.record_trace(true);
        bus.clear_trace();
        chip.write(AUXMR, AUX_TCA);
        EXPECT_EQ(bus.trace().size(), send ? 1u : 0u);
        dev->knobs.stuck_handshake = false;
    }
}

TEST(Dma8237, FlipFlopTerminalCountAndPageWrap)
{
    set_station_clock(std::make_unique<VirtualClock>(0, false));
    DmaArena arena;
    Dma8237 dma(&arena);
    const std::uint32_t phys = DmaArena::BASE + 0x1FFFE;  // 2 bytes before a page end
    dma.out(i8237::SINGLE_MASK, 1 | i8237::MASK_SET);
    dma.out(i8237::CLEAR_FLIP_FLOP, 0);
    dma.out(i8237::address_port(1), phys & 0xFF);
    dma.out(i8237::address_port(1), (phys >> 8) & 0xFF);
    dma.out(i8237::count_port(1), 3);  // 4 bytes
    dma.out(i8237::count_port(1), 0);
    dma.out(i8237::page_port(1), static_cast<std::uint8_t>(phys >> 16));
    dma.out(i8237::MODE, 1 | i8237::MODE_SINGLE | i8237::MODE_WRITE);
    EXPECT_FALSE(dma.active(1));
    dma.out(i8237::SINGLE_MASK, 1);
    ASSERT_TRUE(dma.active(1));
    for (std::uint8_t b : {0x11, 0x22, 0x33, 0x44}) {
        std::uint8_t v = b;
        ASSERT_TRUE(dma.cycle(1, &v));
    }
    // Terminal count: the bit is set once, the channel masks itself.
    EXPECT_EQ(dma.in(i8237::STATUS) & i8237::tc_bit(1), i8237::tc_bit(1));
    EXPECT_EQ(dma.in(i8237::STATUS) & i8237::tc_bit(1), 0);
    EXPECT_FALSE(dma.active(1));
    // The address wrapped inside its 64 KB page, not into the next one.
    EXPECT_EQ(*arena.at(phys), 0x11);
    EXPECT_EQ(*arena.at(phys + 1), 0x22);
    EXPECT_EQ(*arena.at(phys - 0xFFFE), 0x33);
    // The count register reads 0xFFFF after TC, low byte first.
    dma.out(i8237::CLEAR_FLIP_FLOP, 0);
    EXPECT_EQ(dma.in(i8237::count_port(1)), 0xFF);
    EXPECT_EQ(dma.in(i8237::count_port(1)), 0xFF);
    set_station_clock(nullptr);
}

TEST(DmaArena, PhysicalAddressesOnlyInsideTheArena)
{
    DmaArena arena;
    std::uint32_t phys = 0;
    EXPECT_TRUE(arena.phys_addr(arena.at(DmaArena::BASE + 10), 100, &phys));
    EXPECT_EQ(phys, DmaArena::BASE + 10);
    EXPECT_FALSE(arena.phys_addr(arena.at(DmaArena::BASE + DmaArena::SIZE - 4), 8, &phys));
    int outside = 0;
    EXPECT_FALSE(arena.phys_addr(&outside, sizeof outside, &phys));
    EXPECT_EQ(arena.at(DmaArena::BASE - 1), nullptr);
    EXPECT_NE(arena.bounce(0x10000), nullptr);
    EXPECT_EQ(arena.bounce(DmaArena::SIZE), nullptr);
}

}  // namespace
}  // namespace vrx::sim
