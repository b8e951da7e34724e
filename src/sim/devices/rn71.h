// The RN71 function generator: a sine, square or triangle wave on the
// world's terminal "<family> <unit> OUT" (family Fg, or Sg when the
// generator serves that family) through its 50 ohm source. "AMPL v" is the
// open-circuit peak-to-peak amplitude, "OFFS v" the open-circuit offset,
// "FREQ f", "SYM d" the square's duty in percent, "FUNC SINE|SQUARE|
// TRIANGLE", "COMP ON|OFF" inverts, "OUT ON|OFF". "MODE CONT" runs for ever;
// "MODE BURST" and "MODE TRIG" hold the offset until "MTRIG", which starts a
// burst of "NBUR n" periods (one with TRIG); "SLOPE POS|NEG" (of an external
// trigger) is kept. "INIT" restores the power-on settings, output off.
//
// A setting it cannot make (FREQ outside 2 mHz-20 MHz, AMPL outside 0-20 V,
// |OFFS| + AMPL / 2 above 10 V, SYM outside 10-90, NBUR outside 1-9999) is
// not made, and the status byte reads 98 until a serial poll reads it; a
// statement it does not know gives 99.
#pragma once

#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/statements.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Rn71 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_REFUSED = 98;
    static constexpr std::uint8_t STB_UNKNOWN = 99;

    struct Config {
        std::string family = "Fg";
        int unit = 1;
    };

    Rn71(World& world, const Config& config);

    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override;
    void device_clear() override;
    // Nothing here moves by itself: advance() is the message layer's.
    Micros quiet_until() const override { return message_quiet_until(); }

protected:
    void on_message(const std::string& message) override;

private:
    enum class Func { sine, square, triangle };
    enum class Run { cont, burst, trig };
    struct Settings {
        Func func = Func::sine;
        double freq = 1000.0;
        double ampl = 1.0;
        double offs = 0.0;
        double sym = 50.0;
        long nbur = 1;
        Run run = Run::cont;
        bool comp = false;
        bool out = false;
        bool slope_negative = false;
    };

    // 0 done, STB_REFUSED or STB_UNKNOWN.
    std::uint8_t apply(const Statement& s);
    void drive() const;

    World& world_;
    Terminal out_;
    Settings now_;
    bool triggered_ = false;
    double triggered_at_ = 0.0;
    std::uint8_t code_ = 0;
};

}  // namespace vrx::sim
