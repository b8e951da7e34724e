/*
 * Splits messages into commands that switch relays held by the world; the object itself keeps only
 * its unit number and the pending error code. run_statement() first collects the relay list and
 * then switches, with each failure leaving a code for the serial-poll methods. Statements after a
 * failed one still run.
 */
#include "sim/devices/rx71.h"

#include <vector>

#include "platform/text.h"

namespace vrx::sim {

std::uint8_t Rx71::serial_poll_byte()
{
    return static_cast<std::uint8_t>(code_ | (knobs.spurious_srq ? STB_RQS : 0));
}

void Rx71::serial_polled()
{
    // The error is reported once, to the poll that reads it.
    code_ = 0;
    knobs.spurious_srq = false;
}

bool Rx71::requests_service() const
{
    return !knobs.no_srq && ((code_ & STB_RQS) != 0 || knobs.spurious_srq);
}

void Rx71::device_clear()
{
    MessageDevice::device_clear();
    code_ = 0;
}

void Rx71::set_error(std::uint8_t code) { code_ = code; }

void Rx71::on_message(const std::string& message)
{
    std::size_t start = 0;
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

void Rx71::run_statement(const std::string& statement)
{
    const std::size_t sp = statement.find_first_of(" \t");
    const std::string word = upper_case(statement.substr(0, sp));
    const std::string rest = sp == std::string::npos ? std::string() : statement.substr(sp + 1);
    if (word == "INIT") {
        if (!trim(rest).empty()) {
            set_error(STB_UNKNOWN_COMMAND);
            return;
        }
        world_.open_relays(unit_);
        // An INIT later in the same message therefore wipes the code an earlier statement left.
        code_ = 0;
        return;
    }
    if (word != "CL" && word != "OP") {
        set_error(STB_UNKNOWN_COMMAND);
        return;
    }
    // Relays separated by commas or blanks; every one must exist before any
    // is switched.
    std::vector<int> relays;
    std::string item;
    // Ends the current item. An empty one counts as success, so the comma and blank in "CL 101,
    // 102" do not make an error.
    auto take = [&]() {
        if (item.empty())
            return true;
        long v = 0;
        // The upper limit of 999999 keeps the cast to int exact.
        const bool ok = parse_long(item, 10, 0, 999999, &v) && world_.has_relay(unit_, static_cast<int>(v));
        item.clear();
        if (ok)
            relays.push_back(static_cast<int>(v));
        return ok;
    };
    for (char c : rest) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!take()) {
                set_error(STB_UNKNOWN_RELAY);
                return;
            }
        } else {
            item += c;
        }
    }
    // The loop takes an item only at a separator, so the last one is taken here.
    if (!take() || relays.empty()) {
        // A bare "CL" gives 99; "CL ," or an unknown last relay gives 98.
        set_error(relays.empty() && trim(rest).empty() ? STB_UNKNOWN_COMMAND : STB_UNKNOWN_RELAY);
        return;
    }
    for (int r : relays)
        world_.set_relay(unit_, r, word == "CL");
}

}  // namespace vrx::sim
