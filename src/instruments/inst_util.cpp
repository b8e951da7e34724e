/*
 * Carries a command's arguments from words and numbers to text on the bus, and holds the waits
 * drivers use between bus operations. An argument is parsed or looked up in a table, checked,
 * formatted and handed to inst_write; one that is refused is recorded with record_error and not
 * sent. No state is kept here, so a message goes to whichever instrument is current when
 * inst_write runs. The waits call break_poll or delay_ms and take their time from the station
 * clock.
 */
#include "instruments/inst_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instruments/inst_lang.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/wait.h"

namespace vrx {
namespace {

constexpr double DBM_VPP_50_OHM = 0.632455532;  // Vpp of a 0 dBm sine into 50 ohms
constexpr Micros TICK_US = 55000;               // the PC's clock tick
constexpr long READING_SECONDS_MAX = 86400;

constexpr WordRow<int> ACCURACY_UNITS[] = {
    {"VOLT", ACC_VOLT}, {"VOLTS", ACC_VOLT},
    {"AMP", ACC_AMP},   {"AMPS", ACC_AMP},     {"AMPERES", ACC_AMP},
    {"SEC", ACC_SEC},   {"SECS", ACC_SEC},     {"SECONDS", ACC_SEC},
    {"HZ", ACC_HZ},     {"HERTZ", ACC_HZ},
    {"OHM", ACC_OHM},   {"OHMS", ACC_OHM},
    {"RAT", ACC_RATIO}, {"RATIO", ACC_RATIO},
    {"DC", ACC_DC},     {"AC", ACC_AC},
    {"WID", ACC_WIDTH}, {"WIDTH", ACC_WIDTH},
    {"PER", ACC_PERIOD}, {"PERIOD", ACC_PERIOD},
    {"EXTB", ACC_EXTB},
    {"", 0},
};

}  // namespace

std::string format_value(const char* format, double value)
{
    // The first call only measures, so no length limit applies; a failed format and an empty
    // result both return an empty string.
    const int n = std::snprintf(nullptr, 0, format, value);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

int send_in_range(double value, std::string_view display, const char* format, std::string_view unit_word,
                  double low, double high)
{
    // Written as a negated test so that NaN, which fails both comparisons, is refused instead of
    // sent.
    if (!(value >= low && value <= high))
        return exceeds_range(value, unit_word, display);
    const std::string text = format_value(format, value);
    if (text.empty())
        return record_error("DRIVER ERROR-> CANNOT FORMAT %g FOR %s", value, std::string(display).c_str());
    return inst_write(text);
}

int inst_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // A text of 512 characters or more was cut short by vsnprintf, and is refused so that no
    // partial command reaches the instrument.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text)
        return record_error("DRIVER ERROR-> CANNOT FORMAT A MESSAGE FOR %s", "THE INSTRUMENT");
    return inst_write(text);
}

int no_argument(std::string_view what)
{
    const std::string w(what.substr(0, 60));
    return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", w.c_str());
}

int illegal_argument(std::string_view what, std::string_view argument)
{
    const std::string w(what.substr(0, 60)), a(argument.substr(0, 40));
    return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT GIVEN FOR %s COMMAND %s", w.c_str(), a.c_str());
}

const ValueRow* find_value_row(std::string_view word, std::span<const ValueRow> rows)
{
    for (const ValueRow& r : rows) {
        if (r.word == word)
            return &r;
    }
    return nullptr;
}

int exceeds_range(double value, std::string_view unit_word, std::string_view display)
{
    const std::string u(unit_word), d(display);
    return record_error("DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE", value, u.c_str(), d.c_str());
}

std::optional<std::int16_t> lookup_below(double x, std::span<const ThresholdRow> table)
{
    for (const ThresholdRow& row : table) {
        // The test is strict: with limits 10, 1 and 0.1, an x of 1 passes over the row of 1 and
        // takes the code of 0.1.
        if (row.limit < x)
            return row.code;
    }
    return std::nullopt;
}

int lookup_band(std::string_view display, std::string_view command, double x, int which,
                std::span<const BandRow> table, double* out)
{
    *out = 0.0;
    for (const BandRow& row : table) {
        // The end mark is compared exactly, so no real band may start at -1.
        if (row.low == -1.0)
            break;
        // Bands are half open, so where two meet, x belongs to the upper one.
        if (row.low <= x && x < row.high) {
            *out = which == 1 ? row.a : row.b;
            return 0;
        }
    }
    const std::string d(display), c(command);
    return record_error("DRIVER ERROR-> NO SPEC'S VALUE FOR %s %s COMMAND %lf", d.c_str(), c.c_str(), x);
}

int accuracy_units(std::string_view word)
{
    // Tests the optional and not the code, because ACC_VOLT is 0 and a valid answer.
    if (const auto code = lookup_word(word, ACCURACY_UNITS))
        return *code;
    const std::string w(word.substr(0, 40));
    return record_error("DRIVER ERROR-> CAN NOT IDENTIFY <%s> ARGUMENT", w.c_str());
}

int number_argument(const Args& args, std::size_t i, std::string_view what, double* out)
{
    if (args.missing(i))
        return no_argument(what);
    if (!parse_double(args[i], out))
        return illegal_argument(what, args[i]);
    return 0;
}

int send_choice(const Args& args, std::size_t i, std::string_view what, std::span<const WordRow<const char*>> table)
{
    if (args.missing(i))
        return no_argument(what);
    const std::optional<const char*> text = lookup_word(std::string_view(args[i]), table);
    if (!text)
        return illegal_argument(what, args[i]);
    return inst_write(*text);
}

long reading_seconds(std::string_view word, long fallback)
{
    const long n = leading_long(word);
    if (n <= 0)
        return fallback;
    // Only the argument is capped; a fallback is returned as given.
    return std::min(n, READING_SECONDS_MAX);
}

int inst_query(std::string_view text, std::string* reply)
{
    reply->clear();
    // After a failed write no read is tried, and the reply stays empty.
    if (inst_write(text) == -1)
        return -1;
    return inst_read(reply);
}

double dbm_to_vpp(double dbm) { return std::pow(10.0, dbm / 20.0) * DBM_VPP_50_OHM; }

// Zero volts gives minus infinity and a negative voltage NaN; finite limits in send_in_range
// refuse both.
double vpp_to_dbm(double vpp) { return 20.0 * std::log10(vpp / DBM_VPP_50_OHM); }

void wait_ms(long ms)
{
    if (ms <= 0)
        return;
    Clock& clock = station_clock();
    // 100 ms becomes 154 / 55 = 2 ticks. The first may be partly over already, so the wait lasts
    // between about 55 and 110 ms.
    const Micros ticks = (static_cast<Micros>(ms) + 54) / 55;
    const Micros first = clock.now_us() / TICK_US;
    for (;;) {
        break_poll();
        const Micros now = clock.now_us();
        if (now / TICK_US - first >= ticks)
            return;
        // To the next tick, in short slices on the real clock.
        const Micros to_next = (now / TICK_US + 1) * TICK_US - now;
        // Slices of at most 20 ms let break_poll run several times within a tick; a virtual clock
        // can jump straight to the next one.
        clock.sleep_us(clock.is_virtual() ? to_next : std::min<Micros>(to_next, 20000));
    }
}

void wait_seconds(double seconds)
{
    // The cap of 1e6 seconds gives 1e9 ms, which fits even a 32-bit long. Fractions of a
    // millisecond are dropped, so 0.0005 s does not wait.
    if (seconds > 0.0 && std::isfinite(seconds))
        wait_ms(static_cast<long>(std::min(seconds, 1e6) * 1000.0));
}

void sleep_seconds(int n)
{
    // Widened before multiplying, since an int product would overflow above 2147483 seconds.
    if (n > 0)
        delay_ms(static_cast<Micros>(n) * 1000);
}

}  // namespace vrx
