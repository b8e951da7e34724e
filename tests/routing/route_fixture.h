// A simulated station for the route engine: the RX71 scanner (g_config Rt 1
// at address 7) on a wiring, with the r_config that names its paths loaded,
// and the sources driven so that what reaches a DUT input can be asked of the
// world.
#pragma once

#include <string>

#include "inst_fixture.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"

namespace vrx::test {

class RouteStation : public InstrumentStation {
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

    // `wiring` is a wiring file (a path from station/sim, or absolute);
    // `more` further description lines (the operator's policy).
    void start(const std::string& wiring, const std::string& r_config_text, const std::string& more = "")
    {
        attach_station("device 0 7 rx71 unit=1\nwiring " + wiring + "\n" + more);
        write_g_config(instrument("Rt", "rx71", 1, 7));
        write_text(drive_ / "vorevud" / "r_config", r_config_text);
        ASSERT_EQ(load_r_config(), 0) << current_error_text();
    }
    void start_shipped(const std::string& more = "")
    {
        start("wiring", read_text(std::string(VRX_SOURCE_DIR) + "/station/r_config"), more);
    }

    int route_command(const std::string& command)
    {
        clear_error();
        bus().clear_trace();
        return route(command.c_str());
    }
    int port(const std::string& name) const
    {
        const sim::WiredPort* p = station_->world().wiring().port_named(name);
        return p ? p->id : -1;
    }
    bool joined(const std::string& a, const std::string& b) { return world().joined(port(a), port(b)); }
    bool relay(int r) { return world().relay_closed(1, r); }
    std::size_t contentions() { return world().event_count(sim::EventKind::contention); }
    const std::vector<std::vector<std::string>>& pages() const { return route_state().pages; }
};

}  // namespace vrx::test
