// The RX71 relay scanner on the emulated board and bus, spoken to through
// the board driver as the Rt driver does: its relays join the shipped
// wiring's ports, so a closed path carries the source to the DUT input.
#include "gpib_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "sim/devices/rx71.h"

namespace vrx::test {
namespace {

using sim::Signal;
using sim::Terminal;

const Terminal SG = Terminal::of("Sg", 1, "OUT");
const Terminal PS = Terminal::of("Ps", 1, "SCOPE");
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");
const Terminal CH2 = Terminal::of("DUT", 1, "CH2");

constexpr std::int16_t RX71 = 7;  // board 0, address 7 (g_config Rt 1)

class Rx71Test : public GpibTest {
protected:
    // The shipped wiring, read from the description's folder.
    void load(const std::string& device_line)
    {
        ASSERT_EQ(station_->load_text("board 0 setting=\"PC2A 1 7 0\"\n" + device_line + "\nwiring wiring\n",
                                      "T.SIM", std::string(VRX_SOURCE_DIR) + "/station/sim"),
                  0)
            << current_error_text();
        world_ = &station_->world();
        attach();
    }
    void send(const char* text)
    {
        const int n = static_cast<int>(std::strlen(text));
        ASSERT_EQ(gpib_write(RX71, text, n), n);
    }
    // The status byte as g_wait(0) reads it: one poll.
    int poll()
    {
        int byte = -1;
        (void)gpib_serial_poll(RX71, &byte);
        return byte;
    }
    sim::World* world_ = nullptr;
};

TEST_F(Rx71Test, ClosedRelaysCarryTheSourceToTheDutInput)
{
    load("device 0 7 rx71 unit=1");
    world_->drive(SG, Signal::sine(1.0, 1e8, 0.0, 50.0));
    world_->set_load(CH1, {50.0});
    EXPECT_TRUE(world_->resolve(CH1).is_off());
    // As the Rt driver sends "OPEN 201,301,...": one relay a message.
    for (const char* r : {"OP 201", "OP 301", "OP 401", "OP 501", "OP 601", "OP 711", "OP 901", "CL 101"})
        send(r);
    EXPECT_EQ(st_->bus(0).traced_data(), "OP 201\nOP 301\nOP 401\nOP 501\nOP 601\nOP 711\nOP 901\nCL 101\n");
    EXPECT_EQ(poll(), 0);
    const Signal at = world_->resolve(CH1);
    EXPECT_EQ(at.shape, sim::Shape::sine);
    // 50 ohm source into 50 ohm, less the path's 0.25 dB at 100 MHz (LOSS 1 21)
    EXPECT_NEAR(at.peak_to_peak(), 0.5 * std::pow(10.0, -0.25 / 20.0), 1e-9);
    EXPECT_EQ(at.frequency, 1e8);
    EXPECT_TRUE(world_->resolve(CH2).is_off());

    send("op 101");  // the driver does not upper-case; neither need the scanner
    EXPECT_TRUE(world_->resolve(CH1).is_off());
    send("CL 102,202");
    EXPECT_TRUE(world_->relay_closed(1, 102));
    EXPECT_TRUE(world_->relay_closed(1, 202));
    EXPECT_EQ(poll(), 0);
}

TEST_F(Rx71Test, InitOpensEveryRelay)
{
    load("device 0 7 rx71");  // unit 1 when not given
    for (const char* r : {"CL 101", "CL 602", "CL 701", "CL 901"})
        send(r);
    EXPECT_TRUE(world_->relay_closed(1, 701));
    send("INIT");
    for (const sim::WiredRelay& r : world_->wiring().relays)
        EXPECT_FALSE(world_->relay_closed(r.unit, r.relay)) << r.relay;
    EXPECT_EQ(poll(), 0);
}

TEST_F(Rx71Test, UnknownRelayOrCommandIsReportedOnThePoll)
{
    load("device 0 7 rx71 unit=1");
    struct Case {
        const char* command;
        int code;
    };
    const Case cases[] = {
        {"CL 199", 98},        // no such relay in the wiring
        {"CL 101,199", 98},    // and nothing of the command is done
        {"OP 1O1", 98},
        {"CL", 99},            // no relay given
        {"CLOSE 101", 99},     // not its language
        {"INIT 3", 99},
        {"*IDN?", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        send(c.command);
        EXPECT_TRUE(st_->bus(0).srq());
        EXPECT_EQ(poll(), c.code);
        // Read once, the error is gone: the next g_wait(0) sees a quiet scanner.
        EXPECT_EQ(poll(), 0);
        EXPECT_FALSE(st_->bus(0).srq());
    }
    EXPECT_FALSE(world_->relay_closed(1, 101));
    // A device clear, and INIT, clear it too.
    send("CL 555");
    (void)gpib_clear(RX71);
    EXPECT_EQ(poll(), 0);
    send("CL 555");
    send("INIT");
    EXPECT_EQ(poll(), 0);
}

TEST_F(Rx71Test, StuckRelaysReachTheDutReading)
{
    load("device 0 7 rx71 unit=1 stuck_open=101 stuck_closed=202");
    world_->drive(SG, Signal::sine(1.0, 1e6));
    world_->drive(PS, Signal::dc(0.5));
    // Stuck closed from the start, and through INIT.
    send("INIT");
    EXPECT_TRUE(world_->relay_closed(1, 202));
    EXPECT_NEAR(world_->resolve(CH2).mean(), 0.5, 1e-12);
    // The scanner takes the command and reports nothing; the relay stays open.
    send("CL 101");
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(world_->resolve(CH1).is_off());
}

TEST_F(Rx71Test, AScannerHasOnlyItsUnitsRelays)
{
    load("device 0 7 rx71 unit=2");
    send("CL 101");
    EXPECT_EQ(poll(), 98);
    EXPECT_FALSE(world_->relay_closed(1, 101));
}

TEST(Rx71Description, BadOptionsAreRefused)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"device 0 7 rx71 unit=x\n", "BAD DEVICE: BAD unit"},
        {"device 0 7 rx71 stuck_open=101,x\n", "BAD DEVICE: BAD RELAY LIST 101,x"},
        {"device 0 7 rx71 stuck_closed=\n", "BAD DEVICE: BAD RELAY LIST"},
        {"device 0 7 rx71 colour=red\n", "BAD DEVICE: UNKNOWN OPTION colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sim::Station st;
        EXPECT_EQ(st.load_text(c.line), -1);
        EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos) << current_error_text();
    }
}

}  // namespace
}  // namespace vrx::test
