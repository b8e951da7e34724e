// The simulated signal sources on the emulated board and bus, spoken to
// through the board driver: the SCPI layer they share, the sine
// generators' flatness, the RS72's status codes, the Fluke's fields, the
// SMT03's sweep and the Wavetek 9100's one output and reset time; and the
// station's loss-error knob.
#include "gpib_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "sim/devices/fl6060.h"
#include "sim/devices/rs72.h"
#include "sim/devices/scpi.h"
#include "sim/devices/sine_source.h"
#include "sim/devices/smt03.h"
#include "sim/devices/wt9100.h"

namespace vrx::test {
namespace {

using sim::Signal;
using sim::Terminal;

// These constants name the points of the wiring where the tests look at a signal. A source loaded
// with unit=1 drives Sg 1 OUT; CH1 and CH2 are the far ends that the relays of the loss test
// reach.
const Terminal SG1 = Terminal::of("Sg", 1, "OUT");
const Terminal SCOPE = Terminal::of("Ps", 1, "SCOPE");
const Terminal FRONT = Terminal::of("Fg", 1, "OUT");  // a port of the wiring for the front terminals
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");
const Terminal CH2 = Terminal::of("DUT", 1, "CH2");

// Whole lists of units are compared, so their number and order count as well as their text. In
// ":SOUR:FREQ 1;POW 2" the second header has no leading colon and takes over the SOUR level,
// giving SOUR:POW; the colon before POWER in the row above starts at the root again. Empty units
// between semicolons leave no entry.
TEST(Scpi, UnitsOfAMessage)
{
    const struct {
        const char* message;
        std::vector<std::string> units;  // header|args|q|c
    } cases[] = {
        {"*RST;*CLS", {"*RST||-|c", "*CLS||-|c"}},
        {":FREQ 1000000.000000;:POWER 250.000000MV", {"FREQ|1000000.000000|-|-", "POWER|250.000000MV|-|-"}},
        {":SOUR:FREQ 1;POW 2", {"SOUR:FREQ|1|-|-", "SOUR:POW|2|-|-"}},
        {"syst:err?", {"SYST:ERR||q|-"}},
        {"*ESE 255\n", {"*ESE|255|-|c"}},
        {"  ;; VOLT 5 ; ", {"VOLT|5|-|-"}},
        {"STAT:OPER:COND?", {"STAT:OPER:COND||q|-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> got;
        for (const sim::ScpiUnit& u : sim::scpi_units(c.message))
            got.push_back(u.header + "|" + u.args + "|" + (u.query ? "q" : "-") + "|" + (u.common ? "c" : "-"));
        EXPECT_EQ(got, c.units);
    }
}

// In a pattern the capitals spell the short form, the whole word is the long form, and a level in
// brackets may be left out. POWE is neither POW nor POWER, so it fails; STATE alone fails because
// OUTPut has no brackets.
TEST(Scpi, HeadersByTheirShortAndLongForms)
{
    const char* power = "[SOURce]:POWer:[LEVel]:[IMMediate]:[AMPLitude]";
    const struct {
        const char* header;
        const char* pattern;
        bool match;
    } cases[] = {
        {"SOUR:POW:LEV:IMM:AMPL", power, true},
        {"POWER", power, true},
        {"SOURCE:POWER:AMPLITUDE", power, true},
        {"POW:IMM", power, true},
        {"SOUR:POWE", power, false},  // neither form
        {"SOUR:POW:LEV:IMM:AMPL:X", power, false},
        {"OUTP:STAT", "OUTPut:[STATe]", true},
        {"OUTPUT", "OUTPut:[STATe]", true},
        {"STATE", "OUTPut:[STATe]", false},
        {"SOURCE:SCOPE:SHAPE", "[SOURce]:SCOPe:SHAPe", true},
        {"SCOP:SHAP", "[SOURce]:SCOPe:SHAPe", true},
    };
    // The headers are in capitals because scpi_units raises the letters before this step:
    // syst:err? comes out of it as SYST:ERR.
    for (const auto& c : cases)
        EXPECT_EQ(sim::scpi_match(c.header, c.pattern), c.match) << c.header << " ~ " << c.pattern;

    double v = 0.0;
    std::string unit;
    EXPECT_TRUE(sim::scpi_number("250.000000MV", &v, &unit));
    EXPECT_EQ(v, 250.0);
    EXPECT_EQ(unit, "MV");
    EXPECT_TRUE(sim::scpi_number(" 0.010 s", &v, &unit));
    EXPECT_EQ(unit, "S");
    // unit still holds "S" from the call before, so this also shows that a number without a unit
    // stores an empty string.
    EXPECT_TRUE(sim::scpi_number("-1e6", &v, &unit));
    EXPECT_EQ(unit, "");
    // A second number is not a unit, a unit alone is not a number, and "inf" is refused although
    // strtod would read it.
    EXPECT_FALSE(sim::scpi_number("1 2", &v, &unit));
    EXPECT_FALSE(sim::scpi_number("V", &v, &unit));
    EXPECT_FALSE(sim::scpi_number("inf", &v, &unit));
}

TEST(SineSource, FlatWhereItShouldBeAndNeverBeyondItsBound)
{
    for (std::uint32_t seed : {1u, 2u, 117u, 99999u}) {
        sim::SineConfig c;
        c.seed = seed;
        c.flatness_db = 0.3;
        double largest = 0.0;
        // Steps of 5 percent put about 14 points in an octave, some 287 from 1 kHz to just under
        // 1.2 GHz.
        for (double f = 1e3; f < 1.2e9; f *= 1.05) {
            const double e = sim::flatness_error_db(c, f);
            // The 1e-12 leaves room for rounding at the bound itself. Up to 1 MHz the error has to
            // be exactly zero, so no tolerance is given there.
            EXPECT_LE(std::fabs(e), 0.3 + 1e-12) << f;
            if (f <= 1e6) {
                EXPECT_EQ(e, 0.0) << f;
            }
            largest = std::max(largest, std::fabs(e));
        }
        // An error of zero everywhere would pass the bound, so the curve must also reach a third
        // of it somewhere.
        EXPECT_GT(largest, 0.1) << seed;  // it is not flat at all
    }
    // The seed alone separates these two configurations: another seed gives another curve, while
    // the same one repeats its value to the last bit. A bound of 0 dB switches the error off,
    // which the bus tests use to get exact levels.
    sim::SineConfig a, b;
    b.seed = 2;
    EXPECT_NE(sim::flatness_error_db(a, 5e8), sim::flatness_error_db(b, 5e8));
    EXPECT_EQ(sim::flatness_error_db(a, 5e8), sim::flatness_error_db(a, 5e8));
    a.flatness_db = 0.0;
    EXPECT_EQ(sim::flatness_error_db(a, 5e8), 0.0);
}

class SourcesOnTheBus : public GpibTest {
protected:
    void load(const std::string& devices, const std::string& more = "")
    {
        ASSERT_EQ(station_->load_text("board 0 setting=\"PC2A 1 7 0\"\n" + devices + "wiring wiring\n" + more, "T.SIM",
                                      std::string(VRX_SOURCE_DIR) + "/station/sim"),
                  0)
            << current_error_text();
        world_ = &station_->world();
        attach();
    }
    void send(int address, const std::string& text)
    {
        const int n = static_cast<int>(text.size());
        ASSERT_EQ(gpib_write(static_cast<std::int16_t>(address), text.c_str(), n), n);
    }
    // Sends the message and reads the answer at once. The buffer keeps one byte spare, a negative
    // count becomes an empty string instead of a huge size, and the closing newline is cut off, so
    // expected texts are written without it.
    std::string query(int address, const std::string& text)
    {
        send(address, text);
        char reply[256] = {};
        const int n = gpib_read(static_cast<std::int16_t>(address), reply, sizeof reply - 1);
        EXPECT_GT(n, 0);
        std::string r(reply, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (!r.empty() && r.back() == '\n')
            r.pop_back();
        return r;
    }
    int poll(int address)
    {
        // -1 cannot be a status byte, so it shows a poll that stored nothing. Polling also changes
        // the device: the RS72 forgets its code once it is read.
        int byte = -1;
        (void)gpib_serial_poll(static_cast<std::int16_t>(address), &byte);
        return byte;
    }
    template <class T>
    T* device(int address)
    {
        // The result is null when the device at the address is of another type. The station keeps
        // the ownership.
        return dynamic_cast<T*>(st_->bus(0).device_at(address));
    }
    // Time passes; a poll lets the device see it.
    void wait_us(int address, Micros us)
    {
        // The poll that follows also takes the status byte, so a test that wants to check that
        // byte cannot wait this way first.
        station_clock().sleep_us(us);
        (void)poll(address);
    }
    sim::World* world_ = nullptr;
};

TEST_F(SourcesOnTheBus, TheRs72ReportsRefusalsInItsStatusByte)
{
    load("device 0 19 rs72 unit=1 flatness_db=0\n");
    EXPECT_EQ(query(19, "SET?"), "FREQUENCY 10000000.0; AMPLITUDE 0.0100; OUTPUT OFF");
    EXPECT_EQ(query(19, "EXTTB?"), "EXTTB INACTIVE");
    send(19, "FRE 1000; AMP 1.5; OUT ON");
    EXPECT_EQ(poll(19), 0);
    // open circuit, the EMF: twice what it gives into 50 ohms
    const Signal out = world_->resolve(SG1);
    EXPECT_EQ(out.shape, sim::Shape::sine);
    EXPECT_NEAR(out.peak_to_peak(), 3.0, 1e-12);
    EXPECT_EQ(out.source_ohms, 50.0);
    // 98 stands for a value out of range, 99 for a statement or value it cannot read. In bits 98
    // is 64 + 32 + 2, and the 64 is the service request.
    const struct {
        const char* message;
        int code;
    } cases[] = {{"AMP 6", 98}, {"FRE 6e8", 98}, {"AMP 0.001", 98}, {"TRIG", 99}, {"OUT MAYBE", 99}, {"FRE x", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        send(19, c.message);
        EXPECT_EQ(poll(19), c.code);  // RQS is in 98 and 99
        EXPECT_EQ(poll(19), 0);       // read once, it is gone
    }
    // The six refused messages left the 1000 Hz, the 1.5 V and the switched-on output as they were
    // set before the loop.
    EXPECT_EQ(query(19, "SET?"), "FREQUENCY 1000.0; AMPLITUDE 1.5000; OUTPUT ON");  // nothing refused was made
    // The refusal leaves code 98 waiting, and INIT has to clear it unread as well as switch the
    // output off.
    send(19, "AMP 9");
    send(19, "INIT");
    EXPECT_EQ(poll(19), 0);
    EXPECT_TRUE(world_->resolve(SG1).is_off());
}

TEST_F(SourcesOnTheBus, TheFlukeTakesTheFieldsOfItsModel)
{
    load("device 0 19 fl6060 model=fl6060b unit=1 flatness_db=0\n");
    auto* g = device<sim::Fluke6060>(19);
    send(19, "AE0,AI0,FI0,FE0");
    send(19, "FR1000.000000MZ,AP2.000000V,RO1");
    EXPECT_EQ(g->errors(), 0);
    // 2 V rms is 2 x 2.828 = 5.657 V peak to peak into 50 ohms, and the open terminal shows twice
    // that, 11.31 V.
    EXPECT_NEAR(world_->resolve(SG1).peak_to_peak(), 2 * 2.0 * 2.8284271, 1e-9);
    // above 1.05 GHz at most 1.58 V rms
    send(19, "FR1500MZ,AP2V");
    // The fields of a message are judged one by one: AP2V is refused at 1.5 GHz, but the FR1500MZ
    // before it stays in force.
    EXPECT_EQ(g->errors(), 1);
    EXPECT_EQ(g->last_refused(), "AP2V");
    EXPECT_EQ(g->output().frequency(), 1.5e9);
    send(19, "AP-10DB");
    // 0 dBm in 50 ohms is 0.2236 V rms or 0.6325 V peak to peak; 10 dB less gives 0.2 V. output()
    // reports the level into 50 ohms, without the doubling at the open terminal.
    EXPECT_NEAR(g->output().vpp(), 0.632455532 * std::pow(10.0, -0.5), 1e-9);
    send(19, "FR3GZ,AP1MV,RO5,QQ1");
    // FR3GZ, RO5 and QQ1 are refused and bring the count from 1 to 4. AP1MV between them is still
    // carried out.
    EXPECT_EQ(g->errors(), 4);
    EXPECT_NEAR(g->output().vpp(), 1e-3 * 2.8284271, 1e-12);
}

TEST_F(SourcesOnTheBus, TheSmt03SweepsStepByStep)
{
    load("device 0 19 smt03 unit=1 flatness_db=0\ndevice 0 18 smt03 unit=2 unlevelled\n");
    auto* g = device<sim::Smt03>(19);
    EXPECT_EQ(poll(19), 0);
    // The second generator is loaded unlevelled. Only bit 0 is compared, so other bits of its byte
    // may be set.
    EXPECT_EQ(poll(18) & 0x01, 0x01);  // its fault bit
    send(19, "SOUR:SWE:DWEL 0.100 s");
    send(19, ":SOUR:SWE:FREQ:SPAC LIN");
    send(19, ":SOUR:SWE:FREQ:STEP:LIN 10000000.000000HZ");
    send(19, ":SOUR:FREQ:STAR 100000000.000000");
    send(19, ":SOUR:FREQ:STOP 200000000.000000");
    EXPECT_EQ(query(19, "STAT:OPER:COND?"), "0");
    // The order matters: the trigger is refused until FREQ:MODE SWE is set, and the same command
    // starts the sweep further down.
    send(19, "TRIG:SWE:IMM");  // not in sweep mode: a settings conflict
    EXPECT_EQ(g->errors().back(), "-221,\"Settings conflict\"");
    send(19, "FREQ:MODE SWE");
    send(19, "TRIG:SOUR SING");
    send(19, "OUTP:STAT ON");
    send(19, "TRIG:SWE:IMM");
    EXPECT_EQ(query(19, "STAT:OPER:COND?"), "8");
    // 550 ms is five full steps of 100 ms, so the output stands at 100 + 5 x 10 = 150 MHz. Another
    // 600 ms makes 1150 ms, past the 1100 ms of the 11 points: the sweep bit drops and the
    // frequency rests at the stop value.
    wait_us(19, 550000);  // 11 points of 0.1 s: the sixth now
    EXPECT_EQ(g->output().frequency(), 150e6);
    EXPECT_EQ(world_->resolve(SG1).frequency, 150e6);
    wait_us(19, 600000);
    EXPECT_EQ(query(19, "STAT:OPER:COND?"), "0");
    EXPECT_EQ(g->output().frequency(), 200e6);
    // The level: volts rms or dBm.
    send(19, ":SOUR:POW:LEV:IMM:AMPL 0.500000V");
    // 0.5 V rms in 50 ohms is 0.25 / 50 = 5 mW, or 6.99 dBm. A number without a unit is taken as
    // dBm.
    EXPECT_NEAR(g->level_dbm(), 10.0 * std::log10(0.25 / 50.0 / 0.001), 1e-6);
    send(19, ":SOUR:POW:LEV:IMM:AMPL -20.000000");
    EXPECT_EQ(g->level_dbm(), -20.0);
    send(19, ":SOUR:POW:LEV:IMM:AMPL 17");
    EXPECT_EQ(g->errors().back(), "-222,\"Data out of range\"");
    // The query hands out the oldest error first, the trigger's conflict from before the sweep,
    // while errors().back() looks at the newest.
    EXPECT_EQ(query(19, "SYST:ERR?"), "-221,\"Settings conflict\"");
}

TEST_F(SourcesOnTheBus, TheWavetek9100HasOneOutputAndTakesItsTimeToReset)
{
    load("device 0 9 wt9100 flatness_db=0 front=\"Fg 1 OUT\"\n");
    auto* w = device<sim::Wt9100>(9);
    send(9, "*ESE 255");
    send(9, "*RST");
    // *OPC waits behind the reset, so bit 0 of the event register stays clear until the reset has
    // ended; 520 ms is just past its 500 ms.
    send(9, "*OPC");
    EXPECT_EQ(query(9, "*ESR?"), "0");  // not yet: a reset takes 500 ms
    wait_us(9, 520000);
    EXPECT_EQ(query(9, "*ESR?"), "1");
    // The scope head's sine, given into 50 ohms.
    send(9, "SOURCE:SCOPE:SHAPE SIN");
    send(9, "VOLT 1.000000e+00");
    send(9, "FREQ 1.000000e+08");
    EXPECT_TRUE(world_->resolve(SCOPE).is_off());
    send(9, "OUTPUT:STATE 1");
    // 1 V peak to peak into 50 ohms is 2 V at the open terminal. The front output's 12 V DC below
    // is not doubled.
    EXPECT_NEAR(world_->resolve(SCOPE).peak_to_peak(), 2.0, 1e-12);  // open circuit
    EXPECT_TRUE(world_->resolve(FRONT).is_off());
    // Another function is another output, and starts switched off.
    send(9, "SOURCE:FUNC:SHAP DC");
    EXPECT_EQ(w->active(), sim::Wt9100::Output::front);
    EXPECT_FALSE(w->output_on());
    send(9, "VOLT 12");
    send(9, "OUTPUT:STATE 1");
    EXPECT_TRUE(world_->resolve(SCOPE).is_off());
    EXPECT_EQ(world_->resolve(FRONT).mean(), 12.0);
    send(9, "CURR 1.5");
    // A set current turns into a voltage only through a load: 1.5 A x 10 ohms = 15 V.
    world_->set_load(FRONT, {10.0});
    EXPECT_NEAR(world_->resolve(FRONT).mean(), 15.0, 1e-9);  // 1.5 A through 10 ohms
    // What it cannot give, with the 488.2 error it makes.
    const struct {
        const char* setting;
        const char* error;
        int esr;
    } cases[] = {
        {"VOLT 2000", "-222,\"Data out of range\"", 0x10},
        {"SOURCE:SCOPE:SHAP EDGE", nullptr, 0},
        {"VOLT 3", "-222,\"Data out of range\"", 0x10},
        {"FREQ 5e6", "-222,\"Data out of range\"", 0x10},
        {"CURR 1", "-221,\"Settings conflict\"", 0x10},
        {"SOURCE:SCOPE:SHAP TRIANGLE", "-222,\"Data out of range\"", 0x10},
        {"LEVEL 5", "-113,\"Undefined header\"", 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        send(9, c.setting);
        EXPECT_EQ(query(9, "*ESR?"), std::to_string(c.esr));
        // The query takes the error out of the queue, so the next row starts with an empty one.
        EXPECT_EQ(query(9, "syst:err?"), c.error ? c.error : "0,\"No error\"");
    }
    EXPECT_EQ(w->shape(), sim::Wt9100::Shape::edge);
}

TEST_F(SourcesOnTheBus, ALossErrorTheTablesCannotKnow)
{
    load("device 0 19 rs72 unit=1 flatness_db=0\n", "loss_error 1.0 1 22\n");
    // The 50 ohm loads halve the open 2 V to 1 V, so what is left to compare is the bare loss
    // factor.
    world_->set_load(CH1, {50.0});
    world_->set_load(CH2, {50.0});
    send(19, "FRE 100000000; AMP 1; OUT ON");
    world_->set_relay(1, 101, true);
    EXPECT_NEAR(world_->resolve(CH1).peak_to_peak(), std::pow(10.0, -0.25 / 20.0), 1e-9);  // the wiring's loss
    // The first relay opens before the second closes, so the source feeds one channel at a time.
    world_->set_relay(1, 101, false);
    world_->set_relay(1, 102, true);
    // The wiring's 0.2803 dB and the 1 dB given for ports 1 and 22 add up to 1.2803 dB, a factor
    // of 0.863. The general 0.5 dB below comes on top and makes it 1.7803 dB, or 0.815.
    EXPECT_NEAR(world_->resolve(CH2).peak_to_peak(), std::pow(10.0, -(0.2803 + 1.0) / 20.0), 1e-9);
    world_->set_loss_error(0.5);  // on every path besides
    EXPECT_NEAR(world_->resolve(CH2).peak_to_peak(), std::pow(10.0, -(0.2803 + 1.5) / 20.0), 1e-9);
}

TEST(SourcesStation, TheDescriptionsOptionsOfTheSources)
{
    const std::string dir = std::string(VRX_SOURCE_DIR) + "/station/sim";
    const struct {
        std::string text;
        const char* message;  // "" when it loads
    } cases[] = {
        {"device 0 19 rs72 unit=2 seed=5 flatness_db=0.1 ext_tb\n", ""},
        {"device 0 19 fl6060 model=fl6062 terminal=\"Sg 3 OUT\"\n", ""},
        {"device 0 19 wt9100 scope=\"Ps 2 SCOPE\" reset_ms=10 error_esr=0x20 error_code=-100\n", ""},
        {"device 0 19 smt03 sweep_ms=100 oper_extra=16 unlevelled\n", ""},
        {"wiring wiring\nloss_error 0.5\nloss_error -0.2 1 21\n", ""},
        {"device 0 19 rs72 flatness_db=5\n", "SIM ERROR-> T.SIM LINE 2: BAD DEVICE: BAD flatness_db"},
        {"device 0 19 fl6060 model=fl6099\n", "SIM ERROR-> T.SIM LINE 2: BAD DEVICE: BAD model fl6099"},
        {"device 0 19 wt9100 scope=\"Ps SCOPE\"\n", "SIM ERROR-> T.SIM LINE 2: BAD DEVICE: BAD scope Ps SCOPE"},
        {"device 0 19 smt03 colour=red\n", "SIM ERROR-> T.SIM LINE 2: BAD DEVICE: UNKNOWN OPTION colour"},
        {"loss_error x\n", "SIM ERROR-> T.SIM LINE 2: LOSS_ERROR NEEDS DB [PORT PORT] x"},
        {"loss_error 1 1 21\n", "SIM ERROR-> T.SIM LINE 2: LOSS_ERROR OF PORTS NEEDS THE WIRING FIRST "},
        {"wiring wiring\nloss_error 1 1 5\n", "SIM ERROR-> T.SIM LINE 3: NO LOSS BETWEEN PORTS 1 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new station for each row keeps the rows apart, and clearing the error text stops an
        // earlier refusal from showing up in a later row.
        sim::Station st;
        clear_error();
        const int rc = st.load_text("board 0\n" + c.text, "T.SIM", dir);
        if (*c.message) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_EQ(rc, 0) << current_error_text();
        }
    }
}

}  // namespace
}  // namespace vrx::test
