// The RM72 multimeter: statements separated by ';', words in any case.
//   INIT                   power-on state: FUNC DCV, RANGE 0 (auto), MODE RUN, OPC OFF
//   FUNC DCV|ACV|OHMS|DCA|ACA
//   RANGE 0..6             0 autorange; full scale 0.2 V x 10^(n-1) (DCV 1000 V and
//                          ACV 500 V from range 5), 200 ohm x 10^(n-1), 0.2 mA x 10^(n-1)
//                          (2 A from range 5)
//   MODE RUN|TRIG          internal or external trigger (SEND takes one reading in both)
//   OPC ON|OFF             whether a finished reading is shown in the status byte
//   SEND                   takes a reading (READING_US later); queued as "+1.234560E+00"
//   func?  range?  SET?  DATA?
//                          "FUNC DCV", "RANGE 3", "FUNC DCV;RANGE 3;MODE RUN;OPC OFF",
//                          "DATA +1.234560E+00" (the last reading)
// Its status byte, with OPC ON, is 66 when a reading is ready and 102 when
// it was over range (beyond 120 % of the range, or of every range in
// autorange); 98 follows anything it refuses. Each is reported once, to the
// poll that reads it, with a service request until then.
//
// Its input is the terminal Dm <unit> IN; readings have 200000 counts of
// the range and an error of this unit's own (seed) inside the data sheet's.
// Knobs: internal_error (every poll reads 98), busy (a reading never ends),
// fail_reading (a reading ends in 98, the meter's internal error).
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/meter_input.h"

namespace vrx::sim {

class Rm72 final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_READING = 66;
    static constexpr std::uint8_t STB_OVER_RANGE = 102;
    static constexpr std::uint8_t STB_REFUSED = 98;
    static constexpr Micros READING_US = 200000;

    Rm72(World& world, int unit, std::uint32_t seed);

    bool internal_error = false;
    bool busy = false;
    bool fail_reading = false;

    MeterFunction function() const { return input_.function(); }
    int range() const { return range_; }
    bool opc() const { return opc_; }
    bool trigger_mode() const { return trig_; }
    double last_reading() const { return last_; }

    std::uint8_t serial_poll_byte() override;
    bool requests_service() const override;
    void device_clear() override;
    void advance(Micros now_us) override;

protected:
    void on_message(const std::string& message) override;

private:
    void run_statement(const std::string& statement);
    void power_on();
    void finish_reading();

    MeterInput input_;
    int range_ = 0;
    bool trig_ = false;
    bool opc_ = false;
    std::uint8_t code_ = 0;
    bool reading_ = false;  // a SEND is being measured
    Micros due_ = 0;
    double last_ = 0.0;
};

}  // namespace vrx::sim
