// The Fluke 6060 family of signal generators: a message is comma-separated
// fields of a two-letter code and a value, "AP<v>V" (V rms into 50 ohms),
// "AP<v>MV", "AP<v>DB" (dBm), "FR<v>MZ" (also KZ, HZ, GZ), "RO1"/"RO0" (the
// RF output), "AE0", "AI0", "FI0", "FE0" (modulation off; 1 on). A field it
// cannot take (an unknown code, a value outside the model's range) is not
// carried out and is counted; the generator has no status byte to tell.
// Models (model=): fl6060a 100 kHz-1.05 GHz, fl6060b and fl6061 100 kHz-
// 2.1 GHz (at most 1.58 V rms above 1.05 GHz), fl6062 10 kHz-1.05 GHz; all
// at most 2 V rms.
#pragma once

#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/sine_source.h"

namespace vrx::sim {

class Fluke6060 final : public MessageDevice {
public:
    struct Config {
        SineConfig sine;
        std::string model = "fl6060a";
    };
    static int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why);

    Fluke6060(World& world, const Config& config);

    const SineOutput& output() const { return out_; }
    int errors() const { return errors_; }
    const std::string& last_refused() const { return refused_; }

protected:
    void on_message(const std::string& message) override;

private:
    bool field(const std::string& f);

    Config config_;
    SineOutput out_;
    double high_hz_, low_hz_;
    bool upper_band_;
    int errors_ = 0;
    std::string refused_;
};

}  // namespace vrx::sim
