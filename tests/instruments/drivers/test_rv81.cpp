// The RV81 voltage-reference driver on the simulated station: the setting
// texts it sends, each unit's own setting for OUT ON, an output held at 0 V
// after OUT OFF until OUT ON, the accuracy of the setting, and the level the
// reference really puts on the wiring (read back with the station's meter).
#include "driver_cases.h"
#include "instruments/drivers/rv81.h"
#include "instruments/families.h"
#include "sim/devices/rv81.h"

namespace vrx::test {
namespace {

const sim::Terminal PS = sim::Terminal::of("Ps", 1, "SCOPE");

class Rv81Driver : public DriverStation {
protected:
    void SetUp() override
    {
        DriverStation::SetUp();
        attach_station("device 0 9 rv81 unit=1 terminal=SCOPE\ndevice 0 12 rv81 unit=2\n"
                       "device 0 23 hp3478a unit=1\nwiring wiring\n");
        write_g_config(instrument("Ps", "rv81", 1, 9) + instrument("Ps", "rv81", 2, 12) +
                       instrument("Ps", "rv81", 6, 13) + instrument("Dm", "hp3478a", 1, 23));
        inst_state().instruments_initialised = 1;
    }
    sim::Rv81& reference(int address) { return *dynamic_cast<sim::Rv81*>(bus().device_at(address)); }
    static int ps1(const char* command, double*) { return Ps(command, 1); }
    // ACCURACY answers into the driver's result, which Ps keeps to itself.
    double accuracy(const char* units, int unit = 1)
    {
        double result = -1.0;
        EXPECT_EQ(rv81::driver.entry(DriverCall{"rv81", unit, &result}, units), 0) << current_error_text();
        return result;
    }
};

TEST_F(Rv81Driver, SettingsAreFixedWidthTexts)
{
    const Statement rows[] = {
        {"RESET", 0, "V1+0000000\n", ""},
        {"VOLT 5", 0, "V1+0500000\n", ""},
        {"VOLTS -2.5", 0, "V1-0250000\n", ""},
        {"VOLT 50", 0, "V2+0500000\n", ""},
        {"VOLT 100", 0, "V3+0100000\n", ""},
        {"VOLT 9.9999999", 0, "V1+1000000\n", ""},
        {"VOLT 10", 0, "V2+0100000\n", ""},
        {"VOLT 0.001", 0, "V1+0000100\n", ""},
        {"VOLT 0", 0, "V1+0000000\n", ""},
        {"VOLT -100.5", -1, "", "DRIVER ERROR-> 100.5 VOLT WOULD EXCEED RV81 RANGE"},
        {"VOLT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR PS VOLT COMMAND."},
        {"VOLTS", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR PS VOLTS COMMAND."},
        {"VOLT FIVE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR PS VOLT COMMAND FIVE"},
        {"AMP 0.01", 0, "A+010000\n", ""},
        {"AMP -0.05", 0, "A-050000\n", ""},
        {"AMP 0.2", -1, "", "DRIVER ERROR-> 0.2 AMP WOULD EXCEED RV81 RANGE"},
        {"AMP", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR PS AMP COMMAND."},
        {"VOLT 5; OUT OFF; OUT ON", 0, "V1+0500000\nV1+0000000\nV1+0500000\n", ""},
        {"OUT", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR PS OUT COMMAND."},
        {"OUT MAYBE", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR PS OUT COMMAND MAYBE"},
        // OUT OFF holds the output at 0 V: a setting waits for OUT ON
        {"OUT OFF;VOLT 7", 0, "V1+0000000\n", ""},
        {"VOLT 8", 0, "", ""},
        {"OUT ON", 0, "V1+0800000\n", ""},
        {"VOLT 3", 0, "V1+0300000\n", ""},
        {"OUT OFF; RESET; VOLT 4", 0, "V1+0000000\nV1+0000000\nV1+0400000\n", ""},  // RESET ends the hold
        {"ACCURACY", -1, "", "DRIVER ERROR-> NO ARGUMENT GIVEN FOR PS ACCURACY COMMAND."},
        {"ACCURACY HERTZ", -1, "", "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR PS ACCURACY COMMAND HERTZ"},
        {"ACCURACY WATTS", -1, "", "DRIVER ERROR-> CAN NOT IDENTIFY <WATTS> ARGUMENT"},
        {"NATIVE V1+0000001", 0, "V1+0000001 \n", ""},
        {"FREQ 10", -1, "", "DRIVER ERROR-> Cvl RV81 COMMAND <FREQ> NOT SUPPORTED"},
    };
    expect_statements(rows, ps1);
    EXPECT_DOUBLE_EQ(reference(9).level(), 1e-5);
    EXPECT_EQ(reference(9).refused(), 0);

    // Units beyond 5 are refused before anything is sent.
    bus().clear_trace();
    EXPECT_EQ(Ps("VOLT 1", 6), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> MAXIMUM PS UNIT IS 5");
    EXPECT_TRUE(bus().trace().empty());
}

TEST_F(Rv81Driver, OutOnRestoresTheUnitsOwnSetting)
{
    ASSERT_EQ(Ps("VOLT 5; OUT OFF", 1), 0);
    ASSERT_EQ(Ps("VOLT 2", 2), 0);
    EXPECT_EQ(reference(9).level(), 0.0);
    EXPECT_EQ(reference(12).level(), 2.0);
    bus().clear_trace();
    ASSERT_EQ(Ps("OUT ON", 1), 0);
    EXPECT_EQ(messages_on_bus(), "V1+0500000\n");
    EXPECT_EQ(reference(9).level(), 5.0);
    EXPECT_EQ(reference(12).level(), 2.0);
    // A unit that was only reset goes back to 0 V.
    ASSERT_EQ(Ps("RESET", 2), 0);
    ASSERT_EQ(Ps("OUT ON", 2), 0);
    EXPECT_EQ(reference(12).level(), 0.0);
    EXPECT_EQ(reference(9).level(), 5.0);
}

TEST_F(Rv81Driver, AccuracyComesFromTheUnitsSetting)
{
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY VOLTS"), 1e-6);  // nothing set yet: range digit 0
    ASSERT_EQ(Ps("VOLT 5", 1), 0);
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY VOLTS"), 500000 * 1e-10 + 1e-5);
    ASSERT_EQ(Ps("VOLT -50", 1), 0);
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY VOLT"), 500000 * 1e-9 + 1e-4);
    ASSERT_EQ(Ps("AMP 0.01", 1), 0);
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY AMPS"), 10000 * 1e-10 + 1e-6);
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY VOLTS"), 500000 * 1e-9 + 1e-4);  // the voltage stays
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY AMPS", 2), 1e-6);                 // unit 2 has its own
    ASSERT_EQ(Ps("RESET", 1), 0);
    EXPECT_DOUBLE_EQ(accuracy("ACCURACY VOLTS"), 1e-5);
}

TEST_F(Rv81Driver, TheReferenceDrivesItsTerminalAndTheMeterReadsIt)
{
    ASSERT_TRUE(world().plug(20, 2, 13));  // PS_OUT to the tee
    ASSERT_TRUE(world().plug(21, 14, 7));  // the tee to the meter
    double r = 0.0;
    ASSERT_EQ(Ps("RESET;VOLT 7.5", 1), 0);
    EXPECT_NEAR(world().resolve(PS).mean(), 7.5, 1e-6);  // a low-impedance source into 10 Mohm
    ASSERT_EQ(Dm("MODE DCV;RANGE 10 DCV;SEND", &r, 1), 0) << current_error_text();
    EXPECT_NEAR(r, 7.5, 0.005);

    ASSERT_EQ(Ps("OUT OFF; VOLT 9", 1), 0);
    EXPECT_EQ(world().resolve(PS).mean(), 0.0);
    ASSERT_EQ(Dm("SEND", &r, 1), 0);
    EXPECT_NEAR(r, 0.0, 0.005);

    // A current into the meter's shunt.
    ASSERT_EQ(Ps("OUT ON; AMP 0.02", 1), 0);
    EXPECT_TRUE(reference(9).current());
    ASSERT_EQ(Dm("MODE DCA;RANGE 0.02 DCA;SEND", &r, 1), 0) << current_error_text();
    EXPECT_NEAR(r, 0.02, 1e-4);
    EXPECT_EQ(reference(9).refused(), 0);
}

}  // namespace
}  // namespace vrx::test
