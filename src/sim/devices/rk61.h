// The RK61 / RK63 oscilloscope calibration generator. Its output drives the
// world's terminal "Cg <unit> OUT" through 50 ohms, calibrated for the load
// LDZ names (into a load of that kind the amplitude is as set); its trigger
// output "Cg <unit> TRIG" gives a 1 V square at the output's rate, or a
// tenth or hundredth of it.
//
// Modes: "MODE V" a standard amplitude |U/D x MULT| volts, from ground to
// that level (CHOP ON: about ground) at FREQ, or a DC level with "FREQ DC";
// "MODE CUR" the same in amperes from a current source; "MODE EDGE" edges
// of that amplitude at FREQ (1 ns into 50 ohms, 50 ns into a high
// impedance); "MODE FE" a fast edge (150 ps); "MODE MKRS" 1 V time markers
// every U/D seconds (a tenth of it with "MAG X10"); "MODE SLWD" a 1 V edge
// whose 10-90 % time is U/D (a tenth with X10). "POS"/"NEG" the polarity,
// "PCT x" the variable error in percent (of the amplitude, or of the time in
// the time modes), "EDGE n" (1-15) and "VAR" are kept, "TRIG
// ON|OFF|NORM|X.1|X.01", "OUT ON|OFF", "INIT" the power-on settings with the
// output off. "SET?" answers "MODE V;U/D 0.00100000000;MULT 1;MAG X1;LDZ
// HI;POS;FREQ 1000.000000;CHOP OFF;TRIG OFF;EDGE 1;PCT +0.0;OUT OFF".
//
// A message is one setting: its statements are taken together and the
// result checked against the mode's U/D range (time markers 1e-8-5 s, or
// 1e-7-5 s at X10; slewed edge 4e-10 s (RK63 5e-10 s)-1e-7 s, or 5e-9-1e-7 s
// at X10) and the output's limits (100 V, 0.1 A, 10 V edges, 2 V fast
// edges, FREQ 10 Hz-10 MHz). A message that sets U/D, MULT or FREQ beyond
// them is refused whole: nothing of it is done and the status byte reads 97
// until a serial poll reads it. A change of mode or magnification alone
// brings the U/D into the new range instead. A statement it does not know
// gives 99 and nothing of the message is done.
#pragma once

#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/statements.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Rk61 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_REFUSED = 97;
    static constexpr std::uint8_t STB_UNKNOWN = 99;

    struct Config {
        int unit = 1;        // g_config unit of the Cg record
        bool rk63 = false;   // the RK63's lowest slewed-edge U/D
    };

    Rk61(World& world, const Config& config);

    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override;
    void device_clear() override;

    // The present settings, as "SET?" gives them.
    std::string settings_text() const;
    // Nothing here moves by itself: advance() is the message layer's.
    Micros quiet_until() const override { return message_quiet_until(); }

protected:
    void on_message(const std::string& message) override;

private:
    enum class Mode { volts, current, edge, fast_edge, markers, slewed };
    enum class Trig { off, on, norm, tenth, hundredth };
    struct Settings {
        Mode mode = Mode::volts;
        double ud = 1e-3;
        int mult = 1;
        bool mag10 = false;
        bool ldz50 = false;
        bool negative = false;
        double freq = 1000.0;  // 0: DC
        bool chop = false;
        Trig trig = Trig::off;
        int edge = 1;
        double pct = 0.0;
        bool out = false;
    };
    struct Explicit {
        bool ud = false, mult = false, freq = false;
    };

    bool apply(const Statement& s, Settings* next, Explicit* set) const;
    bool within_limits(const Settings& s, bool fix_ud, Settings* fixed) const;
    void drive() const;

    World& world_;
    Terminal out_, trig_;
    bool rk63_;
    Settings now_;
    std::uint8_t code_ = 0;
};

}  // namespace vrx::sim
