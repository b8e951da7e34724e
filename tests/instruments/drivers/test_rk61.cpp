// The RK61 and RK63 calibration-generator driver against the simulated
// generators: the strings of each statement, the RK61's fitting of time
// markers and slewed edges to the U/D, the mode class kept per unit, the
// settling check, ACCURACY, and what the output really drives.
#include <cmath>

#include "inst_fixture.h"
#include "instruments/drivers/rk61.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"
#include "sim/devices/rk61.h"

namespace vrx::test {
namespace {

using sim::Shape;
using sim::Signal;

const sim::Terminal OUT1 = sim::Terminal::of("Cg", 1, "OUT");
const sim::Terminal TRIG1 = sim::Terminal::of("Cg", 1, "TRIG");
const sim::Terminal LOAD1 = sim::Terminal::of("LOAD", 1, "IN");

const char* const CG_WIRING =
    "PORT 1 CG1 RK61 OUTPUT\n"
    "PORT 2 CG1_TRIG RK61 TRIGGER OUTPUT\n"
    "PORT 3 CG2 RK63 OUTPUT\n"
    "BIND Cg 1 OUT 1\n"
    "BIND Cg 1 TRIG 2\n"
    "BIND LOAD 1 IN 1\n"
    "BIND Cg 2 OUT 3\n";

class Rk61Driver : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        attach_station("device 0 14 rk61 unit=1\ndevice 0 15 rk63 unit=2\ndevice 0 16 rk61 unit=0\n");
        ASSERT_EQ(world().load_text(CG_WIRING), 0) << current_error_text();
        write_g_config(instrument("Cg", "rk61", 1, 14) + instrument("Cg", "rk63", 2, 15) +
                       instrument("Cg", "rk62", 0, 16) + instrument("Cg", "rk61", 31, 16) +
                       instrument("Cg", "rk61", 4, 20) + instrument("Cg", "rk61", 5, 14));
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
        inst_state().instruments_initialised = 1;
        world().set_load(LOAD1, {1e6});
    }
    int cg(const char* command, int unit = 1)
    {
        bus().clear_trace();
        clear_error();
        return Cg(command, unit);
    }
    // ACCURACY's answer, which Cg keeps to itself: the driver's entry on the
    // instrument Cg would open.
    int accuracy(const char* command, double* result, int unit = 1)
    {
        clear_error();
        if (!open_instrument("Cg", unit))
            return -1;
        const std::string id = unit == 2 ? "rk63" : "rk61";
        return unit == 2 ? rk61::cg_rk63(DriverCall{id, unit, result}, command)
                         : rk61::cg_rk61(DriverCall{id, unit, result}, command);
    }
    sim::Rk61& generator(int address) { return *dynamic_cast<sim::Rk61*>(bus().device_at(address)); }
};

TEST_F(Rk61Driver, StatementsAndTheStringsTheySend)
{
    struct Case {
        int unit;
        const char* command;
        int rc;
        const char* sent;
        int polls;  // the entry's, and the settling check's
        const char* message;
    };
    const Case cases[] = {
        {1, "RESET", 0, "INIT;OUT OFF\n", 1, ""},
        {1, "CHOP ON; OUT ON; OUT OFF", 0, "CHOP ON\nOUT ON\nOUT OFF\n", 1, ""},
        {1, "POL NEG; POL POS; TERM LOW; TERM HI", 0, "NEG\nPOS\nLDZ 50\nLDZ HI\n", 1, ""},
        {1, "TRIG ON; TRIG NORM; TRIG TEN; TRIG HUNDRED; TRIG OFF", 0,
         "TRIG ON\nTRIG NORM\nTRIG X.1\nTRIG X.01\nTRIG OFF\n", 1, ""},
        {1, "EDGE 15; EDGE 1", 0, "EDGE 15\nEDGE 1\n", 1, ""},
        {1, "ERROR_SET -9.9; ERROR_SET 0; ERROR_READ", 0, "PCT -9.9\nPCT 0.0\nVAR\n", 1, ""},
        {1, "FREQ DC", 0, "FREQ DC\n", 1, ""},
        {1, "FREQ 100", 0, "FREQ 100.000000\n", 2, ""},
        {1, "MULT 8; MULT 10", 0, "MULT 8\nMULT 10\n", 1, ""},
        {1, "MODE VOLT; MODE CURR; MODE EDGE; MODE FE", 0, "MODE V\nMODE CUR\nMODE EDGE\nMODE FE\n", 1, ""},
        {1, "MODE VOLT; UNIT 0.5", 0, "MODE V\nU/D 0.50000000000\n", 2, ""},
        {1, "NATIVE INIT", 0, "INIT \n", 1, ""},
        {1, "EDGE 16", -1, "", 1, "DRIVER ERROR-> 16 EDGE WOULD EXCEED CG RANGE"},
        {1, "EDGE 0", -1, "", 1, "DRIVER ERROR-> 0 EDGE WOULD EXCEED CG RANGE"},
        {1, "ERROR_SET 10", -1, "", 1, "DRIVER ERROR-> 10 ERROR_SET WOULD EXCEED CG RANGE"},
        {1, "FREQ 5", -1, "", 1, "DRIVER ERROR-> 5 FREQ WOULD EXCEED CG RANGE"},
        {1, "MULT 7", -1, "", 1, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR CG MULT COMMAND 7"},
        {1, "UNIT 3E-10", -1, "", 1, "DRIVER ERROR-> 3e-10 UNIT WOULD EXCEED CG RANGE"},
        {1, "UNIT 21", -1, "", 1, "DRIVER ERROR-> 21 UNIT WOULD EXCEED CG RANGE"},
        {1, "MODE", -1, "", 1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR CG MODE COMMAND."},
        {1, "MODE SINE", -1, "", 1, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR CG MODE COMMAND SINE"},
        {1, "POL UP", -1, "", 1, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR CG POLARITY COMMAND UP"},
        {1, "TERM", -1, "", 1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR CG TERM COMMAND."},
        {1, "UNIT", -1, "", 1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR CG UNIT COMMAND."},
        {1, "SWEEP", -1, "", 1, "DRIVER ERROR-> CVL RK61 COMMAND <SWEEP> NOT SUPPORTED"},
        // the RK63: no fitting, and its own lowest U/D
        {2, "MODE MARK", 0, "MODE MKRS\n", 1, ""},
        {2, "MODE SLEW; UNIT 5E-10", 0, "MODE SLWD\nU/D 0.00000000050\n", 2, ""},
        {2, "UNIT 4E-10", -1, "", 1, "DRIVER ERROR-> 4e-10 UNIT WOULD EXCEED CG RANGE"},
        {2, "SWEEP", -1, "", 1, "DRIVER ERROR-> CVL RK63 COMMAND <SWEEP> NOT SUPPORTED"},
        // a generator that refuses a setting says so after it
        {1, "MODE VOLT; MULT 10; UNIT 20", -1, "MODE V\nMULT 10\nU/D 20.00000000000\n", 2,
         "DRIVER ERROR-> 20 UNIT WOULD EXCEED CG RANGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(cg(c.command, c.unit), c.rc);
        EXPECT_EQ(messages_on_bus(), c.sent);
        EXPECT_EQ(polls_on_bus(), c.polls);
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
}

TEST_F(Rk61Driver, TheRk61FitsTimeMarkersAndSlewedEdgesToTheUnit)
{
    ASSERT_EQ(cg("RESET"), 0);
    struct Case {
        const char* command;
        std::string sent;  // after "SET?" and the generator's reply
        const char* mode_after;
    };
    const Case cases[] = {
        // time markers of 1 ms fit at once
        {"MODE MARK", "MODE MKRS;U/D 0.00100000000;MAG X1\n", "MODE MKRS;U/D 0.00100000000;MULT 1;MAG X1"},
        // 1 ns is below the markers' 10 ns: the slewed edge takes it
        {"UNIT 1E-9", "MODE SLWD;U/D 0.00000000100;MAG X1\n", "MODE SLWD;U/D 0.00000000100;MULT 1;MAG X1"},
        // magnified, 1 ns fits neither: the plain word, and the generator
        // moves the U/D into the slewed edge's range at X10
        {"MAG ON", "MAG X10\n", "MODE SLWD;U/D 0.00000000500;MULT 1;MAG X10"},
        {"MAG OFF", "MODE SLWD;U/D 0.00000000500;MAG X1\n", "MODE SLWD;U/D 0.00000000500;MULT 1;MAG X1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string before = generator(14).settings_text();
        ASSERT_EQ(cg(c.command), 0) << current_error_text();
        const std::string sent = messages_on_bus();
        EXPECT_EQ(sent, "SET?\n" + before + "\n" + c.sent);
        if (*c.mode_after) {
            EXPECT_EQ(generator(14).settings_text().rfind(c.mode_after, 0), 0u) << generator(14).settings_text();
        }
    }
}

TEST_F(Rk61Driver, FittingCases)
{
    struct Step {
        const char* command;
        int rc;
        const char* sent_after_settings;  // null: no SET? is asked
        const char* message;
    };
    const Step steps[] = {
        {"RESET", 0, nullptr, ""},
        // a slewed edge of 1 ms would be 10 000 times too slow; markers take it
        {"MODE SLEW", 0, "MODE MKRS;U/D 0.00100000000;MAG X1\n", ""},
        // the class stays 'S' after a RESET: slewed edge first
        {"RESET", 0, nullptr, ""},
        {"UNIT 2E-8", 0, "MODE SLWD;U/D 0.00000002000;MAG X1\n", ""},
        // 10 s fits no time mode: sent plain, and the slewed edge refuses it
        {"UNIT 10", -1, "U/D 10.00000000000\n", "DRIVER ERROR-> 10 UNIT WOULD EXCEED CG RANGE"},
        // any other mode ends the fitting
        {"MODE VOLT", 0, nullptr, ""},
        {"UNIT 1E-3", 0, nullptr, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(cg(s.command), s.rc);
        const std::string sent = messages_on_bus();
        if (s.sent_after_settings) {
            ASSERT_EQ(sent.rfind("SET?\nMODE ", 0), 0u) << sent;
            EXPECT_EQ(sent.substr(sent.find('\n', 5) + 1), s.sent_after_settings);
        } else {
            EXPECT_EQ(sent.find("SET?"), std::string::npos) << sent;
        }
        if (*s.message) {
            EXPECT_STREQ(current_error_text(), s.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
    }
}

TEST_F(Rk61Driver, TheModeClassIsKeptPerGeneratorUnit)
{
    ASSERT_EQ(cg("MODE MARK", 1), 0);
    // Unit 0 is another generator, not in a time mode: no fitting.
    ASSERT_EQ(cg("MODE EDGE; UNIT 0.5", 0), 0) << current_error_text();
    EXPECT_EQ(messages_on_bus(), "MODE EDGE\nU/D 0.50000000000\n");
    ASSERT_EQ(cg("UNIT 1E-9", 1), 0);
    EXPECT_EQ(messages_on_bus().rfind("SET?\n", 0), 0u);

    // A unit outside 0-30 has no class to keep: refused before the bus.
    EXPECT_EQ(cg("MODE MARK", 31), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RK61 CG UNIT 31 IS NOT ONE OF 0-30");
    EXPECT_TRUE(bus().trace().empty()) << traced();
    // Unit -1 takes the first record: the file's last, unit 5 (on the same
    // generator as unit 1). Its class is its own.
    ASSERT_EQ(cg("MODE SLEW", -1), 0) << current_error_text();
    EXPECT_EQ(inst_state().rk61_mode_class[5], 'S');
    EXPECT_EQ(inst_state().rk61_mode_class[1], 'M');
    EXPECT_EQ(inst_state().rk61_mode_class[0], '0');
    // A poll of a generator that is not there is a bus failure, not a status.
    EXPECT_EQ(cg("OUT ON", 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Cg WON'T COMMUNICATE");
}

TEST_F(Rk61Driver, AnErrorLeftInTheGeneratorStopsTheNextCall)
{
    ASSERT_EQ(cg("NATIVE WOBBLE"), 0);
    EXPECT_EQ(cg("OUT ON"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RK61 CG HAS INTERNAL ERROR");
    EXPECT_EQ(messages_on_bus(), "");
    EXPECT_EQ(cg("OUT ON"), 0);  // read once, gone
}

TEST_F(Rk61Driver, Accuracy)
{
    struct Case {
        const char* setup;
        const char* units;
        int rc;
        double accuracy;
        const char* message;
    };
    const Case cases[] = {
        {"MODE VOLT; UNIT 0.5; MULT 2", "ACCURACY VOLTS", 0, 1.0 * 0.0025 + 1e-6, ""},
        {"MODE CURR; UNIT 0.01; MULT 2", "ACCURACY AMPS", 0, 0.02 * 0.0025 + 2e-6, ""},
        {"MODE VOLT; MODE MARK; UNIT 1E-3; MAG ON", "ACCURACY SEC", 0, 1e-4 * 1e-4, ""},
        {"MODE EDGE; UNIT 0.5; TERM HI", "ACCURACY SECONDS", 0, 1e-7, ""},
        {"TERM LOW", "ACCURACY SECONDS", 0, 1.3e-9, ""},
        {"MODE FE", "ACCURACY SECONDS", 0, 2e-10, ""},
        {"MODE FE", "ACCURACY VOLTS", -1, 0.0,
         "DRIVER ERROR-> CG ACCURACY INAPPROPRIATE ACCURACY UNITS VOLTS SPECIFIED"},
        {"MODE CURR", "ACCURACY VOLTS", -1, 0.0,
         "DRIVER ERROR-> CG ACCURACY INAPPROPRIATE ACCURACY UNITS VOLTS SPECIFIED"},
        {"MODE VOLT", "ACCURACY OHMS", -1, 0.0, "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR CG ACCURACY COMMAND OHMS"},
        {"MODE VOLT", "ACCURACY", -1, 0.0, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR CG ACCURACY COMMAND."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " / " + c.units);
        ASSERT_EQ(cg(c.setup), 0) << current_error_text();
        double result = 9.0;
        EXPECT_EQ(accuracy(c.units, &result), c.rc);
        EXPECT_NEAR(result, c.accuracy, 1e-15);
        if (*c.message) {
            EXPECT_EQ(current_error_text(), std::string(c.message).substr(0, ERROR_TEXT_MAX));
        }
    }
    // A settings reply it cannot read.
    generator(14).knobs.garble = true;
    double result = 9.0;
    EXPECT_EQ(accuracy("ACCURACY VOLTS", &result), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CG ACCURACY HAS INTERNAL ERROR");
    EXPECT_EQ(result, 0.0);
}

TEST_F(Rk61Driver, WhatTheOutputDrives)
{
    // The procedures' edge: 0.5 x 2 = 1 V calibrated into 50 ohms, at 100 Hz.
    ASSERT_EQ(cg("MODE EDGE;FREQ 100;POL POS;UNIT .5;MULT 2;TERM LOW;OUT ON"), 0) << current_error_text();
    Signal s = world().resolve(LOAD1);
    EXPECT_EQ(s.shape, Shape::edge);
    EXPECT_NEAR(s.frequency, 100.0, 1e-9);
    EXPECT_NEAR(s.rise, 1e-9, 1e-15);
    EXPECT_NEAR(s.maximum(), 2.0, 1e-3);  // into 1 Mohm, twice what 50 ohms would get
    EXPECT_NEAR(s.minimum(), 0.0, 1e-9);
    world().set_load(LOAD1, {50.0});
    EXPECT_NEAR(world().resolve(LOAD1).maximum(), 1.0, 1e-9);
    ASSERT_EQ(cg("TERM HI; MULT 4; POL NEG"), 0);
    world().set_load(LOAD1, {1e6});
    s = world().resolve(LOAD1);
    EXPECT_NEAR(s.minimum(), -2.0, 1e-3);
    EXPECT_NEAR(s.maximum(), 0.0, 1e-9);
    EXPECT_NEAR(s.rise, 50e-9, 1e-15);

    // Time markers: 1 us at X10 is a marker every 100 ns; the trigger
    // output at a tenth of the rate.
    ASSERT_EQ(cg("POL POS; MODE MARK; UNIT 1E-6; MAG ON; TRIG TEN"), 0) << current_error_text();
    s = world().resolve(LOAD1);
    EXPECT_EQ(s.shape, Shape::markers);
    EXPECT_NEAR(s.period(), 100e-9, 1e-18);
    EXPECT_NEAR(world().resolve(TRIG1).frequency, 1e6, 1e-3);
    // The variable error stretches the markers' period.
    ASSERT_EQ(cg("ERROR_SET 2.5"), 0);
    EXPECT_NEAR(world().resolve(LOAD1).period(), 102.5e-9, 1e-18);

    // A standard current into 50 ohms.
    world().set_load(LOAD1, {50.0});
    ASSERT_EQ(cg("ERROR_SET 0; MODE CURR; UNIT 0.01; MULT 2; FREQ DC"), 0) << current_error_text();
    s = world().resolve(LOAD1);
    EXPECT_EQ(s.shape, Shape::dc);
    EXPECT_NEAR(s.offset, 1.0, 1e-6);
    ASSERT_EQ(cg("OUT OFF"), 0);
    EXPECT_TRUE(world().resolve(LOAD1).is_off());
    EXPECT_TRUE(world().resolve(TRIG1).is_off());
}

}  // namespace
}  // namespace vrx::test
