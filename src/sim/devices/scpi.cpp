/*
 * Splits SCPI messages into units with full headers, matches headers against patterns, reads
 * numbers and booleans, and runs the command loop of an instrument. Units run in message order:
 * common commands and the error-queue query are handled here, and the rest go to the model's
 * on_unit(). Failures are queued as text and also set a bit in the event status register.
 */
#include "sim/devices/scpi.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/text.h"

namespace vrx::sim {
namespace {

// One part of a pattern between colons: "[SOURce]" gives SOURCE and SOUR, and is optional.
struct Node {
    std::string long_form;   // upper case
    std::string short_form;  // upper case: the pattern's capitals
    bool optional = false;
};

std::vector<Node> nodes_of(std::string_view pattern)
{
    std::vector<Node> out;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t colon = pattern.find(':', start);
        if (colon == std::string_view::npos)
            colon = pattern.size();
        std::string_view n = pattern.substr(start, colon - start);
        Node node;
        if (n.size() >= 2 && n.front() == '[' && n.back() == ']') {
            node.optional = true;
            n = n.substr(1, n.size() - 2);
        }
        for (char c : n) {
            // Digits belong to both forms, so a node "OUTPut2" is matched by OUTP2 and OUTPUT2 but
            // not by OUTP.
            if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                node.short_form += c;
            node.long_form += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!node.long_form.empty())
            out.push_back(std::move(node));
        start = colon + 1;
    }
    return out;
}

std::vector<std::string> header_nodes(std::string_view header)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t colon = header.find(':', start);
        if (colon == std::string_view::npos)
            colon = header.size();
        // Empty parts are dropped, so a leading or doubled colon does not affect the match.
        if (colon > start)
            out.emplace_back(header.substr(start, colon - start));
        start = colon + 1;
    }
    return out;
}

// Matches the rest of the header, from hi, against the rest of the pattern, from pi. For POW
// against "[SOURce]:POWer:[LEVel]", SOURce is skipped, POWer matches and LEVel is skipped, which
// uses up both lists. The header must already be upper case, as scpi_units() leaves it.
bool match_from(const std::vector<std::string>& h, std::size_t hi, const std::vector<Node>& p, std::size_t pi)
{
    if (pi == p.size())
        return hi == h.size();
    const bool here = hi < h.size() && (h[hi] == p[pi].short_form || h[hi] == p[pi].long_form);
    if (here && match_from(h, hi + 1, p, pi + 1))
        return true;
    // Also tried when the node matched but the rest did not, so an optional node never forces a
    // wrong reading.
    return p[pi].optional && match_from(h, hi, p, pi + 1);
}

}  // namespace

std::vector<ScpiUnit> scpi_units(std::string_view message)
{
    std::vector<ScpiUnit> out;
    std::string path;  // the header path a relative unit continues under
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t semi = message.find(';', start);
        if (semi == std::string_view::npos)
            semi = message.size();
        const std::string text = trim(message.substr(start, semi - start));
        // Moved on before the empty-text check, or its continue would repeat the same unit for
        // ever.
        start = semi + 1;
        if (text.empty())
            continue;
        ScpiUnit u;
        const std::size_t sp = text.find_first_of(" \t");
        std::string header = upper_case(text.substr(0, sp));
        u.args = sp == std::string::npos ? std::string() : trim(text.substr(sp + 1));
        // The mark goes into the query flag, so one pattern serves both the setting and its query.
        if (!header.empty() && header.back() == '?') {
            u.query = true;
            header.pop_back();
        }
        // A common command leaves path alone: in ":SOUR:FREQ 1;*WAI;POW 2" the last unit is still
        // SOUR:POW.
        if (header.starts_with("*")) {
            u.common = true;
            u.header = header;
            out.push_back(std::move(u));
            continue;
        }
        if (header.starts_with(":"))
            header.erase(0, 1);
        else if (!path.empty())
            header = path + ":" + header;
        const std::size_t last = header.rfind(':');
        // The path is the full header less its last node: after "SOUR:POW:LEV 1" it is SOUR:POW,
        // so "AMPL 2" becomes SOUR:POW:AMPL. A root unit with a single node, such as ":FREQ 1",
        // empties it. It must be taken before the header is moved away.
        path = last == std::string::npos ? std::string() : header.substr(0, last);
        u.header = std::move(header);
        out.push_back(std::move(u));
    }
    return out;
}

bool scpi_match(std::string_view header, std::string_view pattern)
{
    return match_from(header_nodes(header), 0, nodes_of(pattern), 0);
}

bool scpi_number(std::string_view text, double* value, std::string* suffix)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Rejects text with no leading number, and also infinities, NaN and overflow such as 1e999.
    // The outputs are untouched on failure.
    if (end == t.c_str() || !std::isfinite(v))
        return false;
    const std::string rest = upper_case(trim(end));
    // Only letters may follow the number: "0.010 s" gives 0.01 and S, while "5 V/M" is refused.
    for (char c : rest) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    *value = v;
    *suffix = rest;
    return true;
}

bool scpi_bool(std::string_view text, bool* out)
{
    const std::string t = upper_case(trim(text));
    if (t == "ON" || t == "1") {
        *out = true;
        return true;
    }
    if (t == "OFF" || t == "0") {
        *out = false;
        return true;
    }
    return false;
}

void ScpiDevice::error(int code, const char* text, std::uint8_t esr_bit)
{
    errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
    // When the queue is full the oldest entry gives way to the newest.
    while (errors_.size() > ERRORS_KEPT)
        errors_.pop_front();
    set_esr_bits(esr_bit);
}

void ScpiDevice::on_message(const std::string& message)
{
    for (const ScpiUnit& u : scpi_units(message)) {
        if (u.common)
            common(u);
        else if (u.query && scpi_match(u.header, "SYSTem:ERRor:[NEXT]")) {
            if (errors_.empty()) {
                reply("0,\"No error\"");
            } else {
                reply(errors_.front());
                errors_.pop_front();
            }
        } else if (!on_unit(u)) {
            // A model that refuses a value must still return true, as refuse() does; false would
            // queue -113 after its -222.
            error(-113, "Undefined header", ESR_CME);
        }
    }
}

void ScpiDevice::common(const ScpiUnit& u)
{
    long v = 0;
    // Parsed only when called, by the mask settings; 0 to 255 is what their eight bits can hold.
    const auto value = [&] { return parse_long(u.args, 10, 0, 255, &v); };
    if (u.header == "*IDN" && u.query) {
        reply(idn_);
    } else if (u.header == "*RST" && !u.query) {
        reset();
    } else if (u.header == "*CLS" && !u.query) {
        (void)take_esr();
        errors_.clear();
    } else if (u.header == "*OPC") {
        if (u.query)
            reply("1");
        else
            operation_complete();
    } else if (u.header == "*WAI") {
    } else if (u.header == "*ESR" && u.query) {
        reply(std::to_string(take_esr()));
    } else if (u.header == "*STB" && u.query) {
        // Reads the byte without calling serial_polled(), so the query does not count as a serial
        // poll.
        reply(std::to_string(serial_poll_byte()));
    } else if ((u.header == "*ESE" || u.header == "*SRE") && u.query) {
        reply(std::to_string(u.header == "*ESE" ? ese : sre));
    } else if (u.header == "*ESE" || u.header == "*SRE") {
        if (!value()) {
            error(-222, "Data out of range", ESR_EXE);
            return;
        }
        (u.header == "*ESE" ? ese : sre) = static_cast<std::uint8_t>(v);
        // The new mask can change whether service is due, so this comes after the store.
        update_service_request();
    } else {
        error(-113, "Undefined header", ESR_CME);
    }
}

}  // namespace vrx::sim
