// The simulated counter, calibration generator and function generator as a
// bus sees them, apart from their drivers: a calibration-generator message
// is one setting, checked whole; the function generator's peak limit; the
// counter's hysteresis, filter and null.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/rf71.h"
#include "sim/devices/rk61.h"
#include "sim/devices/rn71.h"
#include "sim/world/world.h"

namespace vrx::sim {
namespace {

const Terminal SRC = Terminal::of("SRC", 1, "A");

class TimingSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(world_.load_text("PORT 1 A COUNTER A\nPORT 2 G GENERATORS\n"
                                   "BIND Dc 1 A 1\nBIND SRC 1 A 1\nBIND Cg 1 OUT 2\nBIND Fg 2 OUT 2\n"),
                  0);
        auto counter = std::make_unique<Rf71>(world_, Rf71::Config{1, 3, 0.0, false});
        auto cg = std::make_unique<Rk61>(world_, Rk61::Config{1, false});
        auto fg = std::make_unique<Rn71>(world_, Rn71::Config{"Fg", 2});
        counter_ = counter.get();
        cg_ = cg.get();
        fg_ = fg.get();
        ASSERT_EQ(bus_.attach(std::move(counter), 3), 0);
        ASSERT_EQ(bus_.attach(std::move(cg), 14), 0);
        ASSERT_EQ(bus_.attach(std::move(fg), 11), 0);
        step(0);
    }
    void step(Micros us)
    {
        now_ += us;
        bus_.advance(now_);
    }
    void send(int address, const std::string& text)
    {
        bus_.command(0x3F);
        bus_.command(static_cast<std::uint8_t>(0x20 + address));
        for (std::size_t i = 0; i < text.size(); ++i)
            (void)bus_.offer_data(static_cast<std::uint8_t>(text[i]), i + 1 == text.size());
        bus_.command(0x3F);
    }
    std::string ask(int address, const std::string& text)
    {
        send(address, text);
        bus_.command(static_cast<std::uint8_t>(0x40 + address));
        std::string reply;
        std::uint8_t b = 0;
        bool eoi = false;
        while (!eoi && bus_.take_data(&b, &eoi))
            reply += static_cast<char>(b);
        bus_.command(0x5F);
        if (!reply.empty() && reply.back() == '\n')
            reply.pop_back();
        return reply;
    }
    // The serial-poll byte, read (and so cleared) as a poll does.
    std::uint8_t poll(Device* d)
    {
        const std::uint8_t b = d->serial_poll_byte();
        d->serial_polled();
        return b;
    }

    World world_;
    Bus bus_;
    Micros now_ = 1;
    Rf71* counter_ = nullptr;
    Rk61* cg_ = nullptr;
    Rn71* fg_ = nullptr;
};

TEST_F(TimingSources, ACalibrationGeneratorMessageIsOneSetting)
{
    // Markers of 20 ns need X1: given with the U/D in one message they are
    // taken together, whatever the magnification was before.
    send(14, "MODE MKRS;U/D 0.00000100000;MAG X10");
    EXPECT_EQ(poll(cg_), 0);
    send(14, "MODE MKRS;U/D 0.00000002000;MAG X1");
    EXPECT_EQ(poll(cg_), 0);
    EXPECT_EQ(ask(14, "SET?").rfind("MODE MKRS;U/D 0.00000002000;MULT 1;MAG X1;", 0), 0u);
    // The same U/D at X10 is refused whole: nothing of the message is done.
    send(14, "LDZ 50;U/D 0.00000002000;MAG X10");
    EXPECT_EQ(poll(cg_), Rk61::STB_REFUSED);
    EXPECT_EQ(poll(cg_), 0);  // read once
    EXPECT_NE(ask(14, "SET?").find("MAG X1;LDZ HI;"), std::string::npos);
    // A statement it does not know spoils the message too.
    send(14, "OUT ON;WOBBLE");
    EXPECT_EQ(poll(cg_), Rk61::STB_UNKNOWN);
    EXPECT_NE(ask(14, "SET?").find("OUT OFF"), std::string::npos);
    EXPECT_TRUE(world_.resolve(Terminal::of("Cg", 1, "OUT")).is_off());
}

TEST_F(TimingSources, TheFunctionGeneratorKeepsWithinItsPeak)
{
    send(11, "AMPL 10;OFFS 5");  // 5 + 10 / 2 = 10 V: the limit
    EXPECT_EQ(poll(fg_), 0);
    send(11, "OFFS 5.5");
    EXPECT_EQ(poll(fg_), Rn71::STB_REFUSED);
    send(11, "AMPL 21");
    EXPECT_EQ(poll(fg_), Rn71::STB_REFUSED);
    send(11, "OUT ON");
    const Signal s = world_.resolve(Terminal::of("Fg", 2, "OUT"));
    EXPECT_NEAR(s.maximum(), 10.0, 1e-9);  // open circuit, nothing else on the net
    send(11, "FREQ ABC");
    EXPECT_EQ(poll(fg_), Rn71::STB_UNKNOWN);
    send(11, "INIT");
    EXPECT_TRUE(world_.resolve(Terminal::of("Fg", 2, "OUT")).is_off());
}

TEST_F(TimingSources, TheCounterNeedsItsLevelCrossedPastItsHysteresis)
{
    // A 1 MHz sine of 20 mV about 0 V: 10 mV either side of the level is
    // exactly its hysteresis at attenuation 1, not past it.
    world_.drive(SRC, Signal::sine(0.02, 1e6));
    send(3, "RESET");
    step(1000000);
    EXPECT_EQ(ask(3, "RDY?"), "RDY 0");
    world_.drive(SRC, Signal::sine(0.03, 1e6));
    send(3, "RESET");
    step(1000000);
    EXPECT_EQ(ask(3, "RDY?"), "RDY 1");
    const std::string sent = ask(3, "SEND");
    EXPECT_EQ(sent.substr(sent.find(';')), ";FREQ");
    EXPECT_NEAR(std::stod(sent), 1e6, 1e-2);  // no time-base error here, and a long gate
    // The 100 kHz filter takes the 1 MHz signal below the hysteresis.
    send(3, "FILTER ON");
    step(1000000);
    EXPECT_EQ(ask(3, "RDY?"), "RDY 2");
    // NULL takes the last reading off the next ones.
    send(3, "FILTER OFF;NULL ON");
    step(1000000);
    const double nulled = std::stod(ask(3, "SEND?"));
    EXPECT_NEAR(nulled, 0.0, 1e-3);
    EXPECT_EQ(counter_->unknown_statements(), 0);
    send(3, "ATT 2;GATE 1");
    EXPECT_EQ(counter_->unknown_statements(), 2);
}

}  // namespace
}  // namespace vrx::sim
