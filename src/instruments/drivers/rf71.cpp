/*
 * Runs a counter by text commands and reads numbers out of its replies. Settings picked from word
 * tables go through one helper for a channel and another for the whole counter. READ takes the
 * present reading, while SEND restarts the measurement, polls the ready count and then reads.
 * ACCURACY asks for the settings and the reading and works out an error figure from both. The
 * driver keeps nothing between calls, so what it needs to know is asked of the counter each time.
 */
#include "instruments/drivers/rf71.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::rf71 {
namespace {

constexpr const char* KIND = "DC";
constexpr const char* INTERNAL = "RF71 DC";

constexpr WordRow<const char*> CHANNELS[] = {{"CH1", "CHA A"}, {"CH2", "CHA B"}, {"", nullptr}};
constexpr WordRow<const char*> COUPLINGS[] = {{"AC", "COU AC"}, {"DC", "COU DC"}, {"", nullptr}};
constexpr WordRow<const char*> SLOPES[] = {{"POS", "SLO POS"}, {"NEG", "SLO NEG"}, {"", nullptr}};
constexpr WordRow<const char*> NULLS[] = {{"ON", "NULL ON"}, {"OFF", "NULL OFF"}, {"", nullptr}};
constexpr WordRow<const char*> FILTERS[] = {{"ON", "FILTER ON"}, {"OFF", "FILTER OFF"}, {"", nullptr}};
constexpr WordRow<const char*> PRESCALES[] = {{"ON", "PRE ON"}, {"OFF", "PRE OFF"}, {"", nullptr}};
constexpr WordRow<const char*> MODES[] = {
    {"FREQ", "FREQ"},    {"PERIOD", "PERIOD"},   {"WIDTH", "WIDTH"}, {"RISE", "RISE A"},
    {"TOTAL", "TOT A"},  {"TIME", "TIME AB"},    {"EVENTS", "EVENTS BA"},
    {"", nullptr},
};

constexpr double AVERAGES_MAX = 1e9;
constexpr double ATT_5_FROM = 2.5;     // volts: attenuation 5 from here on
constexpr double TERM_HI_FROM = 100.0; // ohms: high impedance from here on
constexpr int LEVEL_TRIES = 6;
constexpr long SEND_LIMIT_S = 5;
constexpr double READY_POLL_S = 0.4;

// ---- replies ---------------------------------------------------------------

int internal_error() { return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", INTERNAL); }

// Sends a query and reads its reply.
int query(const char* text, std::string* reply)
{
    if (inst_write(text) == -1)
        return -1;
    return inst_read(reply);
}

// "<word> <number>" replies (MAX?, MIN?, RDY?): the number after the word.
int query_value(const char* text, const char* word, double* out)
{
    std::string reply;
    if (query(text, &reply) == -1)
        return -1;
    // The blank belongs to the head, so that a longer word with the same beginning does not pass:
    // "MAX 1.5" gives 1.5, "MAXIMUM 1.5" an internal error.
    const std::string head = std::string(word) + ' ';
    const std::size_t at = reply.find_first_not_of(" \t");
    // The npos test must come first, since compare throws when its position lies past the end of
    // the reply, as it would for an empty or blank one.
    if (at == std::string::npos || reply.compare(at, head.size(), head) != 0)
        return internal_error();
    const std::optional<double> v = leading_number(std::string_view(reply).substr(at + head.size()));
    if (!v)
        return internal_error();
    *out = *v;
    return 0;
}

// ---- the channel argument -------------------------------------------------------

// The channel word of argument 1 and its counter string; -1 after the
// missing- or illegal-argument message naming `what`.
int channel_of(const Args& args, const char* what, const char** channel)
{
    // The output is written only on success and then points to a string literal, so it stays valid
    // after the call.
    if (args.missing(1))
        return no_argument(what);
    const auto c = lookup_word(args[1], CHANNELS);
    if (!c)
        return illegal_argument(what, args[1]);
    *channel = *c;
    return 0;
}

// "DC ATT CH1": the text naming a channel's missing or illegal value.
std::string with_channel(const char* what, const Args& args) { return std::string(what) + ' ' + args[1]; }

// A channel setting chosen from a word table: "<channel><join><word>".
int channel_word(const Args& args, const char* what, const char* join, std::span<const WordRow<const char*>> words)
{
    const char* channel = nullptr;
    if (channel_of(args, what, &channel) == -1)
        return -1;
    if (args.missing(2))
        return no_argument(with_channel(what, args));
    const auto w = lookup_word(args[2], words);
    if (!w)
        return illegal_argument(with_channel(what, args), args[2]);
    // Channel and setting travel in one message so that the setting lands on the channel named:
    // COUP CH2 AC sends "CHA B; COU AC".
    return inst_write(std::string(channel) + join + *w);
}

// A setting of the whole counter chosen from a word table.
int counter_word(const Args& args, const char* what, const char* illegal_what,
                 std::span<const WordRow<const char*>> words)
{
    if (args.missing(1))
        return no_argument(what);
    const auto w = lookup_word(args[1], words);
    // The two failures carry different texts: MODE without a word names "DC MODE", with an unknown
    // word "RF73 MODE".
    if (!w)
        return illegal_argument(illegal_what, args[1]);
    return inst_write(*w);
}

// ---- handlers ------------------------------------------------------------------

int att(const Args& args, const DriverCall&)
{
    const char* channel = nullptr;
    if (channel_of(args, "DC ATT", &channel) == -1)
        return -1;
    if (args.missing(2))
        return no_argument(with_channel("DC ATT", args));
    // The argument is a voltage, not an attenuation: 2 gives ATT 1, while 2.5 and above give ATT
    // 5.
    const bool five = leading_double(args[2]) >= ATT_5_FROM;
    return inst_write(std::string(channel) + (five ? "; ATT 5" : "; ATT 1"));
}

int coupling(const Args& args, const DriverCall&) { return channel_word(args, "DC COUP", "; ", COUPLINGS); }

int slope(const Args& args, const DriverCall&) { return channel_word(args, "DC SLOPE", ";", SLOPES); }

int term(const Args& args, const DriverCall&)
{
    const char* channel = nullptr;
    if (channel_of(args, "DC TERM", &channel) == -1)
        return -1;
    if (args.missing(2))
        return no_argument(with_channel("DC TERM", args));
    // The argument is in ohms and only its side of the limit matters: 50 gives TERM LO, 100 and
    // 1000000 give TERM HI.
    const bool high = leading_double(args[2]) >= TERM_HI_FROM;
    return inst_write(std::string(channel) + (high ? ";TERM HI" : ";TERM LO"));
}

// DIFF is the counter's NULL function, so DIFF ON sends "NULL ON".
int diff(const Args& args, const DriverCall&) { return counter_word(args, "DC DIFF", "DC DIFF", NULLS); }

int filter(const Args& args, const DriverCall&) { return counter_word(args, "DC FILTER", "RF73 FILTER", FILTERS); }

int mode(const Args& args, const DriverCall&) { return counter_word(args, "DC MODE", "RF73 MODE", MODES); }

int prescale(const Args& args, const DriverCall&)
{
    return counter_word(args, "DC PRESCALE", "RF73 PRESCALE", PRESCALES);
}

int avgs(const Args& args, const DriverCall&)
{
    // Argument 0 is the command word itself, which makes the text "DC AVGS".
    const std::string what = std::string(KIND) + ' ' + args[0];
    if (args.missing(1))
        return no_argument(what);
    const double n = leading_double(args[1]);
    // The finite test is needed for a NaN, which is not greater than the limit and would otherwise
    // be sent.
    if (!std::isfinite(n) || n > AVERAGES_MAX)
        return record_error("DRIVER ERROR-> %g %s WOULD EXCEED %s RANGE", n, args[0].c_str(), KIND);
    char text[64];
    std::snprintf(text, sizeof text, "AVGS %lf", n);
    return inst_write(text);
}

// Accepted with nothing sent, so AMPL succeeds here instead of being refused as an unknown word.
int ampl(const Args&, const DriverCall&) { return 0; }

int plain(const char* text) { return inst_write(text); }
int auto_levels(const Args&, const DriverCall&) { return plain("AUTO"); }
// The words cross over: CLEAR sends the counter's RESET, while the RESET command sends INIT.
int clear(const Args&, const DriverCall&) { return plain("RESET"); }
int start(const Args&, const DriverCall&) { return plain("START"); }
int stop(const Args&, const DriverCall&) { return plain("STOP"); }
int reset(const Args&, const DriverCall&) { return plain("INIT"); }

int level(const Args& args, const DriverCall&)
{
    const char* channel = nullptr;
    if (channel_of(args, "DC LEVEL", &channel) == -1)
        return -1;
    if (args.missing(2))
        return no_argument(with_channel("DC LEVEL", args));
    const double volts = leading_double(args[2]);
    // The channel is selected in a message of its own, because the ATT? that follows names none
    // and the level must go to the same channel.
    if (inst_write(channel) == -1)
        return internal_error();
    // The level's range follows the attenuation the counter has on that
    // channel; the reply's first characters say which.
    struct Range {
        const char* head;
        double low, high;
    };
    // Each head is exactly the seven characters compared below, with two blanks and the semicolon.
    // A level of 3 V lies outside the first range and inside the second, so it needs attenuation
    // 5.
    constexpr Range RANGES[] = {{"ATT  1;", -2.0, 2.0}, {"ATT  5;", -10.0, 10.0}};
    // A reply with neither head is asked for again at once, six times at most; a failed write or
    // read ends the command straight away.
    for (int attempt = 0; attempt < LEVEL_TRIES; ++attempt) {
        std::string reply;
        if (query("ATT?", &reply) == -1)
            return -1;
        for (const Range& r : RANGES) {
            if (reply.compare(0, 7, r.head) == 0)
                return send_in_range(volts, KIND, "LEVEL %lf", r.head, r.low, r.high);
        }
    }
    return record_error("DRIVER ERROR-> NO RESPONSE FROM rf71");
}

int max_query(const Args&, const DriverCall& call) { return query_value("MAX?", "MAX", call.result); }
int min_query(const Args&, const DriverCall& call) { return query_value("MIN?", "MIN", call.result); }
int ready_query(const Args&, const DriverCall& call) { return query_value("RDY?", "RDY", call.result); }

// The reading is the reply up to its first ';'.
int read_reading(double* out)
{
    std::string reply;
    if (query("SEND", &reply) == -1)
        return -1;
    // Without a ';' find gives npos and substr keeps the whole reply. "1.5E6;2" gives 1.5e6.
    const std::optional<double> v = leading_number(std::string_view(reply).substr(0, reply.find(';')));
    if (!v)
        return internal_error();
    *out = *v;
    return 0;
}

int read(const Args&, const DriverCall& call) { return read_reading(call.result); }

// The way out for a SEND that fails before its last message. The result of this write is dropped,
// because the failure that led here is the one to report.
int opc_off_failed()
{
    (void)inst_write("OPC OFF");
    return -1;
}

// A fresh measurement: restarted, then its ready count polled until it is
// odd (the measurement is complete), then read.
int send(const Args& args, const DriverCall& call)
{
    // A missing, zero or negative limit becomes 5 seconds.
    long limit = args.missing(1) ? 0 : leading_long(args[1]);
    if (limit <= 0)
        limit = SEND_LIMIT_S;
    if (inst_write("RESET") == -1)
        return opc_off_failed();
    Clock& clock = station_clock();
    const Micros start_us = clock.now_us();
    for (;;) {
        // The pause comes before the poll and the time check after it, so at least one poll is
        // made. With a limit of 1 second the polls fall near 0.4, 0.8 and 1.2 seconds, and the
        // third one ends the wait if the count is still even.
        wait_seconds(READY_POLL_S);
        double ready = 0.0;
        if (query_value("RDY?", "RDY", &ready) == -1)
            return opc_off_failed();
        // The count arrives as a double and % needs an integer: 7 ends the wait, 8 goes on.
        if (static_cast<long long>(ready) % 2 != 0)
            break;
        // The cast comes before the multiplication, so the product is formed in the clock's own
        // type and not in long, which has 32 bits on some platforms.
        if (clock.now_us() - start_us >= static_cast<Micros>(limit) * 1000000) {
            (void)record_error("DRIVER ERROR->  TIME OUT OCCURRED WHILE WAITING FOR DC READING");
            return opc_off_failed();
        }
    }
    // Read into a local first, so that a failed reading leaves the caller's result alone.
    double reading = 0.0;
    if (read_reading(&reading) == -1)
        return opc_off_failed();
    *call.result = reading;
    // The reading is already stored here, but a failure to send this still fails the command.
    return inst_write("OPC OFF");
}

// ---- ACCURACY -----------------------------------------------------------------

// The counter's trigger noise, seconds, by its input termination.
double trigger_noise(bool fifty_ohms)
{
    const double v = fifty_ohms ? 0.00034 : 0.00014;
    // Two noise parts are added as the root of their squares, then divided by 1000. The 50 ohm
    // input gives about 6.05e-7 s, the high one about 5.19e-7 s.
    return std::sqrt(0.0005 * 0.0005 + v * v) / 1000.0;
}

// The count the reading was averaged over: n averages, or the periods of x
// in the counter's 0.3 s gate when it does not average.
double averaged_count(double x, long n)
{
    // The value -1 is the caller's mark for settings without an average: x = 1000 then counts 300.
    if (n == -1)
        return x * 0.3;
    // At 250 the added term x * 0.004 reaches exactly one whole count, and below that it is left
    // out. With n = 100, x = 1000 gives 104.
    if (x < 250.0)
        return static_cast<double>(n);
    return static_cast<double>(n) + x * 0.004;
}

double resolution(double ne, bool width)
{
    // Up to a count of 10 the step is fixed; above it the step shrinks, faster for a period than
    // for a width. A count of 100 gives 1e-10 s for a period and 1e-9 s for a width.
    if (ne <= 10.0)
        return 3.125e-9;
    return width ? 1e-8 / std::sqrt(ne) : 1e-8 / ne;
}

int inappropriate(const char* text)
{
    return record_error("DRIVER ERROR-> %s INAPPROPRIATE ACCURACY UNITS %s SPECIFIED", "DC ACCURACY", text);
}

// A count of zero or less, or a reading of zero, has no accuracy: the
// formulas would divide by it.
bool usable(double ne) { return std::isfinite(ne) && ne > 0.0; }

int undefined(double reading)
{
    return record_error("DRIVER ERROR-> DC ACCURACY UNDEFINED FOR A READING OF %g", reading);
}

bool hertz_word(std::string_view w) { return w == "HZ" || w == "HERTZ"; }

int accuracy(const Args& args, const DriverCall& call)
{
    std::string settings, sent;
    // Settings and reading are fetched before the arguments are looked at, so even a call with a
    // wrong argument first talks to the counter.
    if (query("SET?", &settings) == -1)
        return -1;
    // The searches below use upper-case words, so the reply is brought to that form first.
    to_upper(settings);
    // Stays -1 when the reply has no "AVE ", which averaged_count takes as not averaging. The 4
    // added below skips the word and its blank, so "AVE 100" gives 100.
    long n = -1;
    if (const std::size_t ave = settings.find("AVE "); ave != std::string::npos)
        n = leading_long(std::string_view(settings).substr(ave + 4));
    bool fifty_ohms = false;
    // The first "TERM " in the reply decides: LO right after it means 50 ohms, and any other word,
    // or no TERM, leaves the high-impedance noise figure.
    if (const std::size_t t = settings.find("TERM "); t != std::string::npos)
        fifty_ohms = settings.compare(t + 5, 2, "LO") == 0;
    if (query("SEND?", &sent) == -1)
        return -1;
    const std::optional<double> reading = leading_number(sent);
    if (!reading)
        return internal_error();
    const double r = *reading;
    const double T = trigger_noise(fifty_ohms);
    // True only when the settings begin with the word, as rfind from position 0 cannot match
    // further in.
    auto mode_is = [&](const char* word) { return settings.rfind(word, 0) == 0; };

    if (args.missing(1))
        return no_argument("DC ACCURACY");
    const int units = accuracy_units(args[1]);
    if (units == -1)
        return -1;
    double result = 0.0;
    switch (units) {
    case ACC_HZ: {
        // The formula below takes the reading as a frequency, so any other mode is refused.
        if (!mode_is("FREQ"))
            return inappropriate("HERTZ");
        const double ne = averaged_count(r, n);
        if (!usable(ne))
            return undefined(r);
        // For 1e6 Hz without averaging at high impedance the count is 3e5 and the terms are 5,
        // about 2.42 and about 0.01, together some 7.43 Hz.
        result = 5e-6 * r + (1.4 * T / ne) * r * r + r * r / (3.2e8 * ne);
        break;
    }
    case ACC_SEC: {
        if (args.missing(2))
            return no_argument("DC ACCURACY SECONDS <MOD>");
        const std::string& kind = args[2];
        const bool width = kind == "WID" || kind == "WIDTH";
        if (!width && kind != "PER" && kind != "PERIOD")
            return illegal_argument("DC ACCURACY", kind);
        // Three letters are enough for the test, so it holds whether the counter spells the mode
        // short or in full.
        if (!mode_is(width ? "WID" : "PER"))
            return inappropriate(width ? "SECONDS WIDTH" : "SECONDS PERIOD");
        // averaged_count wants a frequency, so the time is inverted: 0.001 s becomes 1000 and,
        // without averaging, a count of 300. A reading of zero skips the division and gives a
        // count of 0, which the next test refuses.
        const double ne = r != 0.0 ? averaged_count(1.0 / r, n) : 0.0;
        if (!usable(ne))
            return undefined(r);
        // The trigger noise falls with the root of the count for a width and with the count itself
        // for a period; a width also carries a fixed 2e-9 s.
        result = width ? 5e-6 * r + 2.0 * T / std::sqrt(ne) + resolution(ne, true) + 2e-9
                       : 5e-6 * r + 1.4 * T / ne + resolution(ne, false);
        break;
    }
    case ACC_RATIO: {
        if (!mode_is("RAT"))
            return inappropriate("RATIO");
        if (args.missing(2))
            return no_argument("DC ACCURACY RATIO <FREQ A>");
        if (args.missing(3))
            return no_argument("DC ACCURACY RATIO <FREQ B>");
        const std::string& a = args[2];
        const std::string& b = args[3];
        const std::size_t bh = b.find('H');
        // The unit has to be part of the same argument as the number: "1000HZ" passes for either
        // frequency, "1000" for neither.
        if (a.find('H') == std::string::npos || bh == std::string::npos || !hertz_word(std::string_view(b).substr(bh)))
            return inappropriate("RATIO");
        // Both frequencies come from the arguments, because in this mode the reading is only their
        // ratio.
        const double fa = leading_double(a), fb = leading_double(b);
        const double ne = averaged_count(fa, n);
        // The result divides by fb as well as by the count, so a zero fb is refused along with a
        // count that cannot be used.
        if (!usable(ne) || !std::isfinite(fb) || fb == 0.0)
            return record_error("DRIVER ERROR-> DC ACCURACY UNDEFINED FOR RATIO %gHZ:%gHZ", fa, fb);
        result = 1.4 * T * fb / ne + fa / (fb * ne);
        break;
    }
    // Catches a unit that accuracy_units accepts but that has no formula here.
    default:
        return illegal_argument("DC ACCURACY", args[1]);
    }
    *call.result = result;
    return 0;
}

constexpr CommandRow COMMANDS[] = {
    {"ACCURACY", accuracy},
    {"AMPL", ampl},
    {"ATT", att},
    {"AUTO", auto_levels},
    {"AVGS", avgs},
    {"CLEAR", clear},
    {"COUP", coupling},
    {"DIFF", diff},
    {"FILTER", filter},
    {"LEVEL", level},
    {"MAX?", max_query},
    {"MIN?", min_query},
    {"MODE", mode},
    {"NATIVE", native_command},
    {"PRESCALE", prescale},
    {"READ", read},
    {"READY?", ready_query},
    {"RESET", reset},
    {"SEND", send},
    {"SLOPE", slope},
    {"START", start},
    {"STOP", stop},
    {"TERM", term},
    {"", nullptr},
};
// New rows belong above the empty one, which ends the table.
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int dc_rf71(const DriverCall& call, const char* command)
{
    trace_driver("rf71()");
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::rf71
