// The HP ESG signal generator: SCPI over 488.2 (see scpi.h).
// ":OUTPut[:STATe] ON|OFF", "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]
// <v>[DBM|MV|UV|V]" (volts rms into 50 ohms; no unit is dBm),
// "[:SOURce]:FREQuency[:CW] <f>[HZ|KHZ|MHZ|GHZ]", each also as a query.
// 100 kHz to 4 GHz, -136 dBm to 1 V rms; *RST leaves 4 GHz, -135 dBm, the
// output off.
#pragma once

#include <string>

#include "sim/devices/scpi.h"
#include "sim/devices/sine_source.h"

namespace vrx::sim {

class HpEsg final : public ScpiDevice {
public:
    struct Config {
        SineConfig sine;
    };
    static int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
    {
        return apply_sine_option(c.sine, key, value, why);
    }

    HpEsg(World& world, const Config& config);

    const SineOutput& output() const { return out_; }

protected:
    bool on_unit(const ScpiUnit& unit) override;
    void reset() override;

private:
    SineOutput out_;
};

}  // namespace vrx::sim
