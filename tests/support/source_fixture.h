// A simulated station for the signal sources: the RX71 (Rt 1 at address 7)
// on the shipped wiring with the shipped r_config loaded, so PATH finds its
// paths' texts and closed relays carry a source to the DUT inputs, which
// load their nets with 50 ohms; the test adds its sources, their g_config
// records and their correction tables.
#pragma once

#include <string>

#include "inst_fixture.h"
#include "instruments/families.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace vrx::test {

// The identity of a generator as g_config gives it and its table must match.
struct GeneratorId {
    std::string serial, cal_date;
    std::string extra() const { return "ISERIALNO \"" + serial + "\" ICALDATE \"" + cal_date + "\""; }
};

inline const sim::Terminal DUT_CH1 = sim::Terminal::of("DUT", 1, "CH1");
inline const sim::Terminal DUT_CH2 = sim::Terminal::of("DUT", 1, "CH2");

class SourceStation : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        reset_route_state();
    }
    void TearDown() override
    {
        reset_route_state();
        InstrumentStation::TearDown();
    }

    // `devices` are description lines of the sources; `records` their
    // g_config records. No instrument is reset before the first call.
    void start(const std::string& devices, const std::string& records, const std::string& more = "")
    {
        attach_station("device 0 7 rx71 unit=1\n" + devices + "wiring wiring\n" + more);
        write_g_config(instrument("Rt", "rx71", 1, 7) + records);
        write_text(drive_ / "vorevud" / "r_config", read_text(std::string(VRX_SOURCE_DIR) + "/station/r_config"));
        ASSERT_EQ(load_r_config(), 0) << current_error_text();
        inst_state().instruments_initialised = 1;
        for (int ch = 1; ch <= 4; ++ch)
            world().set_load(sim::Terminal::of("DUT", 1, "CH" + std::to_string(ch)), {50.0});
    }
    void write_table(int unit, const std::string& text)
    {
        write_text(drive_ / "vorevud" / ("sg" + std::to_string(unit) + ".tbl"), text);
    }
    // A family call with the trace and the recorded error cleared first.
    int sg(const std::string& command, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        return Sg(command.c_str(), unit);
    }
    int ps(const std::string& command, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        return Ps(command.c_str(), unit);
    }
    int fg(const std::string& command, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        return Fg(command.c_str(), unit);
    }
    // The messages sent, without the replies (the bytes the controller
    // talked): what the driver wrote.
    std::string sent()
    {
        std::string out;
        bool polling = false, controller_talks = true;
        for (const sim::BusEvent& e : bus().trace()) {
            if (e.atn) {
                if (e.byte == 0x18)
                    polling = true;
                else if (e.byte == 0x19)
                    polling = false;
                else if (e.byte >= 0x40 && e.byte <= 0x5E)
                    controller_talks = e.byte == 0x5E;  // MTA: the board's own address talks
                continue;
            }
            if (!polling && controller_talks)
                out += static_cast<char>(e.byte);
        }
        return out;
    }
    // Peak-to-peak volts at a DUT input.
    double vpp_at(const sim::Terminal& t) { return world().resolve(t).peak_to_peak(); }
};

}  // namespace vrx::test
