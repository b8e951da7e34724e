// The RV81 DC voltage and current reference. It takes one setting a message
// and has no status and no output switch:
//   V<range><sign><7 digits>   volts: the digits x 10^(range - 6), range 0..3
//                              ("V1+0500000" is 5 V), at most 100 V
//   A<sign><6 digits>          microamperes, at most 100000 (0.1 A)
// It drives the terminal Ps <unit> <terminal> (OUT unless another is given):
// a voltage from a low impedance, or a current; 0 V at power-on. A message
// it cannot take changes nothing (it is counted, for tests).
#pragma once

#include <string>

#include "sim/bus/message_device.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Rv81 final : public MessageDevice {
public:
    static constexpr double SOURCE_OHMS = 0.01;

    Rv81(World& world, int unit, const std::string& terminal);

    const Terminal& terminal() const { return terminal_; }
    // What it drives now: volts, or amperes when current() is true.
    double level() const { return level_; }
    bool current() const { return current_; }
    int refused() const { return refused_; }

    std::uint8_t serial_poll_byte() override { return 0; }
    bool requests_service() const override { return false; }

protected:
    void on_message(const std::string& message) override;

private:
    void drive();

    World& world_;
    Terminal terminal_;
    double level_ = 0.0;
    bool current_ = false;
    int refused_ = 0;
};

}  // namespace vrx::sim
