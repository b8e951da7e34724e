// A simulated VRX20 alone at address 1 of a bus, driven byte by byte as the
// board's controller would drive it, with time passed explicitly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/bus/bus.h"
#include "sim/devices/vrx20.h"

namespace vrx::sim::test {

class Vrx20Bus : public ::testing::Test {
public:
    void SetUp() override { make(); }

    // A fresh DUT (a power-on), replacing any before.
    Vrx20* make(const vrx20::Config& config = {}, const DeviceKnobs& knobs = {})
    {
        bus.detach_all();
        auto d = std::make_unique<Vrx20>(config);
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

    Bus bus;
    Vrx20* dut = nullptr;
    Micros now = 0;
};

}  // namespace vrx::sim::test
