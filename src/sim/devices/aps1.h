// The Audio Precision System 1: a generator that drives output A or B (the
// world's terminals "Sg <unit> OUT_A" and "Sg <unit> OUT_B") and an analyzer
// that reads its input "Sg <unit> IN" (100 kohm): AC volts r.m.s., or the
// distortion in percent.
//
// It has the IEEE 488.2 status model ("*ESE", "*SRE", "*ESR?", "*OPC",
// "*CLS", "*RST"; ESB raises a service request when enabled) and keeps the
// text of its last error for "ERRMSG?" ("NO ERROR" when there is none; read
// once). Commands, any case, separated by ';': "FREQUENCY f" (10-204000 Hz),
// "AMPLITUDE v" (V r.m.s. open circuit, 0-26.66), "ZOUTGEN z" (its source
// resistance: 25, 50, 150 or 600 ohms), "WAVEFORM SINE|SMPTE:1|SMPTE:4|CCIF|BURST" (the test signals
// other than a sine are given by their first tone), "GENCONFIG
// BAL|UNBAL|CMR" and "GROUNDGEN ON|OFF" (kept), "OUTPUTGEN A|B|OFF",
// "FUNCTION VOLTS|THDPCT"; "RDYMEAS?" answers 1 once a reading has settled
// (0.3 s after the last setting), "MEASURE?" the reading as "+7.071068E-01".
// A value out of its range is an execution error, a command it does not
// know a command error (ESR bits 16 and 32), each with its message.
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/statements.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Aps1 final : public MessageDevice {
public:
    struct Config {
        int unit = 1;            // g_config unit of the Sg record(s)
        std::uint32_t seed = 1;
        bool never_ready = false;  // no reading ever settles
    };

    Aps1(World& world, const Config& config);

    void device_clear() override;

protected:
    void on_message(const std::string& message) override;

private:
    void run(const Statement& s);
    void error(std::uint8_t bit, const std::string& text);
    void changed();
    void drive() const;
    double reading();

    World& world_;
    Terminal out_a_, out_b_, in_;
    Noise noise_;
    bool never_ready_;

    double freq_ = 1000.0, ampl_ = 1.0, zout_ = 50.0;
    std::string waveform_ = "SINE";
    char output_ = 0;  // 'A', 'B' or 0 (off)
    bool balanced_ = true, grounded_ = false, thd_ = false;
    double settled_at_ = 0.0;
    double gain_error_ = 0.0;
    std::string last_error_;
};

}  // namespace vrx::sim
