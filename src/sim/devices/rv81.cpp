/*
 * Parses one fixed-width setting per message into level_ and current_, then drives the terminal
 * from that pair. A refused message leaves both fields and the terminal as they were.
 */
#include "sim/devices/rv81.h"

#include <cctype>
#include <cmath>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double VOLTS_MAX = 100.0;
constexpr long MICROAMPS_MAX = 100000;

// The digits of a fixed-width field, all of them digits.
bool field(const std::string& text, std::size_t at, std::size_t width, long* out)
{
    // The exact length rules out both missing digits and trailing text.
    if (text.size() != at + width)
        return false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return parse_long(text.substr(at), 10, 0, 9999999, out);
}

}  // namespace

Rv81::Rv81(World& world, int unit, const std::string& terminal)
    : world_(world), terminal_(Terminal::of("Ps", unit, terminal))
{
    drive();
}

void Rv81::drive()
{
    world_.drive(terminal_, current_ ? Signal::current(level_) : Signal::dc(level_, SOURCE_OHMS));
}

void Rv81::on_message(const std::string& raw)
{
    const std::string m = upper_case(trim(raw));
    long digits = 0;
    if (m.size() >= 3 && m[0] == 'V' && m[1] >= '0' && m[1] <= '3' && (m[2] == '+' || m[2] == '-') &&
        field(m, 3, 7, &digits)) {
        // The range digit sets the weight of the last digit: "V3-0100000" is -100000 x 10^-3 =
        // -100 V, just allowed, while "V3+0100001" is 100.001 V and refused.
        const double volts = (m[2] == '-' ? -1.0 : 1.0) * static_cast<double>(digits) * std::pow(10.0, m[1] - '0' - 6);
        if (std::fabs(volts) <= VOLTS_MAX) {
            level_ = volts;
            current_ = false;
            drive();
            return;
        }
    } else if (m.size() >= 2 && m[0] == 'A' && (m[1] == '+' || m[1] == '-') && field(m, 2, 6, &digits) &&
               digits <= MICROAMPS_MAX) {
        level_ = (m[1] == '-' ? -1e-6 : 1e-6) * static_cast<double>(digits);
        current_ = true;
        drive();
        return;
    }
    // Volts above the limit also end here, because that branch returns only on success.
    ++refused_;
}

}  // namespace vrx::sim
