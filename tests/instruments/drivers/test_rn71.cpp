// The RN71 function-generator driver against the simulated generator, as Fg
// and as Sg: the strings each statement sends (amplitudes converted to the
// generator's open-circuit Vpp, doubled into 50 ohms), the settings the
// generator refuses, the flatness limits, and what its output drives.
#include <cmath>

#include "inst_fixture.h"
#include "instruments/drivers/rn71.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"

namespace vrx::test {
namespace {

using sim::Shape;
using sim::Signal;

const sim::Terminal LOAD1 = sim::Terminal::of("LOAD", 1, "IN");

const char* const FG_WIRING =
    "PORT 1 FG_OUT RN71 MAIN OUTPUT\n"
    "PORT 2 SG_OUT RN71 AS A SIGNAL GENERATOR\n"
    "BIND Fg 1 OUT 1\n"
    "BIND LOAD 1 IN 1\n"
    "BIND Sg 2 OUT 2\n";

class Rn71Driver : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        attach_station("device 0 11 rn71 unit=1\ndevice 0 12 rn71 unit=2 family=Sg\n");
        ASSERT_EQ(world().load_text(FG_WIRING), 0) << current_error_text();
        write_g_config(instrument("Fg", "rn71", 1, 11) + instrument("Sg", "rn71", 2, 12));
        inst_state().instruments_initialised = 1;
        world().set_load(LOAD1, {1e6});
    }
    int fg(const char* command)
    {
        bus().clear_trace();
        clear_error();
        return Fg(command, 1);
    }
};

TEST_F(Rn71Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        const char* command;
        int rc;
        const char* sent;
        const char* message;
    };
    const Case cases[] = {
        {"LOAD 50; VPP 2", 0, "AMPL 4.000000\n", ""},
        {"LOAD 1E6; VPP 2", 0, "AMPL 2.000000\n", ""},
        {"LOAD 51; VPP 2", 0, "AMPL 4.000000\n", ""},  // 51 ohms counts as 50
        {"LOAD 52; VPP 2", 0, "AMPL 2.000000\n", ""},
        {"VRMS 1", 0, "AMPL 2.828427\n", ""},
        {"DBM 0", 0, "AMPL 0.632456\n", ""},
        {"LOAD 50; DBM 0", 0, "AMPL 1.264911\n", ""},
        // a peak value is half the peak-to-peak the generator is sent
        {"LOAD 1E6; VPK 1", 0, "AMPL 2.000000\n", ""},
        {"LOAD 50; VPK 1", 0, "AMPL 4.000000\n", ""},
        {"LOAD 1E6; FREQ 0.002", 0, "FREQ 0.002000\n", ""},
        {"FREQ 2E7; DUTY 25; OFFSET -2; NBURST 5", 0,
         "FREQ 20000000.000000\nSYM 25.000000\nOFFS -2.000000\nNBUR 5.000000\n", ""},
        {"FUNC SINE; FUNC SQUARE; FUNC TRIANGLE", 0, "FUNC SINE\nFUNC SQUARE\nFUNC TRIANGLE\n", ""},
        {"MODE BURST; MODE TRIG; MODE CONT", 0, "MODE BURST\nMODE TRIG\nMODE CONT\n", ""},
        {"INVERT ON; INVERT OFF; SLOPE NEG; SLOPE POS", 0, "COMP ON\nCOMP OFF\nSLOPE NEG\nSLOPE POS\n", ""},
        {"OUT ON; MTRIG; OUT OFF", 0, "OUT ON\nMTRIG\nOUT OFF\n", ""},
        {"LOAD 50; RESET; VPP 2", 0, "INIT\nAMPL 2.000000\n", ""},  // RESET forgets the load
        {"NATIVE OFFS 0", 0, "OFFS 0 \n", ""},
        {"VRMS 7.5", -1, "", "DRIVER ERROR-> 7.5 VRMS WOULD EXCEED FG RANGE"},
        {"DBM -60", -1, "", "DRIVER ERROR-> -60 DBM WOULD EXCEED FG RANGE"},
        {"FREQ 0.001", -1, "", "DRIVER ERROR-> 0.001 FREQ WOULD EXCEED FG RANGE"},
        {"VPK 10.5", -1, "", "DRIVER ERROR-> 10.5 VPK WOULD EXCEED FG RANGE"},
        {"DUTY 5", -1, "", "DRIVER ERROR-> 5 DUTY WOULD EXCEED FG RANGE"},
        {"NBURST 0", -1, "", "DRIVER ERROR-> 0 NBURST WOULD EXCEED FG RANGE"},
        {"VPP", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR FG VPP COMMAND."},
        {"LOAD", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR FG LOAD COMMAND."},
        {"FUNC", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR FG FUNC COMMAND."},
        {"FUNC NOISE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR FUNC COMMAND NOISE"},
        {"MODE GATED", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR FG MODE COMMAND GATED"},
        {"OUT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR FG OUT COMMAND."},
        {"SLOPE UP", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR FG SLOPE COMMAND UP"},
        {"SWEEP 1 2", -1, "", "DRIVER ERROR-> SWEEP COMMAND NOT SUPPORTED BY RN71"},
        {"WIDTH 1E-6", -1, "", "DRIVER ERROR-> WIDTH COMMAND NOT SUPPORTED BY RN71"},
        {"PHASE 90", -1, "", "DRIVER ERROR-> CVL RN71 COMMAND <PHASE> NOT SUPPORTED"},
        // what the generator itself refuses: offset and half the amplitude
        // beyond 10 V, or an amplitude beyond 20 V once doubled
        {"LOAD 1E6; OFFSET 8; VPP 6", -1, "OFFS 8.000000\nAMPL 6.000000\n",
         "DRIVER ERROR-> 6 VPP WOULD EXCEED FG RANGE"},
        {"OFFSET 0; LOAD 50; VPP 15", -1, "OFFS 0.000000\nAMPL 30.000000\n",
         "DRIVER ERROR-> 30 VPP WOULD EXCEED FG RANGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(fg(c.command), c.rc);
        EXPECT_EQ(messages_on_bus(), c.sent);
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
}

TEST_F(Rn71Driver, EachValueIsCheckedByOnePollAfterHalfASecond)
{
    const Micros before = station_clock().now_us();
    ASSERT_EQ(fg("VPP 1; FREQ 1000"), 0);
    EXPECT_EQ(polls_on_bus(), 3);  // the entry's, then one a value
    EXPECT_GE(station_clock().now_us() - before, 1000000);
    // A refusal left unread (sent outside the driver) stops the next call.
    inst_state().current_address = 11;
    ASSERT_EQ(inst_write("AMPL 99"), 0);
    EXPECT_EQ(fg("OUT ON"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RN71 HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    ASSERT_EQ(fg("NATIVE WARBLE"), 0);
    EXPECT_EQ(fg("OUT ON"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RN71 HAS INTERNAL ERROR");
    EXPECT_EQ(fg("OUT ON"), 0);
}

TEST_F(Rn71Driver, FlatnessLimits)
{
    struct Case {
        const char* command;
        int rc;
        double limit;
        const char* message;
    };
    const Case cases[] = {
        {"SINE 2E6 LOW", 0, -5.0, ""},
        {"SINE 2E6 HIGH", 0, 5.0, ""},
        {"SINE 0.002 LOW", 0, -3.0, ""},
        {"TRIANGLE 6E6 HIGH", 0, 4.0, ""},
        {"TRIANGLE 6E6 LOW", 0, -20.0, ""},
        {"SQUARE 1.5E7 HIGH", 0, 10.0, ""},
        {"SQUARE 1E3 LOW", 0, -3.5, ""},
        {"SINE 2E6 MID", -1, 0.0, "DRIVER ERROR-> NO TOLERANCE ARGUMENT FORSpecvalue COMMAND SINE"},
        {"SINE 2E6", -1, 0.0, "DRIVER ERROR-> NO TOLERANCE ARGUMENT FORSpecvalue COMMAND SINE"},
        {"SQUARE", -1, 0.0, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR Specvalue COMMAND SQUARE"},
        {"SQUARE 3E7 LOW", -1, 0.0, "DRIVER ERROR-> NO SPEC'S VALUE FOR FG SQUARE COMMAND 30000000.000000"},
        {"SINE 0.001 LOW", -1, 0.0, "DRIVER ERROR-> NO SPEC'S VALUE FOR FG SINE COMMAND 0.001000"},
    };
    // Fg keeps the limit to itself: the driver's entry on the instrument it opens.
    ASSERT_NE(open_instrument("Fg", 1), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        clear_error();
        bus().clear_trace();
        double limit = 7.0;
        EXPECT_EQ(rn71::fg_rn71(DriverCall{"rn71", 1, &limit}, c.command), c.rc);
        // A limit that was looked up and not found is 0; a refused statement
        // never looks.
        const bool looked_up = c.rc == 0 || std::string(c.message).find("SPEC'S") != std::string::npos;
        EXPECT_EQ(limit, looked_up ? c.limit : 7.0);
        EXPECT_EQ(messages_on_bus(), "");
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
    }
}

TEST_F(Rn71Driver, WhatTheOutputDrives)
{
    // The procedures' square, as Fg sends it, into 1 Mohm.
    ASSERT_EQ(fg("FREQ 25; FUNC SQUARE; MODE CONT; VPP 1; OUT ON"), 0) << current_error_text();
    Signal s = world().resolve(LOAD1);
    EXPECT_EQ(s.shape, Shape::square);
    EXPECT_NEAR(s.frequency, 25.0, 1e-12);
    EXPECT_NEAR(s.peak_to_peak(), 1.0, 1e-4);
    // Told of a 50 ohm load, it sends twice the amplitude, and the load
    // gets what was asked.
    world().set_load(LOAD1, {50.0});
    ASSERT_EQ(fg("LOAD 50; VPK 0.5; DUTY 25; INVERT ON"), 0) << current_error_text();
    s = world().resolve(LOAD1);
    EXPECT_NEAR(s.peak_to_peak(), 1.0, 1e-9);
    EXPECT_NEAR(s.duty, 0.25, 1e-12);
    EXPECT_LT(s.amplitude, 0.0);  // inverted

    // A burst waits for MTRIG at its offset, then runs NBURST periods.
    ASSERT_EQ(fg("INVERT OFF; FREQ 1000; OFFSET 0.2; NBURST 3; MODE BURST"), 0) << current_error_text();
    s = world().resolve(LOAD1);
    EXPECT_EQ(s.shape, Shape::dc);
    EXPECT_NEAR(s.offset, 0.1, 1e-9);
    ASSERT_EQ(fg("MTRIG"), 0);
    const double fired = static_cast<double>(station_clock().now_us()) * 1e-6;
    s = world().resolve(LOAD1);
    EXPECT_EQ(s.cycles, 3);
    EXPECT_NEAR(s.delay, fired, 1e-3);
    EXPECT_TRUE(s.running(s.delay + 2.5e-3));
    EXPECT_FALSE(s.running(s.delay + 3.5e-3));
    ASSERT_EQ(fg("MODE TRIG; MTRIG"), 0);
    EXPECT_EQ(world().resolve(LOAD1).cycles, 1);

    // Reached through Sg, the same driver on another generator (the load is
    // the driver's, one for every RN71).
    ASSERT_EQ(Sg("LOAD 1E6; FREQ 1E6; VRMS 0.5; OUT ON", 2), 0) << current_error_text();
    s = world().resolve(sim::Terminal::of("Sg", 2, "OUT"));
    EXPECT_EQ(s.shape, Shape::sine);
    EXPECT_NEAR(s.rms(), 0.5, 1e-6);
    ASSERT_EQ(fg("OUT OFF"), 0);
    EXPECT_TRUE(world().resolve(LOAD1).is_off());
}

}  // namespace
}  // namespace vrx::test
