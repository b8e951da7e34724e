// The simulated multimeters, reference and attenuator on the emulated board
// and bus, spoken to in their own languages through the board driver: what
// each does with settings it has not got, when readings come and how the
// status byte tells it, and what they take from and give to the wiring.
#include "gpib_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/devices/fluke884x.h"
#include "sim/devices/hp3478a.h"
#include "sim/devices/ra71.h"
#include "sim/devices/rm72.h"
#include "sim/devices/rv81.h"

namespace vrx::test {
namespace {

using sim::Signal;
using sim::Terminal;

const Terminal PS = Terminal::of("Ps", 1, "SCOPE");
const Terminal DMM = Terminal::of("Dm", 1, "IN");
const Terminal CH1 = Terminal::of("DUT", 1, "CH1");

class SimInstruments : public GpibTest {
protected:
    // The devices on board 0 and the shipped wiring; the supply's scope head
    // plugged through the tee to the meter.
    void load(const std::string& devices)
    {
        ASSERT_EQ(station_->load_text("board 0 setting=\"PC2A 1 7 0\"\n" + devices + "\nwiring wiring\n", "T.SIM",
                                      std::string(VRX_SOURCE_DIR) + "/station/sim"),
                  0)
            << current_error_text();
        world_ = &station_->world();
        ASSERT_TRUE(world_->plug(20, 2, 13));
        ASSERT_TRUE(world_->plug(21, 14, 7));
        attach();
    }
    void send(int address, const std::string& text)
    {
        ASSERT_EQ(gpib_write(static_cast<std::int16_t>(address), text.data(), static_cast<int>(text.size())),
                  static_cast<int>(text.size()));
    }
    std::string read(int address)
    {
        char buffer[256] = {};
        BusTimeLimit limit(200);
        if (!gpib_read_string(buffer, 255, static_cast<std::int16_t>(address)))
            return "(none)";
        std::string s = buffer;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    std::string query(int address, const std::string& text)
    {
        send(address, text);
        return read(address);
    }
    int poll(int address)
    {
        int byte = -1;
        (void)gpib_serial_poll(static_cast<std::int16_t>(address), &byte);
        return byte;
    }
    // Time passes; the devices act as of the new time, as at a port access.
    void wait_us(Micros us)
    {
        station_clock().sleep_us(us);
        st_->bus(0).advance(station_clock().now_us());
    }
    template <class T>
    T& device(int address)
    {
        return *dynamic_cast<T*>(st_->bus(0).device_at(address));
    }

    sim::World* world_ = nullptr;
};

TEST_F(SimInstruments, Hp3478aReadsContinuouslyAndAsksForServiceOnlyAsMasked)
{
    load("device 0 23 hp3478a");
    world_->drive(PS, Signal::dc(1.25));
    send(23, "H1");
    EXPECT_EQ(read(23), "(none)");  // home starts a new reading: none yet
    wait_us(sim::Hp3478a::READING_US + 1000);
    EXPECT_FALSE(st_->bus(0).srq());       // data ready, but not in the mask
    EXPECT_EQ(poll(23), 0x01);             // reported once...
    EXPECT_EQ(poll(23), 0x00);             // ...to the poll that reads it
    EXPECT_NEAR(std::strtod(read(23).c_str(), nullptr), 1.25, 1e-3);
    send(23, "M11");
    wait_us(sim::Hp3478a::READING_US + 1000);
    EXPECT_TRUE(st_->bus(0).srq());
    EXPECT_EQ(poll(23), 0x41);
    EXPECT_FALSE(st_->bus(0).srq());

    // Codes it has not got set bit 4 and change nothing.
    struct Case {
        const char* codes;
        bool refused;
        sim::MeterFunction function;
        int range;
    };
    const Case cases[] = {
        {"F3R-2", true, sim::MeterFunction::ohms, sim::Hp3478a::AUTORANGE},  // no 30 mohm range
        {"F9", true, sim::MeterFunction::ohms, sim::Hp3478a::AUTORANGE},
        {"R8", true, sim::MeterFunction::ohms, sim::Hp3478a::AUTORANGE},
        {"M18", true, sim::MeterFunction::ohms, sim::Hp3478a::AUTORANGE},  // not octal
        {"Q1", true, sim::MeterFunction::ohms, sim::Hp3478a::AUTORANGE},
        {"f1 r-2", false, sim::MeterFunction::dcv, -2},  // any case, blanks between codes
        {"F5", false, sim::MeterFunction::dca, -1},      // the range comes within the function's
        {"D2HELLO THERE", false, sim::MeterFunction::dca, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        (void)poll(23);
        send(23, c.codes);
        EXPECT_EQ(poll(23) & sim::Hp3478a::STB_SYNTAX, c.refused ? sim::Hp3478a::STB_SYNTAX : 0);
        EXPECT_EQ(device<sim::Hp3478a>(23).function(), c.function);
        EXPECT_EQ(device<sim::Hp3478a>(23).range(), c.range);
    }

    // Single trigger: a reading only after GET.
    send(23, "H1T3M01");
    wait_us(2 * sim::Hp3478a::READING_US);
    EXPECT_EQ(poll(23), 0);
    ASSERT_GE(gpib_trigger(23), 0);
    wait_us(sim::Hp3478a::READING_US + 1000);
    EXPECT_EQ(poll(23), 0x41);
    EXPECT_NEAR(std::strtod(read(23).c_str(), nullptr), 1.25, 1e-3);
    // Fewer digits: a coarser reading of the same input.
    send(23, "N3T1");
    wait_us(sim::Hp3478a::READING_US + 1000);
    EXPECT_EQ(read(23), "+1.25000E+0");
}

TEST_F(SimInstruments, FlukeTellsTheRangeInUseAndRefusesWhatItLacks)
{
    load("device 0 1 fl8842a");
    world_->drive(PS, Signal::dc(-0.5));
    EXPECT_EQ(query(1, "*G0"), "1200");  // autorange: on the 2 V range
    EXPECT_EQ(query(1, "G8"), "FLUKE,8842A,0,V1.0");
    EXPECT_EQ(query(1, "R8G0"), "1800");
    world_->drive(PS, Signal{});
    EXPECT_EQ(query(1, "F5G0"), "5200");  // amps have no R8: autorange, on the 2 mA range
    EXPECT_EQ(device<sim::Fluke884x>(1).range(), 0);
    for (const char* codes : {"R1", "R9", "F0", "T7", "N16P2", "P", "X1", "W"}) {
        SCOPED_TRACE(codes);
        (void)poll(1);
        send(1, codes);
        EXPECT_EQ(poll(1), sim::Fluke884x::STB_ERROR);
    }
    send(1, "N48P1");
    EXPECT_EQ(query(1, "G1"), "48");
    world_->drive(PS, Signal::dc(-0.5));
    send(1, "F1T1N16P1");
    (void)poll(1);
    wait_us(2 * sim::Fluke884x::READING_US);
    EXPECT_EQ(poll(1), 0);  // external trigger: nothing without '?'
    send(1, "?");
    wait_us(sim::Fluke884x::READING_US + 1000);
    EXPECT_EQ(poll(1), 0x40 | sim::Fluke884x::STB_READING);
    EXPECT_NEAR(std::strtod(read(1).c_str(), nullptr), -0.5, 1e-3);
}

TEST_F(SimInstruments, Rm72AnswersItsQueriesAndReportsItsReadings)
{
    load("device 0 22 rm72");
    world_->drive(PS, Signal::dc(3.0));
    EXPECT_EQ(query(22, "func?"), "FUNC DCV");
    EXPECT_EQ(query(22, "FUNC OHMS;RANGE 6;MODE TRIG;SET?"), "FUNC OHMS;RANGE 6;MODE TRIG;OPC OFF");
    EXPECT_EQ(query(22, "INIT;range?"), "RANGE 0");
    // OPC OFF: the reading is there, the status byte says nothing.
    send(22, "SEND");
    wait_us(sim::Rm72::READING_US + 1000);
    EXPECT_EQ(poll(22), 0);
    EXPECT_NEAR(std::strtod(read(22).c_str(), nullptr), 3.0, 1e-3);
    EXPECT_NEAR(std::strtod(query(22, "DATA?").c_str() + 5, nullptr), 3.0, 1e-3);
    // OPC ON: 66 with a reading, 102 beyond the range.
    send(22, "RANGE 2;OPC ON;SEND");
    EXPECT_EQ(poll(22), 0);  // not yet
    wait_us(sim::Rm72::READING_US + 1000);
    EXPECT_TRUE(st_->bus(0).srq());
    EXPECT_EQ(poll(22), sim::Rm72::STB_OVER_RANGE);  // 3 V on the 2 V range, 120 % at most
    EXPECT_EQ(poll(22), 0);
    for (const char* refused : {"FUNC 4OHMS", "RANGE 7", "MODE HOLD", "OPC", "SEND 3", "FUNC", "VOLT 5"}) {
        SCOPED_TRACE(refused);
        send(22, refused);
        EXPECT_EQ(poll(22), sim::Rm72::STB_REFUSED);
    }
}

TEST_F(SimInstruments, MetersLoadTheirInputAndSeeTheResistanceOnIt)
{
    load("device 0 5 generic");
    sim::MeterInput input(*world_, DMM, 1);
    // Ohms: an open input is infinite; the DUT's 1 Mohm through relay 601.
    world_->unplug(21);
    input.set_function(sim::MeterFunction::ohms);
    EXPECT_TRUE(std::isinf(input.true_value()));
    world_->set_relay(1, 601, true);
    world_->set_load(CH1, {1e6});
    EXPECT_DOUBLE_EQ(input.true_value(), 1e6);
    EXPECT_EQ(world_->event_count(sim::EventKind::voltage_into_ohms), 0u);
    // A voltage on an ohms input is a station event.
    world_->plug(21, 14, 7);
    world_->drive(PS, Signal::dc(1.0));
    EXPECT_EQ(world_->event_count(sim::EventKind::voltage_into_ohms), 1u);
    // Amps: the shunt carries what the source drives into it.
    input.set_function(sim::MeterFunction::dca);
    world_->drive(PS, Signal::current(0.05));
    world_->set_relay(1, 601, false);
    EXPECT_NEAR(input.true_value(), 0.05, 1e-9);
    // Volts: 10 Mohm across a 50 ohm source.
    input.set_function(sim::MeterFunction::dcv);
    world_->drive(PS, Signal::dc(2.0, 50.0));
    EXPECT_NEAR(input.true_value(), 2.0 * 1e7 / (1e7 + 50.0), 1e-12);
    // The unit's own error is the same for every reading of a function.
    const double a = input.reading(2.0, 3.0, 1e-6, {0.001, 0.001});
    EXPECT_EQ(input.reading(2.0, 3.0, 1e-6, {0.001, 0.001}), a);
    EXPECT_LE(std::fabs(a - 2.0), 0.3 * (0.002 + 0.003) + 1e-6);
    EXPECT_NE(sim::MeterInput(*world_, DMM, 2).reading(2.0, 3.0, 1e-6, {0.001, 0.001}), a);
}

TEST_F(SimInstruments, Rv81DrivesWhatItIsSetTo)
{
    load("device 0 9 rv81 terminal=SCOPE");
    sim::Rv81& ref = device<sim::Rv81>(9);
    EXPECT_EQ(world_->resolve(PS).mean(), 0.0);  // 0 V from power-on
    struct Case {
        const char* message;
        double level;
        bool current;
    };
    const Case cases[] = {
        {"V1+0500000", 5.0, false},     {"V2-0500000", -50.0, false}, {"V3+0100000", 100.0, false},
        {"V0+1234567", 1.234567, false}, {"a-050000", -0.05, true},    {"V1+0000000", 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(9, c.message);
        EXPECT_NEAR(ref.level(), c.level, 1e-12);
        EXPECT_EQ(ref.current(), c.current);
    }
    EXPECT_EQ(ref.refused(), 0);
    send(9, "V1+0500000");
    for (const char* bad : {"V4+0000001", "V3+9999999", "V1 0500000", "V1+050000", "V1+05000000", "A+100001",
                            "A+1O0000", "OUT ON", ""}) {
        SCOPED_TRACE(bad);
        if (*bad)
            send(9, bad);
    }
    EXPECT_EQ(ref.refused(), 8);
    EXPECT_NEAR(world_->resolve(PS).mean(), 5.0, 1e-6);  // unchanged
    EXPECT_EQ(poll(9), 0);                               // no status at all
}

TEST_F(SimInstruments, Ra71SetsTheRatioOfItsTwoPort)
{
    load("device 0 16 ra71");
    const Terminal CG = Terminal::of("Cg", 1, "OUT");
    world_->drive(CG, Signal::dc(8.0));
    world_->set_relay(1, 801, true);
    world_->set_relay(1, 501, true);
    world_->set_load(CH1, {1e6});
    EXPECT_EQ(poll(16), 0);  // the first bus activity places its power-on ratio
    EXPECT_NEAR(world_->resolve(CH1).mean(), 8.0 / 20000.0, 1e-12);
    send(16, "attenuation 4");
    EXPECT_NEAR(world_->resolve(CH1).mean(), 2.0, 1e-9);
    for (const auto& [message, code] : {std::pair{"ATtenuation 0.0", 98}, std::pair{"ATtenuation 3", 98},
                                        std::pair{"ATtenuation", 98}, std::pair{"ATT 4", 99}, std::pair{"INit 2", 99}}) {
        SCOPED_TRACE(message);
        send(16, message);
        EXPECT_TRUE(st_->bus(0).srq());
        EXPECT_EQ(poll(16), code);
        EXPECT_EQ(poll(16), 0);
        EXPECT_EQ(device<sim::Ra71>(16).ratio(), 4.0);
    }
    send(16, "INit");
    EXPECT_EQ(device<sim::Ra71>(16).ratio(), 20000.0);
}

TEST(SimInstrumentDescription, BadOptionsAreRefused)
{
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"device 0 23 hp3478a unit=x\n", "BAD DEVICE: BAD unit"},
        {"device 0 23 rm72 seed=-1\n", "BAD DEVICE: BAD seed"},
        {"device 0 23 fl8840a colour=red\n", "BAD DEVICE: UNKNOWN OPTION colour"},
        {"device 0 9 rv81 terminal=\n", "BAD DEVICE: BAD terminal"},
        {"device 0 9 rv81 seed=2\n", "BAD DEVICE: UNKNOWN OPTION seed"},
        {"device 0 16 ra71 unit=99999\n", "BAD DEVICE: BAD unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sim::Station st;
        EXPECT_EQ(st.load_text(c.line), -1);
        EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos) << current_error_text();
    }
    sim::Station st;
    ASSERT_EQ(st.load_text("device 0 23 hp3478a unit=2 seed=4 internal_error busy=no fail_reading delay_us=10\n"), 0)
        << current_error_text();
    const auto* hp = dynamic_cast<sim::Hp3478a*>(st.bus(0).device_at(23));
    ASSERT_NE(hp, nullptr);
    EXPECT_TRUE(hp->internal_error);
    EXPECT_FALSE(hp->busy);
    EXPECT_TRUE(hp->fail_reading);
    EXPECT_EQ(hp->knobs.reply_delay_us, 10);
}

}  // namespace
}  // namespace vrx::test
