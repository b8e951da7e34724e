// The DUT link on the simulated station: a simulated VRX20 on board 1 as a
// station description gives it (its fault knobs on its line), the real
// board driver and emulated chip under it, a g_config with the "Dut" record
// on a private drive, and the trace file, where the link's notices are
// written too.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "dut/dut_state.h"
#include "dut/dutio.h"
#include "gpib_fixture.h"
#include "instruments/inst_config.h"
#include "sim/devices/vrx20.h"
#include "ui/keyboard.h"

namespace vrx::test {

// The shipped station's board 1: apart from board 0's default ports.
inline constexpr const char* DUT_BOARD_LINE = "board 1 setting=\"PC2 2 5 88\"\n";

class DutLinkTest : public GpibTest {
protected:
    void SetUp() override
    {
        GpibTest::SetUp();
        char tmpl[] = "/tmp/vrxdut-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ / "c" / "vorevud");
        ::setenv("VRXDRIVES", root_.c_str(), 1);
        ::unsetenv("VRXDRIVE");
        ::unsetenv("DUTPORT");
        ::setenv("VRXTRACEFILE", trace_path().c_str(), 1);
        ctl() = ControlVariables{};
        ctl().files.clear();
        ctl().leep_text = "0";
        ctl().trace_o = true;  // the link's notices and init_dut
        run().station_number = 1;
        reset_instrument_state();
        reset_dut_state();
        clear_queued_keys();
        clear_error();
        write_g_config();
    }
    void TearDown() override
    {
        reset_dut_state();
        reset_instrument_state();
        ctl() = ControlVariables{};
        ::unsetenv("DUTPORT");
        GpibTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // g_config with the DUT's record; `dut` holds its items after the name
    // ("" for none at all).
    void write_g_config(const std::string& dut = "IADDRESS \"1\" IPNAME \"GPIB\"")
    {
        std::string text = "GVERSION \"$Revision: 1.4 $\"\n";
        if (!dut.empty())
            text += "CEDAT ( ISYSTEMNO \"1\" INAME \"Dut\" IDDRIVER \"vrx20\" IUNIT \"1\" IIDNO \"DUT\" "
                    "IDUEDATE \"n/a\" " + dut + " )\n";
        std::ofstream(root_ / "c" / "vorevud" / "g_config") << text;
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
    }

    // The station: board 1 and the lines given (a "device 1 1 vrx20 ..."
    // line with its knobs, say), attached; with `record`, every port access
    // goes through rec_.
    void start(const std::string& lines = "device 1 1 vrx20\n", bool record = false)
    {
        ASSERT_EQ(station_->load_text(std::string(DUT_BOARD_LINE) + lines), 0) << current_error_text();
        attach(record);
        clear_error();
    }
    sim::Vrx20* dut(int primary = 1, int secondary = -1)
    {
        return dynamic_cast<sim::Vrx20*>(st_->bus(1).device_at(primary, secondary));
    }

    std::filesystem::path trace_path() const { return root_ / "vrxcal.trace"; }
    std::string trace_text() const
    {
        std::ifstream in(trace_path());
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How often a text occurs in the trace.
    int traced(const std::string& text) const
    {
        const std::string t = trace_text();
        int n = 0;
        for (auto p = t.find(text); p != std::string::npos; p = t.find(text, p + 1))
            ++n;
        return n;
    }
    // The data messages the controller sent on board 1, in order.
    std::vector<std::string> sent_messages() const
    {
        std::vector<std::string> out;
        std::string m;
        bool talking = false;
        for (const auto& e : st_->bus(1).trace()) {
            if (e.atn) {
                // MTA: our own talk address begins a message of ours.
                if (e.byte == 0x5E)
                    talking = true;
                else if (e.byte >= 0x40 && e.byte <= 0x5F)
                    talking = false;
                continue;
            }
            if (!talking)
                continue;
            m += static_cast<char>(e.byte);
            if (e.eoi) {
                if (!m.empty() && m.back() == '\n')
                    m.pop_back();
                out.push_back(m);
                m.clear();
            }
        }
        return out;
    }
    int sent(const std::string& message) const
    {
        int n = 0;
        for (const std::string& m : sent_messages())
            n += m == message;
        return n;
    }

    std::filesystem::path root_;
};

}  // namespace vrx::test
