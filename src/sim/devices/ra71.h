// The RA71 programmable attenuator: "ATtenuation <ratio>" (the keyword in any
// case) sets one of its division ratios, 20000 down to 2; "INit" sets 20000,
// as at power-on. It is the two-port of the wiring that Atten <unit> sets:
// what reaches its output is its input divided by the ratio.
//
// It has no 488.2 status model. Its serial-poll byte is 0 while all is well;
// a ratio it does not have (0.0 among them) gives 98 and leaves the ratio as
// it was, a command it does not know gives 99 (both with RQS, so SRQ is
// asserted); the poll that reads the byte answers the request.
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Ra71 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_NO_SUCH_RATIO = 98;
    static constexpr std::uint8_t STB_UNKNOWN_COMMAND = 99;
    static constexpr double POWER_ON_RATIO = 20000.0;

    Ra71(World& world, int unit) : world_(world), unit_(unit) {}

    int unit() const { return unit_; }
    double ratio() const { return ratio_; }

    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override;
    void device_clear() override;
    // The ratio reaches the world at the first bus activity: the wiring is
    // read after the devices of a description.
    void advance(Micros now_us) override;
    Micros quiet_until() const override { return placed_ ? message_quiet_until() : 0; }

protected:
    void on_message(const std::string& message) override;

private:
    void set_ratio(double ratio);

    World& world_;
    int unit_;
    double ratio_ = POWER_ON_RATIO;
    bool placed_ = false;
    std::uint8_t code_ = 0;
};

}  // namespace vrx::sim
