// The Wavetek 9100 multifunction calibrator: SCPI over 488.2 (see scpi.h),
// one instrument with two outputs that one output state serves. Selecting a
// function chooses the output and switches it off:
//   "SOURce:FUNCtion:SHAPe DC|SIN"        the front terminals (DC volts or
//                                          amperes; AC volts rms)
//   "SOURce:SCOPe:SHAPe DC|SIN|SQUare|EDGE|MARKer"   the scope head
// then "VOLTage <v>" (the DC level; for the scope's waveforms peak to peak,
// the sine and the edge into 50 ohms), "CURRent <a>" (front only),
// "FREQuency <f>", and "OUTPut:STATe 0|1". A value outside the function's
// range is an execution error (-222) and is not taken; current at the scope
// head is a settings conflict (-221). *RST takes reset_ms (500 ms): an *OPC
// after it completes when the reset has.
//
// Knobs: scope="Ps 1 SCOPE" and front="Ps 1 FRONT" (the terminals of its
// outputs), reset_ms=N, reset_never (an *OPC after *RST never completes),
// error_esr=N error_code=M (every setting raises those event bits with that
// error queued), flatness_db= and seed= (its sine's flatness).
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/scpi.h"
#include "sim/devices/sine_source.h"

namespace vrx::sim {

class Wt9100 final : public ScpiDevice {
public:
    enum class Output { front, scope };
    enum class Shape { dc, sine, square, edge, markers };

    struct Config {
        Terminal scope = Terminal::of("Ps", 1, "SCOPE");
        Terminal front = Terminal::of("Ps", 1, "FRONT");
        SineConfig sine;  // its flatness; the terminal is not used
        long reset_ms = 500;
        bool reset_never = false;
        std::uint8_t error_esr = 0;
        int error_code = 0;
    };
    static int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why);

    Wt9100(World& world, const Config& config);

    Output active() const { return active_; }
    Shape shape() const { return shape_; }
    bool output_on() const { return on_; }
    double volts() const { return volts_; }
    double frequency() const { return hz_; }
    int resets() const { return resets_; }
    // One setting after this raises `esr` with `code` queued (0: none).
    void fail_next_setting(std::uint8_t esr, int code);

    void advance(Micros now_us) override;
    Micros quiet_until() const override;

protected:
    bool on_unit(const ScpiUnit& unit) override;
    void reset() override;
    void operation_complete() override;

private:
    bool select(Output output, const std::string& shape);
    bool within(double volts, double hz) const;
    void drive();

    World& world_;
    Config config_;
    Output active_ = Output::front;
    Shape shape_ = Shape::dc;
    bool front_current_ = false;
    double volts_ = 0.0, amps_ = 0.0, hz_ = 1000.0;
    bool on_ = false;
    Micros busy_until_ = 0;
    bool opc_pending_ = false;
    int resets_ = 0;
    std::uint8_t next_esr_ = 0;
    int next_code_ = 0;
};

}  // namespace vrx::sim
