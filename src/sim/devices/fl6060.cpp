/*
 * Parses comma-separated fields into the frequency, level and on/off state of a sine output,
 * within limits copied from a model table at construction. on_message() hands each non-empty field
 * to field(), which carries it out or returns false; a refused one is counted and remembered, and
 * those after it are still tried. Frequency and level are kept in the output object, so setting
 * one reads the other back.
 */
#include "sim/devices/fl6060.h"

#include <cmath>
#include <cstdlib>

#include "platform/text.h"

namespace vrx::sim {
namespace {

struct Model {
    const char* id;
    double low, high;
    bool upper_band;
};
constexpr Model MODELS[] = {
    {"fl6060a", 1e5, 1.05e9, false},
    {"fl6060b", 1e5, 2.1e9, true},
    {"fl6061", 1e5, 2.1e9, true},
    {"fl6062", 1e4, 1.05e9, false},
};
constexpr double VRMS_HIGH = 2.0, UPPER_BAND_HZ = 1.05e9, UPPER_BAND_VRMS = 1.58;
constexpr double VPP_PER_VRMS = 2.8284271;
// 0 dBm into 50 ohms is 0.2236 V rms, which is 0.6325 V peak to peak.
constexpr double DBM_VPP = 0.632455532;

const Model* model_named(const std::string& id)
{
    for (const Model& m : MODELS) {
        if (id == m.id)
            return &m;
    }
    return nullptr;
}

// The number and unit of a field's value ("-120DB", "1.000000MZ").
bool value_of(const std::string& text, double* v, std::string* unit)
{
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    // strtod() also accepts "INF" and "NAN" and returns infinity on overflow, so the result must
    // be checked as well as the end pointer.
    if (end == text.c_str() || !std::isfinite(*v))
        return false;
    *unit = end;
    return true;
}

}  // namespace

int Fluke6060::apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
{
    if (key == "model") {
        // Refused here, where there is still a way to tell the reason; the constructor falls back
        // to the first model for a name it does not find.
        if (!model_named(value)) {
            *why = "BAD model " + value;
            return -1;
        }
        c.model = value;
        return 1;
    }
    return apply_sine_option(c.sine, key, value, why);
}

Fluke6060::Fluke6060(World& world, const Config& config) : config_(config), out_(world, config.sine)
{
    const Model* m = model_named(config.model);
    if (!m)
        m = &MODELS[0];
    low_hz_ = m->low;
    high_hz_ = m->high;
    upper_band_ = m->upper_band;
    // 1 MHz lies inside the range of every model in the table.
    out_.set(1e6, 0.0);
}

void Fluke6060::on_message(const std::string& message)
{
    std::size_t start = 0;
    // With <=, start may equal the size after a trailing comma; that gives one empty field, which
    // is skipped, and then the loop ends.
    while (start <= message.size()) {
        std::size_t comma = message.find(',', start);
        if (comma == std::string::npos)
            comma = message.size();
        const std::string f = upper_case(trim(message.substr(start, comma - start)));
        start = comma + 1;
        if (f.empty())
            continue;
        if (!field(f)) {
            ++errors_;
            refused_ = f;
        }
    }
}

bool Fluke6060::field(const std::string& f)
{
    if (f.size() < 3)
        return false;
    const std::string code = f.substr(0, 2), rest = f.substr(2);
    // Checked for form and accepted, with no effect on the output.
    if (code == "AE" || code == "AI" || code == "FI" || code == "FE")
        return rest == "0" || rest == "1";
    if (code == "RO") {
        if (rest != "0" && rest != "1")
            return false;
        out_.set_on(rest == "1");
        return true;
    }
    double v = 0.0;
    std::string unit;
    if (!value_of(rest, &v, &unit))
        return false;
    if (code == "FR") {
        // A scale of 0 marks an unknown unit. "FR250MZ" gives 250 * 1e6 = 2.5e8 Hz.
        const double scale = unit == "MZ" ? 1e6 : unit == "KZ" ? 1e3 : unit == "GZ" ? 1e9 : unit == "HZ" ? 1.0 : 0.0;
        const double hz = v * scale;
        if (scale == 0.0 || hz < low_hz_ || hz > high_hz_)
            return false;
        out_.set(hz, out_.vpp());
        return true;
    }
    if (code == "AP") {
        double vrms = 0.0;
        if (unit == "V")
            vrms = v;
        else if (unit == "MV")
            vrms = v / 1000.0;
        else if (unit == "DB")
            vrms = std::pow(10.0, v / 20.0) * DBM_VPP / VPP_PER_VRMS;
        else
            return false;
        // The limit follows the frequency in force when the field is reached, so the order counts:
        // after "FR1500MZ" on an fl6060b, "AP1.9V" is refused.
        const double high = upper_band_ && out_.frequency() > UPPER_BAND_HZ ? UPPER_BAND_VRMS : VRMS_HIGH;
        if (!(vrms >= 0.0 && vrms <= high))
            return false;
        out_.set(out_.frequency(), vrms * VPP_PER_VRMS);
        return true;
    }
    return false;
}

}  // namespace vrx::sim
