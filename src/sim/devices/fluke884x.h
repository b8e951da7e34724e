// The Fluke 8840A and 8842A multimeters: a message is a run of codes, blanks
// ignored, any case.
//   F1..F6      DCV, ACV, 2-wire ohms, 4-wire ohms, DCA, ACA
//   R0..R8      R0 autorange; volts R1 0.2 V .. R5 1000 V (ACV 700 V), ohms R1
//               200 ohm .. R6 20 Mohm, R8 20 mV / 20 ohm, amps R2 2 mA .. R5 2 A
//   S0..S2      reading rate; T0 internal trigger, T1..T3 external
//   ?           takes a reading now (also a bus trigger)
//   N<number>P1 the service-request mask; X0 clears the error status
//   G0          "<function><range><rate><trigger>", the range in use also in
//               autorange; G1 the mask; G8 the identification
//   *           power-on state: F1 R0 S0 T0, mask 0
// A function that lacks the present range goes to autorange. Readings:
// every READING_US with T0, one READING_US after each '?' or bus trigger.
// The latest reading is what the meter sends when addressed to talk, as
// "+1.23456E+00"; an overload (beyond 120 % of the range, or an open ohms
// input) reads "+9.99999E+9".
// Status byte: 16 a reading is ready, 32 an error (a code it did not take);
// each is reported once, to the poll that reads it, and asks for service
// while its bit is in the mask.
//
// Its input is the terminal Dm <unit> IN. Knobs: internal_error (bit 32 on
// every poll), busy (no reading ever ends), fail_reading (a reading ends in
// bit 32 instead of a value).
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/meter_input.h"

namespace vrx::sim {

class Fluke884x final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_READING = 16;
    static constexpr std::uint8_t STB_ERROR = 32;
    static constexpr Micros READING_US = 200000;

    Fluke884x(World& world, int unit, std::uint32_t seed, std::string model);

    bool internal_error = false;
    bool busy = false;
    bool fail_reading = false;

    MeterFunction function() const { return input_.function(); }
    int range() const { return range_; }  // 0 autorange
    int trigger_mode() const { return trigger_; }
    std::uint8_t mask() const { return mask_; }
    const std::string& model() const { return model_; }

    std::uint8_t serial_poll_byte() override;
    bool requests_service() const override;
    void trigger() override;
    void device_clear() override;
    void advance(Micros now_us) override;
    bool talk_byte(std::uint8_t* byte, bool* eoi) override;

protected:
    void on_message(const std::string& message) override;
    void reply_interrupted() override { partly_sent_ = false; }

private:
    void power_on();
    void start_reading();
    void finish_reading();
    int range_in_use() const;
    void answer(const std::string& text);

    MeterInput input_;
    std::string model_;
    int range_ = 0;
    int rate_ = 0;
    int trigger_ = 0;
    std::uint8_t mask_ = 0;
    std::uint8_t status_ = 0;
    long entered_ = 0;  // the number of the last N
    bool measuring_ = false;
    Micros due_ = 0;
    std::string latest_;
    bool partly_sent_ = false;
    bool answer_waiting_ = false;  // a G reply is queued, not yet read
};

}  // namespace vrx::sim
