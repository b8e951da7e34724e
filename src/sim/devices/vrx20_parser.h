// The command language of the simulated VRX20: the keyword tree (data), the
// splitting of a message into program message units, and the resolution of
// each unit's header as IEEE 488.2 has it: case-insensitive, an optional
// leading ':', blanks before a header, ';' continuing under the previous
// header's path, a common command or a root header after ';', any
// unambiguous prefix of at least three letters of a keyword, numeric
// suffixes (CH1, POSITION2).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrx::sim::vrx20 {

// What the device does with a unit whose header ends at a node.
enum class Action : std::uint8_t {
    none,     // a branch: its query lists the kept settings below it
    setting,  // a kept value: the command sets it, the query returns it
    id, serial, header, dese, password, busy, event, evmsg, evqty,
    acq_state, numacq,
    measure_value, curve, preamble,
    trigger, trigger_setlevel, trigger_state,
    word_const, long_const, float_const, byte_const, address, word,
    calibrate, cal_store, cal_refselect, cal_temperature, setdac,
    coldstart, cvlsecure, clearmenu,
    diag_state, diag_flag, diag_log,
    errlog, errlog_first, errlog_next, errlog_add,
    recall_setup, save_setup, save_waveform, delete_waveform,
    date, time, debug_block,
    count_
};

enum class Value : std::uint8_t { none, number, integer, choice, boolean, text };

// Node flags.
constexpr std::uint8_t N_CMD = 0x01;    // the command form exists
constexpr std::uint8_t N_QRY = 0x02;    // the query form exists
constexpr std::uint8_t N_QARGS = 0x04;  // the query takes arguments
constexpr std::uint8_t N_KEEP = 0x08;   // a setting *RST leaves alone
constexpr std::uint8_t N_CHAN = 0x10;   // the suffix is a channel number
constexpr std::uint8_t N_LOCK = 0x20;   // the command needs the password unlock

struct Node {
    const char* name;  // long form, upper case; null ends a list
    std::uint8_t suffix_max = 0;      // 0: no suffix; n: suffix 1..n
    bool suffix_optional = false;     // a missing suffix means 1
    Action action = Action::none;
    Value value = Value::none;
    std::uint8_t flags = 0;
    const char* choices = nullptr;    // Value::choice: "RUN|STOP"
    const char* factory = nullptr;    // the value after *RST
    double low = 0, high = 0;         // Value::number and integer
    const char* alias = nullptr;      // the setting this node is another name of
    const Node* children = nullptr;   // list ending with a null name
};

// The top level of the tree.
const Node* root_nodes();

constexpr int HEADER_DEPTH_MAX = 6;

struct Header {
    std::array<const Node*, HEADER_DEPTH_MAX> node{};
    std::array<std::uint8_t, HEADER_DEPTH_MAX> suffix{};
    int depth = 0;

    const Node* leaf() const { return depth > 0 ? node[static_cast<std::size_t>(depth - 1)] : nullptr; }
    // The long-form path with suffixes: "CH1:VOLTS", "MEASUREMENT:IMMED:SOURCE1".
    std::string path() const;
    // The suffix of the first channel node on the path, or 0.
    int channel() const;
};

struct Unit {
    std::string common;  // "*ESR" for a common command (upper case), else empty
    Header header;
    bool query = false;
    std::string args;    // the argument text, trimmed
};

// IEEE 488.2 / instrument error events a unit can give.
struct ParseError {
    int code = 0;        // 102 syntax, 108 parameter not allowed, 113 undefined header, 114 suffix out of range
    std::string detail;  // what was wrong, for the event text
};

// Walks one message unit by unit, keeping the header path between units.
// Copyable, so a device can stop at *WAI and resume later from here.
class MessageParser {
public:
    MessageParser() = default;
    MessageParser(std::string message, int channels);

    bool done() const { return pos_ >= text_.size(); }
    // The next unit: 1 with *unit set, 0 for an empty unit (skipped), -1 with
    // *error set. Call only while !done().
    int next(Unit* unit, ParseError* error);

private:
    std::string_view take_unit();
    int resolve(std::string_view keyword_text, Header* header, ParseError* error) const;

    std::string text_;
    std::size_t pos_ = 0;
    int channels_ = 4;
    Header path_;  // where a relative header continues
};

// One argument of a unit.
struct Arg {
    std::string text;   // without its quotes
    bool quoted = false;
};
// Splits arguments at commas outside quotes. False on an unterminated quote.
bool split_args(std::string_view args, std::vector<Arg>* out);
// A decimal number (strtod form, whole text) or #H/#Q/#B non-decimal.
bool parse_number(std::string_view text, double* out);
// Matches a word against "A|B|C": the exact word or an unambiguous prefix of
// at least three letters. The index of the choice, or -1.
int match_choice(std::string_view word, const char* choices);
// The n-th choice of "A|B|C".
std::string choice_text(const char* choices, int n);
// ON/OFF/1/0 (any number: non-zero is on). False when it is none of them.
bool parse_bool(std::string_view text, bool* out);

}  // namespace vrx::sim::vrx20
