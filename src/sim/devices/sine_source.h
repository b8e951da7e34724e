// What a simulated sine generator puts on its terminal of the world: a sine
// of the set frequency and amplitude, the amplitude peak to peak into
// 50 ohms (the EMF is twice it, behind 50 ohms), nothing while the output
// is off. Like a real generator it is not quite flat: its amplitude departs
// from the setting by a smooth error over frequency, none up to 1 MHz and
// at most `flatness_db` from 100 MHz on, drawn from its seed, well inside
// the generators' rated flatness (0.5 dB and more).
#pragma once

#include <cstdint>
#include <string>

#include "sim/world/wiring.h"
#include "sim/world/world.h"

namespace vrx::sim {

struct SineConfig {
    Terminal terminal = Terminal::of("Sg", 1, "OUT");
    double flatness_db = 0.02;
    std::uint32_t seed = 1;
};

// The options every simulated sine generator takes: unit=N (its terminal is
// "Sg N OUT"), terminal="Family N NAME", flatness_db=D (0: flat), seed=N.
// 1 when the key is one of them, 0 when not, -1 with *why for a bad value.
int apply_sine_option(SineConfig& c, const std::string& key, const std::string& value, std::string* why);
// "Ps 1 SCOPE" as a terminal; false when it is not three such words.
bool parse_terminal(const std::string& text, Terminal* out);
// A generator's departure from flatness at a frequency, dB.
double flatness_error_db(const SineConfig& c, double hz);

class SineOutput {
public:
    static constexpr double SOURCE_OHMS = 50.0;

    SineOutput(World& world, const SineConfig& config);

    void set(double hz, double vpp);
    void set_on(bool on);
    double frequency() const { return hz_; }
    double vpp() const { return vpp_; }
    bool on() const { return on_; }
    double flatness_error_db(double hz) const { return sim::flatness_error_db(config_, hz); }
    const SineConfig& config() const { return config_; }

private:
    void drive();

    World& world_;
    SineConfig config_;
    double hz_ = 0.0, vpp_ = 0.0;
    bool on_ = false;
};

}  // namespace vrx::sim
