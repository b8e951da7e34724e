/*
 * Sets a divider in the world from text commands and reports failures through its serial-poll byte
 * alone. on_message() leaves an error in code_, which a poll, a device clear or INIT resets; a
 * good ratio sent afterwards does not.
 */
#include "sim/devices/ra71.h"

#include <cmath>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double RATIOS[] = {20000, 10000, 8000, 5000, 4000, 2500, 2000, 1000, 800, 500, 400, 250, 200,
                             100,   80,    50,   40,   25,   20,   10,   8,    5,    4,   2.5,  2};

}  // namespace

std::uint8_t Ra71::serial_poll_byte() { return static_cast<std::uint8_t>(code_ | (knobs.spurious_srq ? STB_RQS : 0)); }

// Kept apart from serial_poll_byte(), so that working out the byte does not itself answer the
// request.
void Ra71::serial_polled()
{
    code_ = 0;
    knobs.spurious_srq = false;
}

bool Ra71::requests_service() const { return !knobs.no_srq && ((code_ & STB_RQS) != 0 || knobs.spurious_srq); }

void Ra71::device_clear()
{
    MessageDevice::device_clear();
    code_ = 0;
}

void Ra71::advance(Micros now_us)
{
    MessageDevice::advance(now_us);
    // Runs once at most, as set_ratio() sets placed_.
    if (!placed_)
        set_ratio(ratio_);
}

void Ra71::set_ratio(double ratio)
{
    ratio_ = ratio;
    placed_ = true;
    world_.set_ratio("Atten", unit_, ratio);
}

void Ra71::on_message(const std::string& message)
{
    const std::string m = trim(message);
    const std::size_t sp = m.find_first_of(" \t");
    const std::string word = upper_case(m.substr(0, sp));
    const std::string arg = sp == std::string::npos ? std::string() : trim(m.substr(sp + 1));
    if (word == "INIT" && arg.empty()) {
        set_ratio(POWER_ON_RATIO);
        code_ = 0;
        return;
    }
    if (word != "ATTENUATION") {
        code_ = STB_UNKNOWN_COMMAND;
        return;
    }
    double x = 0.0;
    if (parse_double(arg, &x)) {
        for (const double r : RATIOS) {
            // The tolerance is relative, and the table's own value is what gets set: 19999.99 is
            // within 0.02 of 20000 and gives exactly 20000.
            if (std::fabs(x - r) <= 1e-6 * r) {
                set_ratio(r);
                return;
            }
        }
    }
    code_ = STB_NO_SUCH_RATIO;
}

}  // namespace vrx::sim
