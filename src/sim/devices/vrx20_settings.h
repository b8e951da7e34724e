// The kept settings of the simulated VRX20 (vertical, horizontal, trigger,
// acquisition, measurement, data transfer, cursors): one text value per
// setting path ("CH1:VOLTS", "TRIGGER:MAIN:EDGE:SLOPE"), filled with the
// keyword tree's factory values, checked and normalised when set, and
// answered as kept. The measurement physics reads them from here.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sim/devices/vrx20_parser.h"

namespace vrx::sim::vrx20 {

// A number in the form the DUT answers with: "1.0E-2", "5.0E-10", "0.0".
std::string format_nr3(double v);

class Settings {
public:
    explicit Settings(int channels = 4);

    // Every setting back to its factory value; with `keep`, those *RST
    // leaves alone (N_KEEP) stay as they are.
    void reset(bool keep);

    // The kept text of a setting path ("" for a path that is none).
    const std::string& text(const std::string& path) const;
    double number(const std::string& path) const;
    // Sets a value the device keeps for a command of its own (ACQUIRE:STATE).
    void set_text(const std::string& path, std::string v) { values_[path] = std::move(v); }
    // The channel number of a "CHn" value (DATA:SOURCE CH2 gives 2), or 0.
    int channel_of(const std::string& path) const;

    // Sets the setting at the header from the unit's argument text. Returns
    // 0, or -1 with *error: 109 no value, 108 more than one, 224 not one of
    // the choices or not a number, 222 out of range.
    int apply(const Header& header, std::string_view args, ParseError* error);
    // The kept value of the setting at the header.
    const std::string& value(const Header& header) const;
    // The settings under a branch, in path order: "v1;v2" or, with
    // headers, ":P1 v1;:P2 v2".
    std::string list(const Header& branch, bool headers) const;

    // The path a node's value is kept under (its alias target, if any).
    static std::string key(const Header& header);

    const std::map<std::string, std::string>& all() const { return values_; }
    // Recalls a saved set of values; paths not in `saved` keep their value.
    void restore(const std::map<std::string, std::string>& saved);

private:
    void fill(const Node* list, const std::string& prefix, bool keep);

    int channels_;
    std::map<std::string, std::string> values_;
};

}  // namespace vrx::sim::vrx20
