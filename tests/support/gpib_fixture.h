// A simulated station on a purely virtual clock for driver tests, and a port
// backend that records every access in front of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dut/gpib/gpib.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/portio.h"
#include "sim/devices/generic488.h"
#include "sim/station/station.h"

namespace vrx::test {

// One port access: value is the byte read when out is false and the byte written when it is true.
struct Access {
    bool out;
    std::uint16_t port;
    std::uint8_t value;
    Micros time_us;
};

class RecordingPortIo final : public PortIo {
public:
    explicit RecordingPortIo(PortIo* inner, bool dma = true) : inner_(inner), dma_(dma) {}
    std::uint8_t in(std::uint16_t port) override
    {
        // Counted before the access is made, so a break requested here is already pending when the
        // inner backend is reached.
        count();
        const std::uint8_t v = inner_->in(port);
        log.push_back({false, port, v, station_clock().now_us()});
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        count();
        // Logged before forwarding, whereas in() must read first to have a value; a write's time
        // is therefore taken before the inner backend acts on it.
        log.push_back({true, port, value, station_clock().now_us()});
        inner_->out(port, value);
    }
    bool dma_capable() const override { return dma_; }

    std::vector<Access> log;
    // With 2, two accesses pass and the third requests the break; 0 breaks at the next access. The
    // count then rests at -1, which is off, so it fires once per setting.
    long break_after = -1;  // request an F2 break after this many accesses
    bool break_always = false;  // request one at every access

private:
    void count()
    {
        if (break_always || (break_after >= 0 && --break_after < 0))
            request_break(BreakCause::interrupt_key);
    }
    PortIo* inner_;
    bool dma_;
};

inline std::time_t fixed_start(int hour = 10, int minute = 0, int second = 0)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    // Months count from 0, so 11 is December: the clock starts on 22 December 2026, local time.
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class GpibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2", "VRXSIM"})
            ::unsetenv(n);
        // The previous clock is kept so that TearDown can put it back for whatever runs next in
        // the process.
        old_clock_ = set_station_clock(std::make_unique<VirtualClock>(fixed_start(), false));
        gpib_forget_boards();
        clear_break();
        accept_breaks(false);
        station_ = std::make_unique<sim::Station>();
    }
    void TearDown() override
    {
        // Comes first because it reads the chips' anomalies, which needs the station still
        // attached. The steps after it also cover a test that never attached or already detached.
        detach();
        accept_breaks(false);
        clear_break();
        leave_all_critical();
        sim::detach_station();
        set_port_io(nullptr);
        set_dma_memory(nullptr);
        gpib_forget_boards();
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2"})
            ::unsetenv(n);
        set_station_clock(std::move(old_clock_));
    }

    // Call before attach(), which moves station_ away. The station owns the device; the returned
    // pointer is only for setting it up and inspecting it, and ends with the station.
    sim::Generic488* add_generic(int board, int primary, int secondary = -1)
    {
        auto dev = std::make_unique<sim::Generic488>();
        sim::Generic488* raw = dev.get();
        EXPECT_EQ(station_->add_device(board, primary, secondary, std::move(dev)), 0);
        return raw;
    }
    // Attaches the station; with `record`, every port access goes through rec_.
    void attach(bool record = false, bool dma_capable = true)
    {
        // Taken before the move, which leaves station_ null; st_ is the way to the station from
        // here on.
        st_ = station_.get();
        ASSERT_EQ(sim::attach_station(std::move(station_)), 0) << current_error_text();
        if (record) {
            // The recorder forwards to the station's own ports, so it must not outlive the station
            // in use.
            rec_ = std::make_unique<RecordingPortIo>(&st_->ports(), dma_capable);
            set_port_io(rec_.get());
        }
        for (int b = 0; b < GPIB_BOARDS; ++b)
            st_->bus(b).record_trace(true);
    }
    Micros now() { return station_clock().now_us(); }

    // Checks that the driver made no register access the chip does not
    // expect, then takes the station away and forgets the boards.
    void detach()
    {
        // Null when nothing was attached or detach() already ran, so a second call reports no
        // anomaly twice.
        if (st_) {
            for (int b = 0; b < GPIB_BOARDS; ++b) {
                for (const std::string& a : st_->chip(b).anomalies())
                    ADD_FAILURE() << "board " << b << ": " << a;
            }
        }
        st_ = nullptr;
        // The backend pointer is cleared before the recorder is destroyed, or the driver would be
        // left with a dangling one.
        set_port_io(nullptr);
        rec_.reset();
        sim::detach_station();
        gpib_forget_boards();
    }

    std::unique_ptr<sim::Station> station_;
    // Not owned; valid only between attach() and detach().
    sim::Station* st_ = nullptr;
    std::unique_ptr<RecordingPortIo> rec_;

private:
    std::unique_ptr<Clock> old_clock_;
};

}  // namespace vrx::test
