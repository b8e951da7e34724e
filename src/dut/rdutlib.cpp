/*
 * Turns measurement requests into sequences of DUT commands and the replies into numbers, text or
 * signed sample records. Numeric replies all end in reply_number(), waveform replies in
 * decode_curve(), whose points crossing_index() can search. Acquisitions are followed by SRQ
 * events: DutSrqOK() must come before the commands that raise them, and DutSrqNOK() closes the
 * announcement on success and failure. Source, method and record range are settings held in the
 * DUT, so the commands inside a routine must keep their order.
 */
#include "dut/rdutlib.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "control/cntl_interface.h"
#include "dut/dutio.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/wait.h"

namespace vrx {
namespace {

// The pause before each forced trigger, the first one included.
constexpr Micros FORCE_INTERVAL_MS = 100;
constexpr Micros ACQ_STOP_SETTLE_MS = 2000;
// What a drain after an acquisition takes before it calls the DUT flooding.
constexpr int DRAIN_MAX = FLUSH_SRQS_MAX;
// The reply text a message quotes, at most.
constexpr int QUOTED_REPLY_MAX = 30;

// The attribute lets the compiler check the arguments against the format string at each call.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The measuring pass uses up the first argument list, so the writing pass needs its own copy,
    // taken before the first is read.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The extra byte in the size is the terminator, which lands on the one the string already
    // keeps after its last character. A formatting error or an empty result gives an empty string.
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

// Takes off any run of line ends, so "5\r\n" gives "5". The result is a view into the caller's
// text and must not outlive it.
std::string_view without_line_end(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int send(const std::string& command) { return DutWrite(command.c_str()) == -1 ? -1 : 0; }

// The reply of `query` as a number, failing in the name of `who`.
int query_number(const char* who, const std::string& query, double* value)
{
    std::string reply;
    if (dut_query(query.c_str(), &reply) == -1)
        return -1;
    const std::string_view text = without_line_end(reply);
    if (trim(text).empty())
        return record_error("%s(): NOTHING RETURNED FROM DUT", who);
    // The quoted text is copied into a string because a view has no terminating null that printf
    // could rely on.
    if (!reply_number(text, value))
        return record_error("%s(): DUT REPLY IS NOT A NUMBER: %.*s", who, QUOTED_REPLY_MAX,
                            std::string(text).c_str());
    return 0;
}

// One attempt: 402 (0), another event (*event), a timeout (*event -1), -1.
int acquire_once(int timeout_s, int* event)
{
    *event = -1;
    if (DutSrqOK() == -1)
        return -1;
    if (DutWrite(":ACQUIRE:STOPAFTER SEQUENCE") == -1 || DutWrite(":ACQUIRE:STATE RUN; *OPC") == -1) {
        (void)DutSrqNOK();
        return -1;
    }
    const int rc = DutWait(event, timeout_s);
    // Events are drained only after one was received; a timeout has already shown that none is
    // pending. The drain leaves *event alone, so the caller still judges the first event.
    if (rc == -1 || (rc > 0 && drain_events() == -1)) {
        (void)DutSrqNOK();
        return -1;
    }
    (void)DutSrqNOK();
    if (rc == 0)
        *event = -1;
    return 0;
}

// The last comma-separated field of a constant query's reply.
int constant_reply(const char* who, const std::string& query, double* value)
{
    std::string reply;
    if (dut_query(query.c_str(), &reply) == -1)
        return -1;
    std::string_view text = without_line_end(reply);
    if (trim(text).empty())
        return record_error("%s(): NOTHING RETURNED FROM DUT", who);
    // Only the text after the last comma is the value: "4096,2,-7" gives -7, and a reply without a
    // comma is read whole.
    const std::size_t comma = text.rfind(',');
    const std::string_view last = comma == std::string_view::npos ? text : text.substr(comma + 1);
    if (!reply_number(last, value))
        return record_error("%s(): DUT REPLY IS NOT A NUMBER: %.*s", who, QUOTED_REPLY_MAX,
                            std::string(text).c_str());
    return 0;
}

// A 16-bit value as the station keeps it: the number's low 16 bits.
std::int16_t to_word(double v)
{
    // The fraction is cut off first and then the low 16 bits are taken as signed: 65535 becomes -1
    // and 70000 becomes 4464. Magnitudes above 9.0e18 give 0, since converting a double that long
    // long cannot hold is undefined.
    const double t = std::trunc(v);
    const long long whole = t > 9.0e18 ? 0 : t < -9.0e18 ? 0 : static_cast<long long>(t);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(whole) & 0xFFFF));
}

// Offset 0 is a real offset and is sent. For kind "WORDCONSTANT", address 4096 and value 7, offset
// 2 gives "WORDCONSTANT:ATOFFSET 4096, 2, 7" and offset -1 gives "WORDCONSTANT:AT 4096, 7".
std::string constant_set(const char* kind, long address, int offset, const std::string& value)
{
    if (offset >= 0)
        return format("%s:ATOFFSET %ld, %d, %s", kind, address, offset, value.c_str());
    return format("%s:AT %ld, %s", kind, address, value.c_str());
}

std::string constant_query(const char* kind, long address, int offset)
{
    if (offset >= 0)
        return format("%s:ATOFFSET? %ld, %d", kind, address, offset);
    return format("%s:AT? %ld", kind, address);
}

// On failure *value keeps what it held before.
int get_integer_const(const char* who, const char* kind, long address, int offset, std::int16_t* value)
{
    double v = 0.0;
    if (constant_reply(who, constant_query(kind, address, offset), &v) == -1)
        return -1;
    *value = to_word(v);
    return 0;
}

}  // namespace

// ---- the rules --------------------------------------------------------------------------

bool reply_number(std::string_view reply, double* value)
{
    const std::string text = trim(without_line_end(reply));
    if (text.empty())
        return false;
    const unsigned char c = static_cast<unsigned char>(text.front());
    // A number begins with a digit, a sign or a point: "INF" and "NAN" are
    // no reading of a DUT.
    if (!std::isdigit(c) && c != '+' && c != '-' && c != '.')
        return false;
    return parse_double(text, value);
}

// Reads a block made of '#', one digit giving the length of the byte count, the byte count and
// then the data. In "#3500" followed by data, the 3 announces three digits, 500 is the byte count
// and the data start at index 5. Bytes after the wanted points, such as a line end, are ignored.
// On false *points is empty.
bool decode_curve(std::string_view reply, int count, int width, std::vector<std::int16_t>* points)
{
    points->clear();
    if (count <= 0 || (width != 1 && width != 2))
        return false;
    // The search is limited to the header area because a data byte can also have the value of '#'.
    const std::size_t hash = reply.substr(0, CURVE_HEADER_MAX).find('#');
    if (hash == std::string_view::npos || hash + 1 >= reply.size())
        return false;
    const char d = reply[hash + 1];
    if (d < '1' || d > '9')
        return false;
    const auto digits = static_cast<std::size_t>(d - '0');
    const std::size_t start = hash + 2 + digits;
    // Besides bounding the header, this keeps the digit substring in range and the unsigned
    // subtraction reply.size() - start below from wrapping round.
    if (start > CURVE_HEADER_MAX || start > reply.size())
        return false;
    long declared = 0;
    if (!parse_long(reply.substr(hash + 2, digits), 10, 0, 999999999L, &declared))
        return false;
    const std::size_t need = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    // A block that says it is shorter, or is cut short, holds no record.
    if (static_cast<std::size_t>(declared) < need || reply.size() - start < need)
        return false;
    points->resize(static_cast<std::size_t>(count));
    const auto* data = reinterpret_cast<const unsigned char*>(reply.data() + start);
    for (std::size_t i = 0; i < points->size(); ++i) {
        if (width == 1) {
            (*points)[i] = static_cast<std::int8_t>(data[i]);
        } else {
            // The low byte comes first: bytes 0x34 0x12 give 0x1234, which is 4660. Going through
            // unsigned values keeps the sign of a byte out of the combination.
            const auto lo = static_cast<unsigned>(data[2 * i]);
            const auto hi = static_cast<unsigned>(data[2 * i + 1]);
            (*points)[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
        }
    }
    return true;
}

// Works in two passes. The first looks for a point clearly on the far side of the level, and the
// second takes the first point at or past the level from there on. With level 100, hysteresis 50
// and a rising slope, a first point below 50 at index 3 starts the second pass at index 8.
int crossing_index(const std::vector<std::int16_t>& points, double level, int slope, double hysteresis)
{
    const std::size_t m = points.size();
    const bool rising = slope == 1;
    std::size_t from = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double p = points[i];
        if (rising ? p < level - hysteresis : p > level + hysteresis) {
            // The search resumes five points further on. Near the end of the record this can lie
            // past the last point; the second loop then does not run and the result is -1.
            from = i + 5;
            break;
        }
    }
    // When no point went beyond the hysteresis, from is still 0 and the search covers the whole
    // record.
    for (std::size_t i = from; i < m; ++i) {
        const double p = points[i];
        if (rising ? p >= level : p <= level)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- SRQs ---------------------------------------------------------------------------------

int drain_events()
{
    for (int n = 0; n < DRAIN_MAX; ++n) {
        // The event number is not wanted, hence the null pointer. A result of 0 (nothing pending)
        // or -1 (failure) ends the drain and is passed on as it is.
        const int rc = DutWait(nullptr, 0);
        if (rc <= 0)
            return rc;
    }
    return record_error("TESTERROR-> (flushSrqs): GPIB COMM FAILURE");
}

int flushSrqs()
{
    // Even with nothing pending this costs one full wait of 1 s, unlike drain_events().
    for (int n = 0; n < FLUSH_SRQS_MAX; ++n) {
        int event = -1;
        const int rc = DutWait(&event, 1);
        if (rc == 0)
            return 0;
        if (rc == -1)
            return -1;
    }
    return record_error("TESTERROR-> (flushSrqs): GPIB COMM FAILURE");
}

// ---- measurements ---------------------------------------------------------------------

int readDutImmed(const char* type, double* value, const char* source, int histogram)
{
    // The chain stops at the first command that fails, so the value is queried only when the whole
    // setup was sent. "*WAI" makes the DUT finish its pending operations before it handles the
    // query.
    if (send(format(":MEASUREMENT:METHOD %s", histogram ? "HISTOGRAM" : "MINMAX")) == -1 ||
        send(format(":MEASUREMENT:IMMED:SOURCE1 %s", source)) == -1 ||
        send(format(":MEASUREMENT:IMMED:TYPE %s", type)) == -1 || send("*WAI") == -1)
        return -1;
    return query_number("readDutImmed", ":MEASUREMENT:IMMED:VALUE?", value);
}

int readDutSeq(const char* type, double* value, const char* source, int histogram, int timeout_s)
{
    // The acquisition runs after the method and source are set and before the value is read, so
    // the result belongs to the new record.
    if (send(format(":MEASUREMENT:METHOD %s", histogram ? "HISTOGRAM" : "MINMAX")) == -1 ||
        send(format(":MEASUREMENT:IMMED:SOURCE1 %s", source)) == -1 || readDutAcq(timeout_s) == -1 ||
        send(format(":MEASUREMENT:IMMED:TYPE %s", type)) == -1 || send("*WAI") == -1)
        return -1;
    return query_number("readDutSeq", ":MEASUREMENT:IMMED:VALUE?", value);
}

int readDutAcq(int timeout_s)
{
    VarRecord force{};
    // The lookup has three outcomes: -1 is a failure, 1 means the step has the variable, and
    // anything else leads to the normal acquisition below.
    const int forced = cntl_find_var("FORCE_CONTROL", SCOPE_STEP, &force);
    if (forced == -1)
        return -1;
    if (forced == 1) {
        // The fraction is dropped, so 2.9 forces two triggers; zero or a negative value forces
        // none and still succeeds. The count is capped at 1000000. No completion event is awaited
        // on this path.
        const double n = std::trunc(force.value);
        for (long i = 0; i < (n > 1e6 ? 1000000L : static_cast<long>(n)); ++i) {
            delay_ms(FORCE_INTERVAL_MS);
            if (DutWrite(":TRIGGER FORCE") == -1)
                return -1;
        }
        return 0;
    }
    // Only a timeout leads to the second attempt; a wrong event or an I/O failure ends the routine
    // at once. Two timeouts of 10 s therefore take at least 23 s, with the 2 s settling and the
    // final 1 s flush wait between them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int event = -1;
        if (acquire_once(timeout_s, &event) == -1)
            return -1;
        if (event == ACQ_COMPLETE_EVENT)
            return 0;
        if (event != -1)
            return record_error("readDutAcq(): EXPECTED EVENT %d, RECEIVED %d", ACQ_COMPLETE_EVENT, event);
        if (attempt == 1)
            break;
        // Timed out: stop what runs, let it settle, and try once more.
        if (DutSrqOK() == -1)
            return -1;
        // acquire_once() has closed its own announcement, so a new one covers the stop. What the
        // stop raises is flushed here; left pending, it could be taken for the answer to the
        // second attempt.
        if (DutWrite(":ACQUIRE:STATE STOP") == -1) {
            (void)DutSrqNOK();
            return -1;
        }
        delay_ms(ACQ_STOP_SETTLE_MS);
        if (flushSrqs() == -1) {
            (void)DutSrqNOK();
            return -1;
        }
        (void)DutSrqNOK();
    }
    return record_error("TESTERROR-> readDutAcq: EXPECTED EVENT %d, RECEIVED %d", ACQ_COMPLETE_EVENT, -1);
}

int readDutNum(const char* query, double* value) { return query_number("readDutNum", query, value); }

int readDutStr(const char* query, std::string* text)
{
    std::string reply;
    if (dut_query(query, &reply) == -1)
        return -1;
    // Only line ends are removed, so a reply made of blanks counts as text here, while the numeric
    // queries report it as nothing returned.
    const std::string_view t = without_line_end(reply);
    if (t.empty())
        return record_error("readDutStr(): NOTHING RETURNED FROM DUT");
    *text = std::string(t);
    return 0;
}

int readDutWfm(std::vector<std::int16_t>* points, int width)
{
    points->clear();
    double start = 0.0, stop = 0.0;
    if (readDutNum(":DATA:START?", &start) == -1 || readDutNum(":DATA:STOP?", &stop) == -1)
        return -1;
    // Both ends are included: start 1 and stop 500 give 500 points. The limit of 32000 bytes
    // allows 32000 points in width 1 and 16000 in width 2.
    const double n = std::trunc(stop) - std::trunc(start) + 1.0;
    // What one reply can carry bounds the record.
    if (n < 1.0 || n > 32000.0 / (width == 2 ? 2.0 : 1.0) || (width != 1 && width != 2))
        return record_error("readDutWfm(): NO RECORD FROM POINT %.0f TO %.0f IN WIDTH %d", start, stop, width);
    if (send(format("DATA:WIDTH %d", width)) == -1 || send("*WAI") == -1 || DutWrite(":CURVE?") == -1)
        return -1;
    std::string reply;
    if (DutRead(&reply) == -1)
        return -1;
    if (!decode_curve(reply, static_cast<int>(n), width, points)) {
        points->clear();
        return record_error("readDutWfm(): READ CURVE? DATA ERROR");
    }
    return 0;
}

int readDutPoint(const char* source, int index, int width, std::int16_t* value)
{
    if (send(format(":DATA:SOURCE %s", source)) == -1)
        return -1;
    // The whole record is transferred to pick one point, and index 0 is the point at the DUT's
    // current DATA:START.
    std::vector<std::int16_t> record;
    if (readDutWfm(&record, width) == -1)
        return -1;
    if (index < 0 || static_cast<std::size_t>(index) >= record.size())
        return record_error("readDutPoint(): POINT %d IS NOT IN THE RECORD OF %zu POINTS", index, record.size());
    *value = record[static_cast<std::size_t>(index)];
    return 0;
}

int readDutCross(const char* source, int length, int first, int last, double level, int slope, int width,
                 const char* timebase, double* time)
{
    if (length <= 0)
        return record_error("readDutCross(): RECORD LENGTH %d", length);
    if (send(format(":DATA:SOURCE %s", source)) == -1 || send(format(":DATA:START %d", first)) == -1 ||
        send(format(":DATA:STOP %d", last)) == -1)
        return -1;
    std::vector<std::int16_t> record;
    double position = 0.0, scale = 0.0;
    // A null time base reads as an empty name and selects the delayed scale, as does any name
    // other than "MAIN".
    const bool main = std::string_view(timebase ? timebase : "") == "MAIN";
    if (readDutWfm(&record, width) == -1 || readDutNum(":HORIZONTAL:TRIGGER:POSITION?", &position) == -1 ||
        readDutNum(main ? ":HORIZONTAL:MAIN:SCALE?" : ":HORIZONTAL:DELAY:SCALE?", &scale) == -1)
        return -1;
    const int i = crossing_index(record, level, slope, width == 1 ? CROSS_HYSTERESIS_1 : CROSS_HYSTERESIS_2);
    if (i < 0)
        return record_error(slope == 1 ? "readDutCross(): POSITIVE CROSSING NOT FOUND"
                                       : "readDutCross(): NEGATIVE CROSSING NOT FOUND");
    // The crossing's place as a fraction of the record, less the trigger's, is multiplied by the
    // time the record spans, at 50 points per division. With length 500, first 1, i 299, position
    // 50 and scale 0.001, that is (0.6 - 0.5) * 0.001 * 10 = 0.001 s.
    const double len = length;
    *time = ((first + i) / len - position / 100.0) * scale * (len / 50.0);
    return 0;
}

// *value is input and output: it holds counts on entry and volts on return, and stays as counts
// when a query fails. At 1 V per division and offset 0, 25 counts in width 1 give 1 V, as do 6400
// counts in width 2, because the second factor is the first divided by 256.
int curveToVolts(const char* channel, int width, double* value)
{
    double volts = 0.0, offset = 0.0;
    if (readDutNum(format(":%s:VOLTS?", channel).c_str(), &volts) == -1 ||
        readDutNum(format(":%s:OFFSET?", channel).c_str(), &offset) == -1)
        return -1;
    *value = *value * volts * (width == 1 ? 0.04 : 0.00015625) + offset;
    return 0;
}

// The delay comes before each poll, the first included, so a DUT that is idle from the start still
// costs one delay. With max 0 or below there is no limit, and the loop ends only on a reply other
// than 1 or a failed query.
int busyWait(int max, int delay)
{
    for (int polls = 0;;) {
        delay_ms(delay);
        double busy = 0.0;
        if (readDutNum(":BUSY?", &busy) == -1)
            return -1;
        if (busy != 1.0)
            return 0;
        // With max 3 the third busy reply is the one that fails.
        if (max > 0 && ++polls >= max)
            return record_error("TESTERROR-> (busyWait): STUCK IN 'WAIT FOR NOT BUSY' LOOP");
    }
}

int acqRate(int interval_ms, double* rate)
{
    *rate = 0.0;
    if (interval_ms < 100)
        return 0;
    double first = 0.0, second = 0.0;
    if (readDutNum(":ACQUIRE:NUMACQ?", &first) == -1)
        return -1;
    // Only this nominal delay enters the rate, not the time the queries take. Counts of 100 and
    // then 150 over 500 ms give 50 / 500 * 1000 = 100 per second. On failure *rate stays 0.
    delay_ms(interval_ms);
    if (readDutNum(":ACQUIRE:NUMACQ?", &second) == -1)
        return -1;
    *rate = (std::trunc(second) - std::trunc(first)) / interval_ms * 1000.0;
    return 0;
}

// ---- NV constants ------------------------------------------------------------------------

int setWordConst(long address, int offset, std::int16_t value)
{
    return send(constant_set("WORDCONSTANT", address, offset, std::to_string(value)));
}

int setLongConst(long address, int offset, std::int16_t value)
{
    return send(constant_set("LONGCONSTANT", address, offset, std::to_string(value)));
}

int setFloatConst(long address, int offset, double value)
{
    // "%g" keeps six significant digits, so 1.2345678 is sent as 1.23457.
    return send(constant_set("FLOATCONST", address, offset, format("%g", value)));
}

int getWordConst(long address, int offset, std::int16_t* value)
{
    return get_integer_const("getWordConst", "WORDCONSTANT", address, offset, value);
}

int getLongConst(long address, int offset, std::int16_t* value)
{
    return get_integer_const("getLongConst", "LONGCONSTANT", address, offset, value);
}

int getFloatConst(long address, int offset, double* value)
{
    return constant_reply("getFloatConst", constant_query("FLOATCONST", address, offset), value);
}

int setDac(std::int16_t dac, std::int16_t value) { return send(format("setdac %d, %d", dac, value)); }

int setDutDateTime()
{
    // The clock is read once for both commands, so the date and the time belong to the same
    // instant even around midnight.
    const std::time_t now = station_clock().time_of_day();
    std::tm tm{};
    if (!localtime_r(&now, &tm))
        return record_error("setDutDateTime(): NO LOCAL TIME");
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. When the date cannot be
    // sent, the time is not tried.
    return send(format("DATE \"%04d-%02d-%02d\"", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) == -1 ||
                   send(format("TIME \"%02d:%02d:%02d\"", tm.tm_hour, tm.tm_min, tm.tm_sec)) == -1
               ? -1
               : 0;
}

}  // namespace vrx
