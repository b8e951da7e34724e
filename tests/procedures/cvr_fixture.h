// The voltage-reference calibration's station: the simulated VRX24 on
// board 1, and on board 0 the RX71 scanner and the Wavetek 9100 whose scope
// head is the DC source of the PS_OUT paths, on the shipped wiring with the
// shipped r_config; the calibration status words read as a sequence start
// reads them.
#pragma once

#include <cstring>
#include <string>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "proc_fixture.h"
#include "procedures/calstat.h"
#include "routing/os_route.h"
#include "routing/os_route_init.h"
#include "sim/devices/vrx20_calibration.h"

namespace vrx::test {

inline const std::string SOURCE_BOARD = "board 0 setting=\"PC2A 1 7 0\"\n";

class CvrStation : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        reset_route_state();
        use_sequence("ADJ");
    }
    void TearDown() override
    {
        reset_route_state();
        ProcedureTest::TearDown();
    }

    // `g_ps` is the Ps record's name and driver (a '*' name is set by hand);
    // `devices` the board-0 devices besides the scanner; `wiring` and
    // `routes` the station's own when given.
    void start_station(const std::string& knobs, const std::string& more = "",
                       const std::string& ps = "INAME \"Ps\" IDDRIVER \"wt9100r\" IADDRESS \"9\"",
                       const std::string& devices = "device 0 9 wt9100 scope=\"Ps 1 SCOPE\"\n",
                       const std::string& wiring = std::string(VRX_SOURCE_DIR) + "/station/sim/wiring",
                       const std::string& routes = shipped_file("r_config"))
    {
        std::string g = "GVERSION \"$Revision: 1.4 $\"\n"
                        "CEDAT ( ISYSTEMNO \"1\" INAME \"Dut\" IDDRIVER \"vrx20\" IUNIT \"1\" IIDNO \"DUT\" "
                        "IDUEDATE \"n/a\" IADDRESS \"1\" IPNAME \"GPIB\" )\n"
                        "CEDAT ( ISYSTEMNO \"1\" INAME \"Rt\" IDDRIVER \"rx71\" IUNIT \"1\" IADDRESS \"7\" "
                        "IIDNO \"VV-1\" IDUEDATE \"n/a\" )\n"
                        "CEDAT ( ISYSTEMNO \"1\" " +
                        ps + " IUNIT \"1\" IIDNO \"VV-2\" IDUEDATE \"n/a\" )\n";
        std::ofstream(root_ / "c" / "vorevud" / "g_config") << g;
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
        std::ofstream(root_ / "c" / "vorevud" / "r_config") << routes;
        ASSERT_EQ(load_r_config(), 0) << current_error_text();
        start_dut(knobs, SOURCE_BOARD + "device 0 7 rx71 unit=1\n" + devices + "wiring " + wiring + "\n" + more);
        ASSERT_EQ(dut_init(), 0) << current_error_text();
        ASSERT_EQ(calStart(), 0) << current_error_text();
    }

    // The reference gain NV RAM holds for a range (1 X100, 2 X10, 3 X1).
    double stored_gain(int range)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(sim::vrx20::cvr_gain_address(static_cast<sim::vrx20::Range>(range)), 8, &raw),
                  sim::vrx20::NvRam::Access::ok);
        double d = 0.0;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    double hidden_gain(int range) { return dut()->hidden().cvr_gain[static_cast<std::size_t>(range - 1)]; }

    // Channel 1's mean of a level the source puts on it through the
    // relays, averaged at 100 mV/div; *truth what reaches the input.
    double dc_mean(double volts, double* truth)
    {
        EXPECT_EQ(route("RESET;CLOSE PS_OUT:CH1"), 0) << current_error_text();
        EXPECT_EQ(Ps(("VOLTS " + std::to_string(volts) + "; OUT ON").c_str(), 1), 0) << current_error_text();
        for (const char* c : {":CH1:VOLTS 0.1", ":CH1:OFFSET 0", ":CH1:POSITION 0", ":ACQUIRE:MODE AVERAGE;NUMAVG 16"})
            EXPECT_NE(DutWrite(c), -1);
        double mean = 0.0;
        EXPECT_EQ(readDutSeq("MEAN", &mean, "CH1", 1, 20), 0) << current_error_text();
        *truth = st_->world().resolve(sim::Terminal::of("DUT", 1, "CH1")).mean();
        EXPECT_NEAR(*truth, volts, 0.01 * std::fabs(volts));
        return mean;
    }
    // The gain error of channel 1 at 100 mV/div, as a fraction: the span
    // it reads between -0.3 V and +0.3 V against the span applied (the
    // offset, which the reference does not set, cancels).
    double dc_gain_error()
    {
        double t_plus = 0.0, t_minus = 0.0;
        const double m_plus = dc_mean(0.3, &t_plus);
        const double m_minus = dc_mean(-0.3, &t_minus);
        return std::fabs((m_plus - m_minus) / (t_plus - t_minus) - 1.0);
    }
};

}  // namespace vrx::test
