// The RX71 relay scanner: "CL r" closes relay r, "OP r" opens it (a list
// "CL 101,102" is taken too), "INIT" opens every relay. The relays are the
// world's: closing one really joins the two ports the wiring gives it.
//
// It has no 488.2 status model. Its serial-poll byte is 0 while all is well;
// a relay it does not have gives 98 and a command it does not know 99 (both
// with RQS, so SRQ is asserted); the driver reads that byte before its next
// command, and the poll answers the request: the byte is 0 again. INIT and a
// device clear also clear it. Nothing of a command that names an unknown
// relay is carried out.
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Rx71 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_UNKNOWN_RELAY = 98;
    static constexpr std::uint8_t STB_UNKNOWN_COMMAND = 99;

    Rx71(World& world, int unit) : world_(world), unit_(unit) {}

    int unit() const { return unit_; }
    std::uint8_t error_code() const { return code_; }

    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override;
    void device_clear() override;
    // Nothing here moves by itself: advance() is the message layer's.
    Micros quiet_until() const override { return message_quiet_until(); }

protected:
    void on_message(const std::string& message) override;

private:
    void run_statement(const std::string& statement);
    void set_error(std::uint8_t code);

    World& world_;
    int unit_;
    std::uint8_t code_ = 0;
};

}  // namespace vrx::sim
