// The IEEE-488 bus model and the generic 488.2 device, driven by command
// and data bytes directly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/generic488.h"

namespace vrx::sim {
namespace {

// Drives a bus with raw command and data bytes and checks what four generic devices receive,
// answer and request. Command strings choose listeners and talker, offered data then goes to the
// listeners, and bytes are taken back from the addressed talker. Addressing and device registers
// carry over from step to step within a test, so a test addresses again before it changes
// direction. The bus owns the devices, and the plain pointers kept beside it serve to read
// counters and set fault knobs.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = add(5);
        b = add(6);
        s2 = add(7, 2);
        s3 = add(7, 3);
    }
    Generic488* add(int primary, int secondary = -1)
    {
        auto d = std::make_unique<Generic488>();
        Generic488* raw = d.get();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(bus.attach(std::move(d), primary, secondary), 0);
        return raw;
    }
    void cmd(const std::string& bytes)
    {
        for (char c : bytes)
            bus.command(static_cast<std::uint8_t>(c));
    }
    // EOI goes with the last byte and no line feed is added, so EOI alone ends the message. The
    // listener must be addressed beforehand.
    void send(const std::string& text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            ASSERT_EQ(bus.offer_data(static_cast<std::uint8_t>(text[i]), i + 1 == text.size()),
                      Offer::accepted);
    }
    // Stops after the byte with EOI or when the talker has nothing to give, so a silent device
    // yields an empty string.
    std::string receive()
    {
        std::string got;
        std::uint8_t byte = 0;
        bool eoi = false;
        while (bus.take_data(&byte, &eoi)) {
            got += static_cast<char>(byte);
            if (eoi)
                break;
        }
        return got;
    }
    Bus bus;
    Generic488 *a = nullptr, *b = nullptr, *s2 = nullptr, *s3 = nullptr;
};

TEST_F(BusTest, AddressingByCommandBytes)
{
    struct Case {
        const char* commands;
        bool a_listens, b_listens, s2_listens, s3_listens, a_talks, b_talks;
    };
    const Case cases[] = {
        {"?%", true, false, false, false, false, false},          // UNL LAD5
        {"?%&", true, true, false, false, false, false},          // two listeners
        {"?%?", false, false, false, false, false, false},        // UNL again
        {"_E", false, false, false, false, true, false},          // TAD5
        {"_EF", false, false, false, false, false, true},         // one talker only
        {"_E_", false, false, false, false, false, false},        // UNT
        {"?'b", false, false, true, false, false, false},         // LAD7 SAD2
        {"?'c", false, false, false, true, false, false},         // LAD7 SAD3
        {"?'i", false, false, false, false, false, false},        // SAD of nobody
        {"?'", false, false, false, false, false, false},         // primary alone: pending
        {"?'b'c", false, false, false, true, false, false},       // wrong SAD unaddresses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        // Addressing outlives a case, so UNL and UNT start each row with nobody addressed; rows
        // such as "_E" send no UNL of their own.
        cmd("?_");
        cmd(c.commands);
        EXPECT_EQ(bus.listener_addressed(5), c.a_listens);
        EXPECT_EQ(bus.listener_addressed(6), c.b_listens);
        EXPECT_EQ(bus.listener_addressed(7, 2), c.s2_listens);
        EXPECT_EQ(bus.listener_addressed(7, 3), c.s3_listens);
        EXPECT_EQ(bus.talker_addressed(5), c.a_talks);
        EXPECT_EQ(bus.talker_addressed(6), c.b_talks);
    }
}

TEST_F(BusTest, DataReachesListenersOnlyAndNoListenerIsSeen)
{
    cmd("?_");
    EXPECT_EQ(bus.offer_data('x', true), Offer::no_listener);
    cmd("%&");
    send("*IDN?");
    EXPECT_EQ(a->messages_received(), 1);
    EXPECT_EQ(b->messages_received(), 1);
    EXPECT_EQ(s2->messages_received(), 0);
    // Both devices took the query, but only device 5 is made talker, so one reply is read.
    cmd("?_E");
    EXPECT_EQ(receive(), "VOREVUD,SIM488,0,1.00\n");
    b->knobs.stuck_handshake = true;
    cmd("?&");
    // A stuck listener is still a listener: the byte is held, which differs from no_listener
    // above.
    EXPECT_EQ(bus.offer_data('x', false), Offer::held);
}

TEST_F(BusTest, ClearTriggerRemoteLockoutAndInterfaceClear)
{
    cmd("?%\x04");  // SDC to 5
    EXPECT_EQ(a->clears(), 1);
    EXPECT_EQ(b->clears(), 0);
    cmd("\x14");  // DCL
    // SDC reached only the addressed device 5, while DCL needs no addressing, so the counts go
    // from 1 and 0 to 2 and 1.
    EXPECT_EQ(a->clears(), 2);
    EXPECT_EQ(b->clears(), 1);
    cmd("?&\x08");  // GET to 6
    EXPECT_EQ(b->triggers(), 1);
    EXPECT_EQ(a->triggers(), 0);

    cmd("?%");
    EXPECT_FALSE(bus.remote(5));  // no REN: addressing does not make remote
    bus.set_ren(true);
    cmd("?%");
    EXPECT_TRUE(bus.remote(5));
    EXPECT_TRUE(a->remote_state());
    cmd("\x11");  // LLO
    EXPECT_TRUE(bus.lockout(5));
    // Device 6 is not addressed here, yet it is locked out too, because LLO is a universal
    // command.
    EXPECT_TRUE(bus.lockout(6));
    cmd("\x01");  // GTL to the listener 5
    EXPECT_FALSE(bus.remote(5));
    // GTL ends the remote state but not the lockout; dropping REN is what clears that.
    EXPECT_TRUE(bus.lockout(5));
    bus.set_ren(false);
    EXPECT_FALSE(bus.lockout(5));
    EXPECT_FALSE(a->lockout_state());

    cmd("?%_F");
    bus.set_ifc(true);
    bus.set_ifc(false);
    EXPECT_FALSE(bus.listener_addressed(5));
    EXPECT_FALSE(bus.talker_addressed(6));
}

TEST_F(BusTest, SerialPollTakesTheStatusByteAndEndsTheRequest)
{
    cmd("?%");
    // OPC is bit 0 of the event register, enabled by *ESE 1. It raises the event summary, value
    // 32, which *SRE 32 lets request service. The poll then reads 0x20 + 0x40 (RQS) = 0x60.
    send("*ESE 1;*SRE 32;*OPC");
    EXPECT_TRUE(bus.srq());
    // The literal is split because E is a hex digit: "\x18E" would be read as one escape.
    cmd("?\x18" "E");  // SPE, TAD5
    std::uint8_t byte = 0;
    bool eoi = true;
    ASSERT_TRUE(bus.take_data(&byte, &eoi));
    EXPECT_EQ(byte, 0x60);
    EXPECT_FALSE(eoi);
    EXPECT_FALSE(bus.srq());
    ASSERT_TRUE(bus.take_data(&byte, &eoi));  // polled again: no RQS now
    EXPECT_EQ(byte, 0x20);
    cmd("\x19_");
    EXPECT_FALSE(bus.serial_poll_mode());
    // The same reason does not raise a second request; a new one does.
    cmd("?%");
    send("*OPC");
    // OPC was already set, so the summary bit never fell and there is no new edge. *CLS clears it,
    // and the next *OPC raises it afresh.
    EXPECT_FALSE(bus.srq());
    send("*CLS");
    send("*OPC");
    EXPECT_TRUE(bus.srq());
}

TEST_F(BusTest, GenericDeviceMessages)
{
    struct Case {
        const char* message;
        const char* reply;  // "" for none
    };
    // The rows run in order on one device, and each *ESR? reads what the rows before it left. The
    // 0 after "DATA ;;x" shows that x was not split off as an unknown command, which would have
    // given 32.
    const Case cases[] = {
        {"*idn?", "VOREVUD,SIM488,0,1.00\n"},  // case-insensitive
        {"*OPC?", "1\n"},
        {"*ESE 4; *ESE?", "4\n"},
        {"*SRE?", "0\n"},
        {"*TST?", "0\n"},
        {"DATA? 3", "ABC\n"},
        {"BOGUS", ""},
        {"*ESR?", "32\n"},  // CME from BOGUS
        {"*ESR?", "0\n"},   // read-to-clear
        {"*ESE x", ""},
        {"*ESR?", "16\n"},  // EXE
        {"DATA ;;x", ""},   // a payload is no command
        {"*ESR?", "0\n"},
    };
    cmd("?%");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        cmd("?%");
        send(c.message);
        cmd("?_E");
        EXPECT_EQ(receive(), c.reply);
    }
}

TEST_F(BusTest, NewQueryDiscardsAnUnreadReplyAndClearEmptiesOutput)
{
    cmd("?%");
    send("DATA? 5");
    // The five-letter reply is still unread here; the new query replaces it, so only "1" comes
    // out.
    send("*OPC?");
    cmd("?_E");
    EXPECT_EQ(receive(), "1\n");
    cmd("?%");
    send("*IDN?");
    cmd("\x04");  // SDC
    cmd("?_E");
    EXPECT_EQ(receive(), "");
    // A reply is held back until the device's reply delay has passed.
    a->knobs.reply_delay_us = 1000;
    a->advance(0);
    cmd("?%");
    send("*OPC?");
    cmd("?_E");
    EXPECT_EQ(receive(), "");
    bus.advance(1000);
    // Device 5 is still the talker, so the reply can be read without addressing it again.
    EXPECT_EQ(receive(), "1\n");
}

TEST_F(BusTest, FaultKnobsChangeWhatTheControllerSees)
{
    cmd("?%");
    send("*ESE 1;*SRE 32");
    a->knobs.garble = true;
    send("*IDN?");
    cmd("?_E");
    // Each byte has bit 0x20 flipped except the final line feed: V (0x56) becomes v (0x76), and
    // the comma (0x2C) becomes 0x0C.
    EXPECT_EQ(receive(), "vorevud\x0csim\x14\x18\x18\x0c\x10\x0c\x11\x0e\x10\x10\n");
    a->knobs.garble = false;

    a->knobs.no_srq = true;
    cmd("?%");
    send("*OPC");
    EXPECT_FALSE(bus.srq());
    a->knobs.no_srq = false;
    EXPECT_TRUE(bus.srq());  // the reason was queued all along
    send("*CLS");
    EXPECT_FALSE(bus.srq());

    b->knobs.spurious_srq = true;
    EXPECT_TRUE(bus.srq());
    cmd("?\x18" "F");
    std::uint8_t byte = 0;
    bool eoi = false;
    ASSERT_TRUE(bus.take_data(&byte, &eoi));
    EXPECT_EQ(byte, 0x40);  // RQS and no reason at all
    EXPECT_FALSE(bus.srq());
    cmd("\x19_");
}

TEST(BusAttach, AddressesCheckedAndTaken)
{
    Bus bus;
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 5), 0);
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 5), -1);
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 5, 1), -1);  // 5 has no secondaries
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 31), -1);
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 8, 31), -1);
    // Address 9 is free, so the refusal comes from the null device alone.
    EXPECT_EQ(bus.attach(nullptr, 9), -1);
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 8, 1), 0);
    EXPECT_EQ(bus.attach(std::make_unique<Generic488>(), 8, 2), 0);
    // The three are 5, 8.1 and 8.2. Refused attachments leave nothing behind: the failed 8.31 did
    // not block address 8.
    EXPECT_EQ(bus.device_count(), 3u);
}

}  // namespace
}  // namespace vrx::sim
