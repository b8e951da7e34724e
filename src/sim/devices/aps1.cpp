/*
 * Turns text commands into signals driven on the world's terminals and into readings resolved from
 * them. A message is split into statements, and run() takes them one by one, storing a setting,
 * queueing a reply or recording an error. An accepted generator or analyzer setting goes through
 * changed(), which restarts the settling time and drives both outputs again from the stored
 * fields. A measurement resolves the input when it is asked for, so it follows the outputs as last
 * driven.
 */
#include "sim/devices/aps1.h"

#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace vrx::sim {
namespace {

// Twice the square root of two: a sine of 1 V r.m.s. spans about 2.83 V peak to peak.
constexpr double VPP_PER_VRMS = 2.8284271247461903;
constexpr double FREQ_LOW = 10.0, FREQ_HIGH = 204000.0;
constexpr double AMPL_HIGH = 26.66;
constexpr double ZOUT_CHOICES[] = {25.0, 50.0, 150.0, 600.0};  // the generator's output resistors
constexpr double INPUT_OHMS = 100e3;
constexpr double SETTLE_S = 0.3;
constexpr double NOISE_FLOOR_V = 2e-6;
constexpr double GAIN_ERROR = 0.001;  // the analyzer's own, seeded within this

// The distortion of each shape in percent: a sine's is the analyzer's own.
double thd_percent(const Signal& s)
{
    // off and dc leave the switch and get the 100 % below it.
    switch (s.shape) {
    case Shape::sine: return 0.0012;
    case Shape::triangle: return 12.1;
    case Shape::square:
    case Shape::edge:
    case Shape::markers: return 48.3;
    case Shape::off:
    case Shape::dc: break;
    }
    return 100.0;
}

}  // namespace

Aps1::Aps1(World& world, const Config& config)
    : world_(world),
      out_a_(Terminal::of("Sg", config.unit, "OUT_A")),
      out_b_(Terminal::of("Sg", config.unit, "OUT_B")),
      in_(Terminal::of("Sg", config.unit, "IN")),
      noise_(config.seed),
      never_ready_(config.never_ready)
{
    // Drawn once, so one instance has the same gain error in every volts reading.
    gain_error_ = noise_.uniform() * GAIN_ERROR;
    world_.set_load(in_, {INPUT_OHMS});
    // drive() and not changed(): settled_at_ stays 0, so a new instance has no settling time to
    // wait out.
    drive();
}

void Aps1::device_clear()
{
    MessageDevice::device_clear();
    last_error_.clear();
}

void Aps1::error(std::uint8_t bit, const std::string& text)
{
    last_error_ = text;
    set_esr_bits(bit);
}

void Aps1::changed()
{
    // now() counts microseconds and settled_at_ seconds: a setting made at 2000000 gives 2.3.
    settled_at_ = static_cast<double>(now()) * 1e-6 + SETTLE_S;
    drive();
}

void Aps1::drive() const
{
    // Both terminals are driven each time, so a change from A to B also takes the sine off A. The
    // waveform, balance and ground settings do not enter here.
    Signal s = Signal::sine(ampl_ * VPP_PER_VRMS, freq_, 0.0, zout_);
    world_.drive(out_a_, output_ == 'A' ? s : Signal{});
    world_.drive(out_b_, output_ == 'B' ? s : Signal{});
}

double Aps1::reading()
{
    const Signal in = world_.resolve(in_);
    // Drawn before the branch, so a reading uses up one number whichever function is set.
    const double u = noise_.uniform();
    if (thd_)
        return thd_percent(in) * (1.0 + 0.05 * u);
    // The noise adds as a root of squares: with no input the result stays near 2 uV, and at 1 V it
    // vanishes beside the signal.
    return std::hypot(in.ac_rms() * (1.0 + gain_error_), NOISE_FLOOR_V * (1.0 + 0.1 * u));
}

void Aps1::run(const Statement& s)
{
    const std::string v = upper_case(s.rest);
    const std::optional<double> x = number_of(v);
    // Stores a number only when it is in range. A refused one leaves the old setting and the
    // running settling time alone.
    auto value = [&](const char* what, double low, double high, double* into) {
        if (!x) {
            error(ESR_EXE, std::string(what) + " NEEDS A NUMBER");
        } else if (!(*x >= low && *x <= high)) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %g OUT OF RANGE", what, *x);
            error(ESR_EXE, text);
        } else {
            *into = *x;
            changed();
        }
    };
    // Returns the matching literal from the list, or null once the error has been recorded, so
    // callers only have to skip their change.
    auto choice = [&](const char* what, std::initializer_list<const char*> words) -> const char* {
        for (const char* w : words) {
            if (v == w)
                return w;
        }
        error(ESR_EXE, std::string(what) + " " + v.substr(0, 20) + " NOT KNOWN");
        return nullptr;
    };
    if (s.word == "*ESE" || s.word == "*SRE") {
        long n = 0;
        if (!parse_long(v, 10, 0, 255, &n)) {
            error(ESR_EXE, s.word + " NEEDS 0-255");
            return;
        }
        (s.word == "*ESE" ? ese : sre) = static_cast<std::uint8_t>(n);
        update_service_request();
    } else if (s.word == "*ESR?") {
        reply(std::to_string(take_esr()));
    } else if (s.word == "*OPC") {
        set_esr_bits(ESR_OPC);
    } else if (s.word == "*CLS") {
        (void)take_esr();
        last_error_.clear();
    } else if (s.word == "*RST") {
        freq_ = 1000.0;
        ampl_ = 1.0;
        zout_ = 50.0;
        waveform_ = "SINE";
        output_ = 0;
        balanced_ = true;
        grounded_ = thd_ = false;
        changed();
    } else if (s.word == "ERRMSG?") {
        reply(last_error_.empty() ? "NO ERROR" : last_error_);
        last_error_.clear();
    } else if (s.word == "FREQUENCY") {
        value("FREQUENCY", FREQ_LOW, FREQ_HIGH, &freq_);
    } else if (s.word == "AMPLITUDE") {
        value("AMPLITUDE", 0.0, AMPL_HIGH, &ampl_);
    } else if (s.word == "ZOUTGEN") {
        bool fitted = false;
        // x is tested before it is read, because the argument may not be a number; the tolerance
        // lets "50" and "50.0" both match.
        for (double z : ZOUT_CHOICES)
            fitted = fitted || (x && std::fabs(*x - z) < 1e-6);
        if (!fitted) {
            error(ESR_EXE, "ZOUTGEN " + v.substr(0, 20) + " NOT AVAILABLE (25, 50, 150, 600)");
            return;
        }
        zout_ = *x;
        changed();
    } else if (s.word == "WAVEFORM") {
        if (const char* w = choice("WAVEFORM", {"SINE", "SMPTE:1", "SMPTE:4", "CCIF", "BURST"})) {
            waveform_ = w;
            changed();
        }
    } else if (s.word == "GENCONFIG") {
        if (const char* w = choice("GENCONFIG", {"BAL", "UNBAL", "CMR"})) {
            // CMR counts as balanced too.
            balanced_ = std::string(w) != "UNBAL";
            changed();
        }
    } else if (s.word == "OUTPUTGEN") {
        if (const char* w = choice("OUTPUTGEN", {"A", "B", "OFF"})) {
            // Stores the letter that drive() compares with, and 0 for OFF.
            output_ = w[0] == 'O' ? 0 : w[0];
            changed();
        }
    } else if (s.word == "GROUNDGEN") {
        if (const char* w = choice("GROUNDGEN", {"ON", "OFF"})) {
            // ON and OFF share their first letter, so the second one decides.
            grounded_ = w[1] == 'N';
            changed();
        }
    } else if (s.word == "FUNCTION") {
        if (const char* w = choice("FUNCTION", {"VOLTS", "THDPCT"})) {
            thd_ = w[0] == 'T';
            changed();
        }
    } else if (s.word == "RDYMEAS?") {
        reply(!never_ready_ && static_cast<double>(now()) * 1e-6 >= settled_at_ ? "1" : "0");
    } else if (s.word == "MEASURE?") {
        // The reading is taken at once; only RDYMEAS? looks at the settling time.
        char text[48];
        std::snprintf(text, sizeof text, "%+.6E", reading());
        reply(text);
    } else {
        error(ESR_CME, "UNKNOWN COMMAND " + s.word.substr(0, 20));
    }
}

void Aps1::on_message(const std::string& message)
{
    for (const Statement& s : split_statements(message))
        run(s);
}

}  // namespace vrx::sim
