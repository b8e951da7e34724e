// What the drivers' handlers share: range-checked sending, the word,
// threshold and band tables, the accuracy units, power conversions, and the
// waits on the station clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrx {

// The value formatted with `format` (one double), as printf does.
std::string format_value(const char* format, double value);

// When low <= value <= high, formats the value with `format` (one double)
// and sends it with inst_write; otherwise records
// "DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE" (value, unit word, display).
[[nodiscard]] int send_in_range(double value, std::string_view display, const char* format,
                                std::string_view unit_word, double low, double high);
// Records that WOULD EXCEED message for a handler that checks by itself. -1.
int exceeds_range(double value, std::string_view unit_word, std::string_view display);

// The handlers' two argument messages, with the text the driver names its
// command by ("DC ATT", "CG MODE"): "DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s
// COMMAND." and "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s".
// Both give -1.
int no_argument(std::string_view what);
int illegal_argument(std::string_view what, std::string_view argument);

// Formats the text as printf does and sends it with inst_write. 0 or -1.
[[nodiscard]] int inst_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A word table: rows {keyword, value}, ended by a row without a keyword.
template <class Value>
struct WordRow {
    std::string_view word;
    Value value;
};

template <class Value>
std::optional<Value> lookup_word(std::string_view keyword, std::span<const WordRow<Value>> table)
{
    for (const WordRow<Value>& row : table) {
        if (row.word.empty())
            break;
        if (row.word == keyword)
            return row.value;
    }
    return std::nullopt;
}
template <class Value, std::size_t N>
std::optional<Value> lookup_word(std::string_view keyword, const WordRow<Value> (&table)[N])
{
    return lookup_word(keyword, std::span<const WordRow<Value>>(table));
}

// A numeric setting of a source: the kind its messages name ("FG"), the
// instrument's format (one double), the command word, and the limits of the
// value a test gives.
struct ValueRow {
    std::string_view display;
    const char* format;
    std::string_view word;
    double low, high;
};
// The row of the command word, or null.
const ValueRow* find_value_row(std::string_view word, std::span<const ValueRow> rows);

// Sends the text a word table gives argument i ("ON" -> "OUT ON"). Missing:
// "DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND."; a word the table does
// not have: "DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s". 0 or -1.
struct Args;
[[nodiscard]] int send_choice(const Args& args, std::size_t i, std::string_view what,
                              std::span<const WordRow<const char*>> table);

// A threshold table: rows {limit, code} in descending order of limit.
struct ThresholdRow {
    double limit;
    std::int16_t code;
};
constexpr bool descending(std::span<const ThresholdRow> table)
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].limit > table[i - 1].limit)
            return false;
    }
    return true;
}
// The code of the first row whose limit is below x; nothing when none is.
std::optional<std::int16_t> lookup_below(double x, std::span<const ThresholdRow> table);

// A banded table: rows {low, high, a, b}, ended by a row whose low is -1.
struct BandRow {
    double low, high, a, b;
};
// Stores a (which = 1) or b (which = 2) of the first row with low <= x < high
// into *out (0.0 first); the end row records
// "DRIVER ERROR-> NO SPEC'S VALUE FOR %s %s COMMAND %lf". 0 or -1.
[[nodiscard]] int lookup_band(std::string_view display, std::string_view command, double x, int which,
                              std::span<const BandRow> table, double* out);

// The units an ACCURACY argument names.
enum AccuracyUnit : int {
    ACC_VOLT = 0, ACC_AMP = 1, ACC_SEC = 2, ACC_HZ = 3, ACC_OHM = 4, ACC_RATIO = 5,
    ACC_DC = 6, ACC_AC = 7, ACC_WIDTH = 8, ACC_PERIOD = 9, ACC_EXTB = 10,
};
// The code of the word, or -1 after "DRIVER ERROR-> CAN NOT IDENTIFY <%s> ARGUMENT".
[[nodiscard]] int accuracy_units(std::string_view word);

// The time limit of a reading command: the argument read as a whole number
// of seconds, `fallback` when it is missing or not positive; at most a day.
long reading_seconds(std::string_view word, long fallback);

// Sends `text` and reads the instrument's reply. 0 or -1 (the bus failure
// recorded and shown).
[[nodiscard]] int inst_query(std::string_view text, std::string* reply);

// Peak-to-peak volts of a sine into 50 ohms at the power, and back.
double dbm_to_vpp(double dbm);
double vpp_to_dbm(double vpp);

// Argument i of a statement read as a number. Missing: "DRIVER ERROR-> NO
// ARGUMENT GIVEN FOR %s COMMAND."; not a whole finite number: "DRIVER
// ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s" (`what` names the
// command, as "SG FREQ"). 0 or -1.
[[nodiscard]] int number_argument(const Args& args, std::size_t i, std::string_view what, double* out);

// Waits on the station clock; each is a break poll point and ends.
// wait_ms counts the 55 ms ticks of the PC's clock: ms / 55, rounded up,
// tick changes after the first reading.
void wait_ms(long ms);
void wait_seconds(double seconds);
// Waits n seconds (nothing for n <= 0). Counted on the station's monotonic
// clock, so midnight and a clock that is set meanwhile change nothing.
void sleep_seconds(int n);

}  // namespace vrx
