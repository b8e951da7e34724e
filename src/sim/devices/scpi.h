// What the simulated SCPI instruments (HP ESG, SMT03, Wavetek 9100) share:
// a message split into program units with each header resolved as SCPI
// does, headers matched against their long and short forms, numbers with
// unit suffixes, and an IEEE 488.2 device with the common commands and an
// error queue ("SYSTem:ERRor?").
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/message_device.h"

namespace vrx::sim {

struct ScpiUnit {
    std::string header;  // upper case, without a leading ':' or the '?'
    std::string args;    // what follows the header, trimmed
    bool query = false;
    bool common = false;  // "*RST" and the like
};

// The program units of a message, split at ';' ("FREQ 1e6;:POW 2MV"). A
// unit that begins with ':' stands from the root; another continues under
// the path of the one before (":SOUR:FREQ 1;POW 2" sets SOUR:POW).
std::vector<ScpiUnit> scpi_units(std::string_view message);

// Whether a header matches a pattern such as "[SOURce]:POWer:[LEVel]:
// [AMPLitude]": each node in its short form (its capitals) or its long
// form, in any case; a node in brackets may be left out.
bool scpi_match(std::string_view header, std::string_view pattern);

// A number with an optional unit suffix ("250.000000MV", "0.010 s",
// "12PCT"); the suffix comes back upper case, "" when none.
bool scpi_number(std::string_view text, double* value, std::string* suffix);
// ON/OFF/1/0.
bool scpi_bool(std::string_view text, bool* out);

// An instrument speaking SCPI over IEEE 488.2: *RST, *CLS, *ESE(?),
// *SRE(?), *ESR?, *STB?, *OPC(?), *IDN?, *WAI and SYSTem:ERRor? are its own;
// every other unit goes to the model. A header the model does not know is
// a command error (-113), a value it refuses an execution error (-222).
class ScpiDevice : public MessageDevice {
public:
    static constexpr std::size_t ERRORS_KEPT = 20;

    explicit ScpiDevice(std::string idn) : idn_(std::move(idn)) {}

    // Queues an error, "<code>,\"<text>\"", with its ESR bit.
    void error(int code, const char* text, std::uint8_t esr_bit);
    const std::deque<std::string>& errors() const { return errors_; }

protected:
    void on_message(const std::string& message) override;
    // A unit that is not a common command. False: the header is unknown.
    virtual bool on_unit(const ScpiUnit& unit) = 0;
    // *RST: back to the model's reset state.
    virtual void reset() = 0;
    // *OPC: operation complete now (a model that is busy holds it back).
    virtual void operation_complete() { set_esr_bits(ESR_OPC); }
    bool refuse() { error(-222, "Data out of range", ESR_EXE); return true; }

private:
    void common(const ScpiUnit& unit);
    std::string idn_;
    std::deque<std::string> errors_;
};

}  // namespace vrx::sim
