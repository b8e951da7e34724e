/*
 * Answers IEEE 488.2 common commands and a few of its own, and takes or returns blocks of data.
 * on_message() keeps the whole message, handles a DATA message apart and splits others at
 * semicolons, so that run_unit() sees one command with its argument at a time. An unknown command
 * sets the command error bit and a bad argument the execution error bit; the units after it still
 * run.
 */
#include "platform/text.h"
#include "sim/devices/generic488.h"

#include <cctype>
#include <cstdlib>

namespace vrx::sim {
namespace {

// A number argument, or -1 when there is none or it is not a number.
long argument(const std::string& rest, long high)
{
    const std::string t = trim(rest);
    if (t.empty())
        return -1;
    long v = 0;
    // The lowest accepted number is 0, so -1 cannot be mistaken for an argument.
    return parse_long(t, 10, 0, high, &v) ? v : -1;
}

}  // namespace

Generic488::Generic488(std::string idn) : idn_(std::move(idn)) {}

void Generic488::device_clear()
{
    ++clears_;
    MessageDevice::device_clear();
}

void Generic488::on_message(const std::string& message)
{
    last_ = message;
    // The payload of "DATA" may hold anything, semicolons included.
    const std::string head = upper_case(message.substr(0, 5));
    // "DATA?" also has five characters but matches neither form, so the query goes on to
    // run_unit().
    if (head == "DATA " || head == "DATA") {
        // The word and its blank do not count: "DATA abc" has 8 characters and a size of 3.
        data_size_ = message.size() > 5 ? message.size() - 5 : 0;
        return;
    }
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t semi = message.find(';', start);
        if (semi == std::string::npos)
            semi = message.size();
        const std::string unit = trim(message.substr(start, semi - start));
        if (!unit.empty())
            run_unit(unit);
        start = semi + 1;
    }
}

void Generic488::run_unit(const std::string& unit)
{
    // With no blank, sp is npos: the word is then the whole unit, and the argument is empty.
    const std::size_t sp = unit.find_first_of(" \t");
    const std::string word = upper_case(unit.substr(0, sp));
    const std::string rest = sp == std::string::npos ? std::string() : unit.substr(sp + 1);
    if (word == "*IDN?") {
        reply(idn_);
    } else if (word == "*RST") {
        clear_io();
    } else if (word == "*CLS") {
        (void)take_esr();
    } else if (word == "*OPC") {
        set_esr_bits(ESR_OPC);
    } else if (word == "*OPC?") {
        reply("1");
    } else if (word == "*WAI") {
        // Nothing overlapped: every command is complete when it is parsed.
    } else if (word == "*STB?") {
        reply(std::to_string(serial_poll_byte()));
    } else if (word == "*ESR?") {
        reply(std::to_string(take_esr()));
    } else if (word == "*ESE?") {
        reply(std::to_string(ese));
    } else if (word == "*SRE?") {
        reply(std::to_string(sre));
    } else if (word == "*ESE" || word == "*SRE") {
        const long v = argument(rest, 255);
        if (v < 0) {
            set_esr_bits(ESR_EXE);
            return;
        }
        (word == "*ESE" ? ese : sre) = static_cast<std::uint8_t>(v);
        // A new mask can change whether service is due, so this is worked out again at once.
        update_service_request();
    } else if (word == "*TST?") {
        reply("0");
    } else if (word == "*TRG") {
        ++triggers_;
    } else if (word == "RQS") {
        set_esr_bits(ESR_URQ);
    } else if (word == "DATA?") {
        // At most 1048576 bytes; a missing, negative or larger count is an execution error.
        const long n = argument(rest, 1 << 20);
        if (n < 0) {
            set_esr_bits(ESR_EXE);
            return;
        }
        std::string data(static_cast<std::size_t>(n), '\0');
        // The alphabet repeats, so the content can be checked by position: 28 bytes end in "ZAB".
        for (long i = 0; i < n; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
        reply(data);
    } else {
        set_esr_bits(ESR_CME);
    }
}

}  // namespace vrx::sim
