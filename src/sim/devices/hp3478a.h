// The HP 3478A multimeter: a message is a run of codes, blanks ignored, any case.
//   F1..F6      DCV, ACV, 2-wire ohms, 4-wire ohms, DCA, ACA
//   R-2..R7, RA range by the exponent of its full scale 3 x 10^n (DCV R-2..R2,
//               ACV R-1..R2, ohms R1..R7, amps R-1..R0), or autorange
//   T1..T5      internal, external, single, hold, fast trigger
//   Z0 Z1       autozero; N3..N5 digits; M<two octal digits> the service-request mask
//   H0..H7      home (F1, RA, T1, Z1, N5, M00), then function n; K clears the status
// Readings: every READING_US with T1 (and T5), one READING_US after each bus
// trigger with T2 or T3; each setting starts the next one afresh. The latest
// reading is what the meter sends when addressed to talk, as "+1.23456E+0";
// an overload (beyond 120 % of the range, or an open ohms input) reads
// "+9.99999E+9".
// Status byte: 1 a reading is ready, 4 a code it did not take, 8 its internal
// error; each is reported once, to the poll that reads it, and asks for
// service while its bit is in the mask.
//
// Its input is the terminal Dm <unit> IN. Knobs: internal_error (bit 8 on
// every poll), busy (no reading ever ends), fail_reading (a reading ends in
// bit 8 instead of a value).
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/meter_input.h"

namespace vrx::sim {

class Hp3478a final : public MessageDevice {
public:
    static constexpr std::uint8_t STB_DATA_READY = 0x01;
    static constexpr std::uint8_t STB_SYNTAX = 0x04;
    static constexpr std::uint8_t STB_INTERNAL = 0x08;
    static constexpr Micros READING_US = 300000;
    static constexpr int AUTORANGE = 10;

    Hp3478a(World& world, int unit, std::uint32_t seed);

    bool internal_error = false;
    bool busy = false;
    bool fail_reading = false;

    MeterFunction function() const { return input_.function(); }
    int range() const { return range_; }  // AUTORANGE, or -2..7
    int trigger_mode() const { return trigger_; }
    bool autozero() const { return autozero_; }
    std::uint8_t mask() const { return mask_; }
    int triggers() const { return triggers_; }

    std::uint8_t serial_poll_byte() override;
    bool requests_service() const override;
    void trigger() override;
    void device_clear() override;
    void advance(Micros now_us) override;
    Micros quiet_until() const override;
    bool talk_byte(std::uint8_t* byte, bool* eoi) override;

protected:
    void on_message(const std::string& message) override;
    void reply_interrupted() override { partly_sent_ = false; }

private:
    void home();
    void restart();
    void finish_reading();
    bool set_function(int n);
    bool set_range(int n);

    MeterInput input_;
    int range_ = AUTORANGE;
    int trigger_ = 1;
    bool autozero_ = true;
    int digits_ = 5;
    std::uint8_t mask_ = 0;
    std::uint8_t status_ = 0;
    bool measuring_ = false;
    Micros due_ = 0;
    std::string latest_;          // the latest reading's text, "" before one
    bool partly_sent_ = false;    // some of a reading went out, not its end
    int triggers_ = 0;
};

}  // namespace vrx::sim
