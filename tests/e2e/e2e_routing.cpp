// Manual connections end to end, at 80 x 25 on the simulated station: the
// router's instruction boxes, confirmed with RETURN, are carried out by the
// simulated operator, and the DUT's input then sees the routed supply; with
// the operator set to mis-plug, the DUT's input sees nothing and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

struct RouteBench {
    StationFixture station;
    std::unique_ptr<Terminal> t;

    explicit RouteBench(const char* operator_policy = nullptr)
    {
        if (operator_policy) {
            const auto sim = station.station() / "sim" / "station.sim";
            station.write(sim, StationFixture::read(sim) + "operator " + operator_policy + "\n");
        }
        t = std::make_unique<Terminal>(Options{
            .argv = {std::string(VRX_BIN_DIR) + "/vrx_route_station"},
            .env = station.env(),
            .cwd = station.work().string()});
    }

    // From start-up into the first test of VRX24's PV sequence.
    void start_sequence()
    {
        Terminal& term = *t;
        ASSERT_TRUE(term.wait_for("Verify date/time")) << term.screen();
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT DEVICE UNDER TEST")) << term.screen();
        term.type("2");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("Enter DUT Serial Number")) << term.screen();
        // The DUT's own serial number: nothing to confirm.
        term.type("B010123");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << term.screen();
        term.type("2");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("RUN FULL SEQUENCE")) << term.screen();
        term.type("1");
        term.key(Key::Enter);
    }

    // From the box on the screen through the interrupt menu and out; an
    // interrupted sequence does not ship, and says so on the way.
    void leave()
    {
        Terminal& term = *t;
        term.key(Key::F2);
        ASSERT_TRUE(term.wait_for("THESE ARE THE INTERRUPT SELECTIONS")) << term.screen();
        term.type("4");
        term.key(Key::Enter);
        ASSERT_TRUE(term.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << term.screen();
        ASSERT_TRUE(term.wait_for_row(19, "PRESS RETURN KEY TO CONTINUE")) << term.screen();
        term.key(Key::Enter);
        EXPECT_EQ(term.wait_exit(30s), 0) << term.screen();
    }

    // The two instruction pages of the tee, each confirmed with RETURN.
    void confirm_tee_pages()
    {
        Terminal& term = *t;
        for (const char* line : {"CONNECT WAVETEK 9100 SCOPE OUTPUT HEAD", "TO BNC TEE FIRST SIDE JACK",
                                 "USING 50 OHM BNC CABLE, 1 M", "CONNECT BNC TEE SECOND SIDE JACK",
                                 "USING BNC TO DUAL BANANA CABLE", "PRESS RETURN KEY TO CONTINUE"})
            ASSERT_TRUE(term.wait_for(line)) << line << "\n" << term.screen();
        term.key(Key::Enter);
        for (const char* line : {"CONNECT BNC TEE CENTRE PLUG", "TO DUT CHANNEL 1 INPUT", "PRESS RETURN KEY TO CONTINUE"})
            ASSERT_TRUE(term.wait_for(line)) << line << "\n" << term.screen();
        EXPECT_EQ(term.screen().find("USING BNC TO DUAL BANANA CABLE"), std::string::npos);
        term.key(Key::Enter);
    }
};

// The shipped station loads its r_config at start-up: no box stands before
// the clock check (one would wait for RETURN).
TEST(RoutingE2E, TheStationStartsWithItsRoutesLoaded)
{
    StationFixture station;
    Terminal t(Options{.argv = {std::string(VRX_BIN_DIR) + "/vrxcal"}, .env = station.env(),
                       .cwd = station.work().string()});
    ASSERT_TRUE(t.wait_for("Verify date/time")) << t.screen();
    EXPECT_EQ(t.screen().find("VEXA SYSTEM ERROR"), std::string::npos) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS")) << t.screen();
    t.type("4");
    t.key(Key::Enter);
    EXPECT_EQ(t.wait_exit(30s), 0) << t.screen();
}

TEST(RoutingE2E, TheOperatorCarriesOutTheConfirmedInstructions)
{
    RouteBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.start_sequence());
    ASSERT_NO_FATAL_FAILURE(bench.confirm_tee_pages());
    Terminal& t = *bench.t;
    ASSERT_TRUE(t.wait_for("DUT CH1 SEES THE SUPPLY: 0.250 V")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.leave());
}

TEST(RoutingE2E, AMisplugIsCaughtAtTheDutInput)
{
    RouteBench bench("wrong_port");
    ASSERT_NO_FATAL_FAILURE(bench.start_sequence());
    ASSERT_NO_FATAL_FAILURE(bench.confirm_tee_pages());
    Terminal& t = *bench.t;
    ASSERT_TRUE(t.wait_for("DUT CH1 SEES NO SUPPLY")) << t.screen();
    ASSERT_NO_FATAL_FAILURE(bench.leave());
}

}  // namespace
