// The shipped station's signal sources: its wiring's path losses are those
// its generator's correction table (station/sg1.tbl) compensates, so on
// every path the DUT receives the amplitude a test asks for; a loss error
// is what the table cannot know; and every declared instrument resets.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "instruments/sg_table.h"
#include "sim/world/wiring.h"
#include "source_fixture.h"

namespace vrx::test {
namespace {

const std::string STATION = std::string(VRX_SOURCE_DIR) + "/station/";

// Where each signal-generator path of r_config has its loss in the wiring:
// between the generator's port and the DUT input, or for the splitter's
// paths before the splitter, whose factor 2 the table carries too.
struct SgPath {
    const char* label;
    int port_a, port_b;
    double divisor;
    std::vector<const char*> inputs;
};
const SgPath SG_PATHS[] = {
    {"CH1", 1, 21, 1.0, {"CH1"}},           {"CH2", 1, 22, 1.0, {"CH2"}},
    {"CH3", 1, 23, 1.0, {"CH3"}},           {"CH4", 1, 24, 1.0, {"CH4"}},
    {"CH1_CH2", 1, 10, 2.0, {"CH1", "CH2"}}, {"CH1_CH3", 1, 10, 2.0, {"CH1", "CH3"}},
    {"CH1_CH4", 1, 10, 2.0, {"CH1", "CH4"}},
};
constexpr double RS72_FLATNESS_DB = 0.02;  // the shipped generator's (the default)

class ShippedStation : public SourceStation {
protected:
    // The shipped board-0 instruments, g_config and correction table.
    void start_shipped(const std::string& more = "")
    {
        std::istringstream sim(read_text(STATION + "sim/station.sim"));
        std::string devices;
        for (std::string line; std::getline(sim, line);) {
            if (line.starts_with("device 0 ") && line.find(" rx71 ") == std::string::npos)
                devices += line + "\n";
        }
        start(devices, "", more);
        write_text(drive_ / "vorevud" / "g_config", read_text(STATION + "g_config"));
        write_text(drive_ / "vorevud" / "sg1.tbl", read_text(STATION + "sg1.tbl"));
    }
    SgTableFile shipped_table()
    {
        SgTableFile t;
        int line = 0;
        EXPECT_EQ(read_sg_table_text(read_text(STATION + "sg1.tbl"), &t, &line), 0) << current_error_text();
        return t;
    }
    // The amplitude a DUT input sees over the one asked, in dB.
    double db_seen(const char* input, double asked)
    {
        return 20.0 * std::log10(vpp_at(sim::Terminal::of("DUT", 1, input)) / asked);
    }
};

TEST_F(ShippedStation, PathLossesAreTheCorrectionTables)
{
    start_shipped();
    const SgTableFile t = shipped_table();
    sim::Wiring w;
    ASSERT_EQ(sim::parse_wiring(read_text(STATION + "sim/wiring"), "WIRING", &w), 0) << current_error_text();
    // Every path of the generator has its block.
    std::vector<std::string> labels;
    for (const RoutePath& p : route_state().config.paths) {
        if (p.label1 == "SG_OUT")
            labels.push_back(p.label2);
    }
    EXPECT_EQ(labels.size(), std::size(SG_PATHS));
    for (const SgPath& p : SG_PATHS) {
        SCOPED_TRACE(p.label);
        std::string text;
        ASSERT_EQ(path_text_of(route_state().config, "SG_OUT", p.label, &text), 0) << current_error_text();
        const SgTableBlock* b = find_block(t.blocks, text);
        ASSERT_NE(b, nullptr) << text;
        // The LOSS line the table gives, rows rising as the wiring has them.
        std::string line = "LOSS " + std::to_string(p.port_a) + " " + std::to_string(p.port_b);
        std::vector<std::pair<double, double>> points;
        for (auto r = b->rows.rbegin(); r != b->rows.rend(); ++r) {
            // The world's losses know no level: one factor a row.
            for (double v : r->values)
                EXPECT_EQ(v, r->values[0]) << r->frequency;
            points.emplace_back(r->frequency, 20.0 * std::log10(r->values[0] / p.divisor));
            char pair[48];
            std::snprintf(pair, sizeof pair, " %g %.4f", points.back().first, points.back().second);
            line += pair;
        }
        const sim::WiredLoss* loss = nullptr;
        for (const sim::WiredLoss& l : w.losses) {
            if (l.a == p.port_a && l.b == p.port_b)
                loss = &l;
        }
        ASSERT_NE(loss, nullptr) << "the wiring lacks\n" << line;
        bool same = loss->points.size() == points.size();
        for (std::size_t i = 0; same && i < points.size(); ++i)
            same = loss->points[i].first == points[i].first && std::fabs(loss->points[i].second - points[i].second) < 6e-5;
        EXPECT_TRUE(same) << "the wiring's loss should read\n" << line;
    }
}

TEST_F(ShippedStation, TheDutReceivesTheAmplitudeATestAsksForOnEveryPath)
{
    start_shipped();
    for (const SgPath& p : SG_PATHS) {
        for (double f : {1e5, 1e6, 1e7, 3.3e7, 1e8, 2.5e8, 5e8}) {
            for (double vpp : {0.225, 1.41}) {
                SCOPED_TRACE(std::string(p.label) + " " + std::to_string(f) + " Hz " + std::to_string(vpp) + " Vpp");
                clear_error();
                ASSERT_EQ(route(("RESET;CLOSE SG_OUT:" + std::string(p.label)).c_str()), 0) << current_error_text();
                char command[96];
                std::snprintf(command, sizeof command, "PATH SG_OUT %s; FREQ %e; VPP %e; OUT ON", p.label, f, vpp);
                ASSERT_EQ(sg(command), 0) << current_error_text();
                for (const char* input : p.inputs)
                    EXPECT_LE(std::fabs(db_seen(input, vpp)), RS72_FLATNESS_DB + 0.003) << input;
            }
        }
    }
    // Without its path named the generator is uncorrected: the DUT sees the
    // path's loss (0.79 dB at 600 MHz would be; at 500 MHz 0.70).
    ASSERT_EQ(route("RESET;CLOSE SG_OUT:CH1"), 0) << current_error_text();
    ASSERT_EQ(sg("PATH OFF; FREQ 5e8; VPP 1; OUT ON"), 0) << current_error_text();
    EXPECT_NEAR(db_seen("CH1", 1.0), -0.6974, RS72_FLATNESS_DB + 0.001);
}

TEST_F(ShippedStation, ALossErrorIsWhatTheTableCannotKnow)
{
    start_shipped("loss_error 0.5\n");
    ASSERT_EQ(route("RESET;CLOSE SG_OUT:CH2"), 0) << current_error_text();
    ASSERT_EQ(sg("PATH SG_OUT CH2; FREQ 2e8; VPP 1; OUT ON"), 0) << current_error_text();
    EXPECT_NEAR(db_seen("CH2", 1.0), -0.5, RS72_FLATNESS_DB + 0.003);
}

TEST_F(ShippedStation, EveryDeclaredInstrumentResets)
{
    start_shipped();
    ASSERT_EQ(ensure_g_config(0), 0) << current_error_text();
    EXPECT_EQ(Gp_reset(), 0) << current_error_text();
    EXPECT_FALSE(error_pending()) << current_error_text();
    // The calibrator's first reset of the run went out, and its output is off.
    EXPECT_NE(sent().find("*RST\n"), std::string::npos);
    EXPECT_NE(sent().find("INIT\n"), std::string::npos);  // the RS72 and the scanner
    EXPECT_TRUE(world().resolve(sim::Terminal::of("Ps", 1, "SCOPE")).is_off());
    EXPECT_TRUE(world().resolve(sim::Terminal::of("Sg", 1, "OUT")).is_off());
}

}  // namespace
}  // namespace vrx::test
