/*
 * Runs a multimeter's statements one by one and takes readings that end some time after they are
 * asked for. on_message() splits the text and run_statement() acts on each piece at once, so a
 * refused statement sets code_ but does not stop the ones after it. SEND only notes a due time;
 * advance() later calls finish_reading(), which chooses the range, queues the reply and may set
 * code_. There is one code_, so a newer code replaces one not yet polled.
 */
#include "sim/devices/rm72.h"

#include <cmath>
#include <cstdio>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr int RANGE_MAX = 6;
constexpr double OVER_RANGE = 1.2;  // readable up to 120 % of the range
constexpr double COUNTS = 200000.0;
constexpr double OVERLOAD_READING = 9.99999e9;

struct FunctionRow {
    const char* word;
    MeterFunction f;
    MeterSpec spec;
};
constexpr FunctionRow FUNCTIONS[] = {
    {"DCV", MeterFunction::dcv, {0.0005, 1e-4}}, {"ACV", MeterFunction::acv, {0.003, 5e-4}},
    {"OHMS", MeterFunction::ohms, {0.0005, 2e-4}}, {"DCA", MeterFunction::dca, {0.001, 1e-4}},
    {"ACA", MeterFunction::aca, {0.003, 5e-4}},
};

// A function without a row falls back to DCV.
const FunctionRow& row_of(MeterFunction f)
{
    for (const FunctionRow& r : FUNCTIONS) {
        if (r.f == f)
            return r;
    }
    return FUNCTIONS[0];
}

// The full scale of range 1-6 for the function.
double full_scale(MeterFunction f, int range)
{
    const double decade = 0.02 * std::pow(10.0, range);  // 0.2, 2, ... 20000
    switch (f) {
    case MeterFunction::dcv:
        return range >= 5 ? 1000.0 : decade;
    case MeterFunction::acv:
        return range >= 5 ? 500.0 : decade;
    case MeterFunction::dca:
    case MeterFunction::aca:
        return range >= 5 ? 2.0 : decade / 1000.0;
    default:
        return decade * 1000.0;
    }
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.6E", v);
    return text;
}

}  // namespace

Rm72::Rm72(World& world, int unit, std::uint32_t seed) : input_(world, Terminal::of("Dm", unit, "IN"), seed)
{
    power_on();
}

// Also serves INIT, so a reading under way is dropped and DATA? gives zero afterwards; the knobs
// keep their values.
void Rm72::power_on()
{
    input_.set_function(MeterFunction::dcv);
    range_ = 0;
    trig_ = false;
    opc_ = false;
    code_ = 0;
    reading_ = false;
    last_ = 0.0;
}

std::uint8_t Rm72::serial_poll_byte()
{
    // Returns before code_ is touched, so a waiting code survives until the knob is off.
    if (internal_error)
        return STB_REFUSED;
    // Reported once, to the poll that reads it.
    const std::uint8_t b = code_;
    code_ = 0;
    return b;
}

bool Rm72::requests_service() const { return !knobs.no_srq && (internal_error || (code_ & STB_RQS)); }

// Drops a pending reading and its code, but keeps function, range and the last reading.
void Rm72::device_clear()
{
    MessageDevice::device_clear();
    reading_ = false;
    code_ = 0;
}

void Rm72::advance(Micros now_us)
{
    MessageDevice::advance(now_us);
    // While busy is set the reading stays pending; it ends at the first advance() after busy is
    // cleared, if due.
    if (reading_ && !busy && now_us >= due_)
        finish_reading();
}

void Rm72::finish_reading()
{
    reading_ = false;
    // A failed reading queues no reply, leaves last_ as it was and reports 98 even with OPC OFF.
    if (fail_reading) {
        code_ = STB_REFUSED;
        return;
    }
    const FunctionRow& f = row_of(input_.function());
    const double value = input_.true_value();
    int range = range_;
    // Takes the lowest range whose full scale holds the value: 0.22 V goes to range 2, though a
    // fixed range 1 would read it, up to 0.24 V. If none fits, as with 1100 V DC, RANGE_MAX stays
    // and the 120 % rule decides. range_ itself remains 0.
    if (range == 0) {
        range = RANGE_MAX;
        for (int r = 1; r <= RANGE_MAX; ++r) {
            if (std::fabs(value) <= full_scale(f.f, r)) {
                range = r;
                break;
            }
        }
    }
    const double fs = full_scale(f.f, range);
    const bool over = !std::isfinite(value) || std::fabs(value) > OVER_RANGE * fs;
    last_ = over ? OVERLOAD_READING : input_.reading(value, fs, fs / COUNTS, f.spec);
    reply(number(last_));
    if (opc_)
        code_ = over ? STB_OVER_RANGE : STB_READING;
}

void Rm72::on_message(const std::string& message)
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

void Rm72::run_statement(const std::string& statement)
{
    const std::size_t sp = statement.find_first_of(" \t");
    const std::string word = upper_case(statement.substr(0, sp));
    const std::string arg = sp == std::string::npos ? std::string() : upper_case(trim(statement.substr(sp + 1)));
    const bool bare = arg.empty();
    if (word == "INIT" && bare) {
        power_on();
    } else if (word == "FUNC" && !bare) {
        for (const FunctionRow& r : FUNCTIONS) {
            if (arg == r.word) {
                input_.set_function(r.f);
                return;
            }
        }
        code_ = STB_REFUSED;
    } else if (word == "RANGE" && !bare) {
        long n = 0;
        if (!parse_long(arg, 10, 0, RANGE_MAX, &n)) {
            code_ = STB_REFUSED;
            return;
        }
        range_ = static_cast<int>(n);
    } else if (word == "MODE" && (arg == "RUN" || arg == "TRIG")) {
        trig_ = arg == "TRIG";
    } else if (word == "OPC" && (arg == "ON" || arg == "OFF")) {
        opc_ = arg == "ON";
        // Withdraws only the codes of a finished reading; a 98 still waits for its poll.
        if (!opc_ && (code_ == STB_READING || code_ == STB_OVER_RANGE))
            code_ = 0;
    } else if (word == "SEND" && bare) {
        // A second SEND before the first has ended restarts the wait, and one reply comes for
        // both. Function and range are looked up at the end, so "SEND;FUNC ACV" measures AC volts.
        reading_ = true;
        due_ = now() + READING_US;
    } else if (word == "FUNC?" && bare) {
        reply(std::string("FUNC ") + row_of(input_.function()).word);
    } else if (word == "RANGE?" && bare) {
        reply("RANGE " + std::to_string(range_));
    } else if (word == "SET?" && bare) {
        reply(std::string("FUNC ") + row_of(input_.function()).word + ";RANGE " + std::to_string(range_) +
              (trig_ ? ";MODE TRIG" : ";MODE RUN") + (opc_ ? ";OPC ON" : ";OPC OFF"));
    } else if (word == "DATA?" && bare) {
        reply("DATA " + number(last_));
    } else {
        // Known words with a wrong or needless argument land here too, such as "SEND 1" or a bare
        // "FUNC".
        code_ = STB_REFUSED;
    }
}

}  // namespace vrx::sim
