/*
 * Runs semicolon-separated commands against a sine source whose frequency, amplitude and on/off
 * state live in out_. Each statement acts at once or leaves an error code in code_; a failure does
 * not stop the statements after it, and a later failure overwrites the code. The serial-poll
 * methods report the code and then clear it.
 */
#include "sim/devices/rs72.h"

#include <cstdio>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double FREQUENCY_LOW = 0.1, FREQUENCY_HIGH = 5.5e8;
constexpr double VPP_LOW = 0.0045, VPP_HIGH = 5.5;
constexpr double INIT_HZ = 10e6, INIT_VPP = 0.01;

}  // namespace

int Rs72::apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
{
    // A bare ext_tb turns the option on; a value other than 1, yes or on turns it off.
    if (key == "ext_tb") {
        c.external_time_base = value.empty() || value == "1" || value == "yes" || value == "on";
        return 1;
    }
    return apply_sine_option(c.sine, key, value, why);
}

Rs72::Rs72(World& world, const Config& config) : config_(config), out_(world, config.sine) { init(); }

void Rs72::init()
{
    out_.set(INIT_HZ, INIT_VPP);
    out_.set_on(false);
    code_ = 0;
}

std::uint8_t Rs72::serial_poll_byte()
{
    return static_cast<std::uint8_t>(code_ | (knobs.spurious_srq ? STB_RQS : 0));
}

void Rs72::serial_polled()
{
    code_ = 0;
    knobs.spurious_srq = false;
}

bool Rs72::requests_service() const { return !knobs.no_srq && ((code_ & STB_RQS) != 0 || knobs.spurious_srq); }

void Rs72::device_clear()
{
    MessageDevice::device_clear();
    code_ = 0;
}

void Rs72::on_message(const std::string& message)
{
    std::size_t start = 0;
    // The bound includes size() itself: for "OUT ON;" the second pass starts at 7, finds empty
    // text and skips it, then start becomes 8 and the loop ends.
    while (start <= message.size()) {
        std::size_t semi = message.find(';', start);
        if (semi == std::string::npos)
            semi = message.size();
        const std::string statement = trim(message.substr(start, semi - start));
        if (!statement.empty())
            run_statement(statement);
        start = semi + 1;
    }
}

void Rs72::run_statement(const std::string& statement)
{
    const std::size_t sp = statement.find_first_of(" \t");
    const std::string word = upper_case(statement.substr(0, sp));
    const std::string arg = sp == std::string::npos ? std::string() : upper_case(trim(statement.substr(sp + 1)));
    double v = 0.0;
    if (word == "INIT" && arg.empty()) {
        init();
    } else if (word == "OUT" && (arg == "ON" || arg == "OFF")) {
        out_.set_on(arg == "ON");
    } else if (word == "FRE" && parse_double(arg, &v)) {
        // set() takes both values, so the amplitude in force is passed back with the new
        // frequency.
        if (v >= FREQUENCY_LOW && v <= FREQUENCY_HIGH)
            out_.set(v, out_.vpp());
        else
            code_ = STB_REFUSED;
    } else if (word == "AMP" && parse_double(arg, &v)) {
        if (v >= VPP_LOW && v <= VPP_HIGH)
            out_.set(out_.frequency(), v);
        else
            code_ = STB_REFUSED;
    } else if (word == "SET?" && arg.empty()) {
        char text[128];
        std::snprintf(text, sizeof text, "FREQUENCY %.1f; AMPLITUDE %.4f; OUTPUT %s", out_.frequency(), out_.vpp(),
                      out_.on() ? "ON" : "OFF");
        reply(text);
    } else if (word == "EXTTB?" && arg.empty()) {
        reply(config_.external_time_base ? "EXTTB ACTIVE" : "EXTTB INACTIVE");
    } else {
        // A known word with an unusable argument lands here too: "OUT MAYBE" gives 99, not 98.
        code_ = STB_UNKNOWN;
    }
}

}  // namespace vrx::sim
