// A station for the instrument and routing tests: the drive tree, virtual
// clock and run state of StationFixture, a g_config written to the system
// directory, and a simulated station (board 0 with its devices, the shipped
// wiring) attached to the driver's seams, its bus traced.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "dut/gpib/gpib.h"
#include "instruments/inst_config.h"
#include "log_fixture.h"
#include "platform/portio.h"
#include "sim/devices/scripted.h"
#include "sim/station/station.h"
#include "ui/keyboard.h"

namespace vrx::test {

inline const std::string G_HEAD = "GVERSION \"$Revision: 1.3 $\"\n";

// A g_config record of station 1 at board 0, `address`.
inline std::string instrument(const std::string& name, const std::string& id, int unit, int address,
                              const std::string& extra = "")
{
    return "CEDAT ( ISYSTEMNO \"1\" INAME \"" + name + "\" IDDRIVER \"" + id + "\" IUNIT \"" +
           std::to_string(unit) + "\" IIDNO \"P" + std::to_string(address) + "-" + std::to_string(unit) +
           "\" IDUEDATE \"n/a\" IADDRESS \"" + std::to_string(address) + "\" " + extra + ")\n";
}

// The simulated station's first lines: board 0 where GPIB0 says.
inline const std::string SIM_BOARD = "board 0 setting=\"PC2A 1 7 0\"\n";

class InstrumentStation : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2", "VRXSIM"})
            ::unsetenv(n);
        gpib_forget_boards();
        gpib_set_timeout(30000);
        clear_break();
        accept_breaks(false);
        clear_queued_keys();
    }
    void TearDown() override
    {
        sim::detach_station();
        set_port_io(nullptr);
        set_dma_memory(nullptr);
        gpib_forget_boards();
        gpib_set_timeout(30000);
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2"})
            ::unsetenv(n);
        StationFixture::TearDown();
    }

    // The description's devices after board 0; a wiring line names the
    // shipped wiring by "wiring wiring".
    // `more` adds devices of the test's own before the station is attached.
    void attach_station(const std::string& devices, const std::function<void(sim::Station&)>& more = {})
    {
        auto st = std::make_unique<sim::Station>();
        ASSERT_EQ(st->load_text(SIM_BOARD + devices, "TEST.SIM", std::string(VRX_SOURCE_DIR) + "/station/sim"), 0)
            << current_error_text();
        if (more)
            more(*st);
        station_ = st.get();
        ASSERT_EQ(sim::attach_station(std::move(st)), 0) << current_error_text();
        station_->bus(0).record_trace(true);
    }
    void write_g_config(const std::string& records) { write_text(drive_ / "vorevud" / "g_config", G_HEAD + records); }

    sim::Bus& bus() { return station_->bus(0); }
    sim::World& world() { return station_->world(); }
    std::string traced() { return bus().traced_data(); }
    // The data bytes of the trace without the status bytes of serial polls
    // (those between SPE and SPD): the messages and replies.
    std::string messages_on_bus()
    {
        std::string out;
        bool polling = false;
        for (const sim::BusEvent& e : bus().trace()) {
            if (e.atn) {
                if (e.byte == 0x18)
                    polling = true;
                else if (e.byte == 0x19)
                    polling = false;
            } else if (!polling) {
                out += static_cast<char>(e.byte);
            }
        }
        return out;
    }
    // How many serial polls the trace holds.
    int polls_on_bus()
    {
        int n = 0;
        for (const sim::BusEvent& e : bus().trace())
            n += e.atn && e.byte == 0x18;
        return n;
    }
    // The scripted device at a board-0 address.
    sim::ScriptedDevice* scripted(int address)
    {
        return dynamic_cast<sim::ScriptedDevice*>(bus().device_at(address));
    }

    sim::Station* station_ = nullptr;
};

}  // namespace vrx::test
