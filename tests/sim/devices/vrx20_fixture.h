// A simulated VRX20 alone at address 1 of a bus, driven byte by byte as the
// board's controller would drive it, with time passed explicitly. Its
// inputs are wired each to a source of its own ("SRC n OUT"), which a test
// drives with drive(); its probe-compensation output reaches CH1 when cable
// 30 is plugged.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/vrx20.h"
#include "sim/world/world.h"

namespace vrx::sim::test {

constexpr const char* FIXTURE_WIRING =
    "PORT 1 SRC1 SOURCE 1\nPORT 2 SRC2 SOURCE 2\nPORT 3 SRC3 SOURCE 3\nPORT 4 SRC4 SOURCE 4\n"
    "PORT 9 PROBE_COMP DUT PROBE COMPENSATION OUTPUT\n"
    "PORT 21 CH1 DUT CHANNEL 1 INPUT\nPORT 22 CH2 DUT CHANNEL 2 INPUT\n"
    "PORT 23 CH3 DUT CHANNEL 3 INPUT\nPORT 24 CH4 DUT CHANNEL 4 INPUT\n"
    "WIRE 1 21\nWIRE 2 22\nWIRE 3 23\nWIRE 4 24\nCABLE 30 9 21 PROBE CABLE\n"
    "BIND SRC 1 OUT 1\nBIND SRC 2 OUT 2\nBIND SRC 3 OUT 3\nBIND SRC 4 OUT 4\n"
    "BIND DUT CH1 21\nBIND DUT CH2 22\nBIND DUT CH3 23\nBIND DUT CH4 24\nBIND DUT PROBE_COMP 9\n";

class Vrx20Bus : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(world.load_text(FIXTURE_WIRING, "FIXTURE"), 0);
        make();
    }
    // What source n puts on input n (an ideal source: the level arrives
    // whole); the DUT sees it at once, as on a station whose bus is busy.
    void drive(int channel, const Signal& s)
    {
        world.drive(Terminal::of("SRC", channel, "OUT"), s);
        wait_us(1);
    }

    // A fresh DUT (a power-on), replacing any before.
    Vrx20* make(const vrx20::Config& config = {}, const DeviceKnobs& knobs = {})
    {
        bus.detach_all();
        auto d = std::make_unique<Vrx20>(config, &world);
        d->knobs = knobs;
        dut = d.get();
        EXPECT_EQ(bus.attach(std::move(d), 1), 0);
        wait_us(1);
        return dut;
    }
    void wait_us(Micros us)
    {
        now += us;
        bus.advance(now);
    }
    void wait_ms(Micros ms) { wait_us(ms * 1000); }
    void cmd(const std::string& bytes)
    {
        for (char c : bytes) {
            bus.command(static_cast<std::uint8_t>(c));
            wait_us(1);
        }
    }
    // A message as the driver sends it: the text, then LF with EOI.
    void send(const std::string& text)
    {
        cmd("?!");  // UNL, LAD 1
        const std::string m = text + "\n";
        for (std::size_t i = 0; i < m.size(); ++i) {
            ASSERT_EQ(bus.offer_data(static_cast<std::uint8_t>(m[i]), i + 1 == m.size()), Offer::accepted)
                << "byte " << i << " of " << text;
            wait_us(1);
        }
        cmd("?");
    }
    // Reads until EOI, or until nothing more comes within `limit_us`; *eoi
    // tells which.
    std::string receive(bool* eoi_seen = nullptr, Micros limit_us = 1000)
    {
        cmd("?_A");  // UNL, UNT, TAD 1
        std::string got;
        bool eoi = false;
        Micros idle = 0;
        while (!eoi && idle < limit_us) {
            std::uint8_t b = 0;
            if (bus.take_data(&b, &eoi)) {
                got += static_cast<char>(b);
                idle = 0;
            } else {
                ++idle;
            }
            wait_us(1);
        }
        cmd("_");
        if (eoi_seen)
            *eoi_seen = eoi;
        return got;
    }
    // A query and its reply without the final line feed.
    std::string query(const std::string& text)
    {
        send(text);
        std::string r = receive();
        if (!r.empty() && r.back() == '\n')
            r.pop_back();
        return r;
    }
    int poll()
    {
        cmd("?\x18" "A");  // UNL, SPE, TAD 1
        std::uint8_t b = 0;
        bool eoi = false;
        const bool got = bus.take_data(&b, &eoi);
        cmd("\x19_");  // SPD, UNT
        return got ? b : -1;
    }
    // What the station does at start: find the DUT (the "EVENT?" written
    // there pops the power-on event) and enable the events.
    void station_setup()
    {
        send("EVENT?");
        send("DESE 255;*ESE 255;*SRE 32");
        send("HEADER OFF");
        ASSERT_EQ(query("*ESR?"), "0");
    }

    World world;  // outlives the devices on the bus
    Bus bus;
    Vrx20* dut = nullptr;
    Micros now = 0;
};

}  // namespace vrx::sim::test
