// The maker's RS72 sine source: "FRE <Hz>", "AMP <Vpp>" (into 50 ohms),
// "OUT ON|OFF", "INIT" (10 MHz, 10 mVpp, output off), "SET?" ("FREQUENCY <f>;
// AMPLITUDE <a>; OUTPUT ON|OFF"), "EXTTB?" ("EXTTB INACTIVE", or "EXTTB
// ACTIVE" with its external time base); statements may be joined by ';'.
//
// It has no 488.2 status model: its serial-poll byte is 0 while all is
// well, 98 after a setting outside its range (0.1 Hz to 550 MHz, 4.5 mV to
// 5.5 Vpp; the setting is not made) and 99 after a command it does not
// know, both with RQS; the poll that reads the code clears it, as do INIT
// and a device clear.
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/sine_source.h"

namespace vrx::sim {

class Rs72 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_REFUSED = 98;
    static constexpr std::uint8_t STB_UNKNOWN = 99;

    struct Config {
        SineConfig sine;
        bool external_time_base = false;
    };
    // The RS72's options: those of a sine source, and ext_tb. 1, 0 or -1.
    static int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why);

    Rs72(World& world, const Config& config);

    const SineOutput& output() const { return out_; }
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
    void init();

    Config config_;
    SineOutput out_;
    std::uint8_t code_ = 0;
};

}  // namespace vrx::sim
