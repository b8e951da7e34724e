/*
 * Simulates a multimeter that is set by short codes and offers its latest reading as the default
 * answer. on_message() changes the settings and the time at which a reading falls due; advance()
 * ends the reading once that time has come and, with the internal trigger, schedules the next.
 * finish_reading() queues its text unless a reply is partly sent or a G answer still waits, and
 * talk_byte() keeps those two flags current. Status bits collect until a serial poll takes them,
 * and ask for service where the mask allows.
 */
#include "sim/devices/fluke884x.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>

namespace vrx::sim {
namespace {

constexpr double OVER_RANGE = 1.2;  // readable up to 120 % of the range
// The step of a reading is the full scale divided by this: 10 uV on the 2 V range.
constexpr double COUNTS = 200000.0;
constexpr const char* OVERLOAD_TEXT = "+9.99999E+9";
constexpr int LOWEST = 8;  // the 20 mV / 20 ohm range
constexpr long NUMBER_MAX = 999999;

enum class Kind { volts, ohms, amps };
struct FunctionRow {
    MeterFunction f;
    Kind kind;
    MeterSpec spec;
};
// F1..F6.
constexpr FunctionRow FUNCTIONS[] = {
    {MeterFunction::dcv, Kind::volts, {0.0002, 1e-4}},  {MeterFunction::acv, Kind::volts, {0.005, 1e-3}},
    {MeterFunction::ohms, Kind::ohms, {0.0002, 1e-4}},  {MeterFunction::ohms4, Kind::ohms, {0.0002, 1e-4}},
    {MeterFunction::dca, Kind::amps, {0.002, 2e-4}},    {MeterFunction::aca, Kind::amps, {0.01, 1e-3}},
};

// The enum value is the index, so the table must keep the order of MeterFunction. G0 relies on the
// same order when it reports the function plus one.
const FunctionRow& row_of(MeterFunction f) { return FUNCTIONS[static_cast<std::size_t>(f)]; }

// The ranges a function has, smallest first.
constexpr int VOLT_RANGES[] = {8, 1, 2, 3, 4, 5};
// Autorange takes the first range that fits and falls back to the last, so the order matters; code
// 8 stands first because it is the smallest range.
constexpr int OHM_RANGES[] = {8, 1, 2, 3, 4, 5, 6};
constexpr int AMP_RANGES[] = {2, 3, 4, 5};

std::span<const int> ranges_of(Kind k)
{
    switch (k) {
    case Kind::volts:
        return VOLT_RANGES;
    case Kind::ohms:
        return OHM_RANGES;
    case Kind::amps:
        return AMP_RANGES;
    }
    return VOLT_RANGES;
}

bool has_range(Kind k, int r)
{
    for (int own : ranges_of(k)) {
        if (own == r)
            return true;
    }
    return false;
}

double full_scale(MeterFunction f, int r)
{
    // Range 1 gives 0.2 and range 3 gives 20. Code 8 lies outside this progression and needs its
    // own value.
    const double decade = r == LOWEST ? 0.02 : 0.02 * std::pow(10.0, r);  // 0.2 .. 2000
    switch (row_of(f).kind) {
    case Kind::volts:
        // The progression would give 2000 V here; the top volts range ends lower, at a limit that
        // differs between DC and AC.
        if (r == 5)
            return f == MeterFunction::dcv ? 1000.0 : 700.0;
        return decade;
    case Kind::ohms:
        // Range 1 becomes 200 ohms and range 6 becomes 20 Mohm.
        return decade * 1000.0;
    case Kind::amps:
        // Range 2 becomes 2 mA and range 5 becomes 2 A.
        return decade / 1000.0;
    }
    return decade;
}

}  // namespace

Fluke884x::Fluke884x(World& world, int unit, std::uint32_t seed, std::string model)
    : input_(world, Terminal::of("Dm", unit, "IN"), seed), model_(std::move(model))
{
    power_on();
}

void Fluke884x::power_on()
{
    input_.set_function(MeterFunction::dcv);
    range_ = 0;
    rate_ = 0;
    trigger_ = 0;
    mask_ = 0;
    status_ = 0;
    entered_ = 0;
    latest_.clear();
    // A reply that has begun to go out is left in place, so that the listener still gets the rest
    // of it.
    if (!partly_sent_)
        discard_reply();
    measuring_ = true;
    due_ = now() + READING_US;
}

void Fluke884x::start_reading()
{
    measuring_ = true;
    due_ = now() + READING_US;
}

// Autorange is worked out afresh from the present input: 3 V DC exceeds 0.02, 0.2 and 2, fits 20
// and gives range 3. An infinite value fits none and gets the largest.
int Fluke884x::range_in_use() const
{
    if (range_ != 0)
        return range_;
    const MeterFunction f = input_.function();
    const double value = std::fabs(input_.true_value());
    const std::span<const int> ranges = ranges_of(row_of(f).kind);
    for (int r : ranges) {
        if (value <= full_scale(f, r))
            return r;
    }
    return ranges.back();
}

std::uint8_t Fluke884x::serial_poll_byte()
{
    std::uint8_t b = static_cast<std::uint8_t>(status_ | (internal_error ? STB_ERROR : 0));
    // Must come before status_ is cleared, or the request that led to the poll would be missing
    // from the byte.
    if (requests_service())
        b |= STB_RQS;
    // Reported once, to the poll that reads it.
    status_ = 0;
    return b;
}

bool Fluke884x::requests_service() const
{
    return !knobs.no_srq && ((status_ | (internal_error ? STB_ERROR : 0)) & mask_) != 0;
}

void Fluke884x::trigger() { start_reading(); }

void Fluke884x::device_clear()
{
    MessageDevice::device_clear();
    // Both flags are dropped first, because power_on() keeps the queued reply while partly_sent_
    // is set.
    partly_sent_ = false;
    answer_waiting_ = false;
    power_on();
}

void Fluke884x::advance(Micros now_us)
{
    MessageDevice::advance(now_us);
    if (!measuring_ || busy || now_us < due_)
        return;
    finish_reading();
    // The next reading counts from now_us and not from the old due time, so a late call does not
    // set off a run of overdue readings.
    if (trigger_ == 0)
        due_ = now_us + READING_US;
    else
        measuring_ = false;
}

bool Fluke884x::talk_byte(std::uint8_t* byte, bool* eoi)
{
    if (!MessageDevice::talk_byte(byte, eoi))
        return false;
    // A newline marks the end of a reply; after any other byte the reply counts as partly sent.
    partly_sent_ = *byte != '\n';
    if (*byte == '\n')
        answer_waiting_ = false;
    return true;
}

void Fluke884x::finish_reading()
{
    if (fail_reading) {
        // latest_ keeps the previous reading, and no reading bit is set.
        status_ |= STB_ERROR;
        return;
    }
    const FunctionRow& row = row_of(input_.function());
    const double value = input_.true_value();
    const double fs = full_scale(row.f, range_in_use());
    // On the 2 V range 2.3 V is still read, while 2.5 V is an overload.
    if (!std::isfinite(value) || std::fabs(value) > OVER_RANGE * fs) {
        latest_ = OVERLOAD_TEXT;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%+.5E", input_.reading(value, fs, fs / COUNTS, row.spec));
        latest_ = text;
    }
    status_ |= STB_READING;
    // An unread older reading is replaced by the new one. When either flag is set, the new text is
    // only kept in latest_.
    if (!partly_sent_ && !answer_waiting_) {
        discard_reply();
        reply(latest_);
    }
}

void Fluke884x::answer(const std::string& text)
{
    // The answer takes the place of a waiting reading, and of an earlier answer too: "G0G1" leaves
    // only the mask.
    discard_reply();
    reply(text);
    answer_waiting_ = true;
}

void Fluke884x::on_message(const std::string& message)
{
    answer_waiting_ = false;
    std::size_t i = 0;
    // Takes exactly one digit, or moves nothing. In "R12" the range is 1, and the "2" is then
    // refused as a code of its own.
    auto digit = [&](int* out) {
        if (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i]))) {
            *out = message[i++] - '0';
            return true;
        }
        return false;
    };
    bool refused = false;
    // The first refused code ends the message: the codes before it stay in force, and those after
    // it are not looked at.
    while (i < message.size() && !refused) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(message[i++])));
        int n = 0;
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        case 'F':
            refused = !digit(&n) || n < 1 || n > static_cast<int>(std::size(FUNCTIONS));
            if (!refused) {
                const FunctionRow& row = FUNCTIONS[static_cast<std::size_t>(n - 1)];
                input_.set_function(row.f);
                // A fixed range survives when the new function has it: R3 carries over from ohms
                // to volts, while R6 falls back to autorange.
                if (range_ != 0 && !has_range(row.kind, range_))
                    range_ = 0;
                // Without this, the end of on_message() would queue a reading of the old function.
                // The new due time gives the next reading a full period under the new setting.
                latest_.clear();
                due_ = now() + READING_US;
            }
            break;
        case 'R':
            refused = !digit(&n) || (n != 0 && !has_range(row_of(input_.function()).kind, n));
            if (!refused) {
                range_ = n;
                latest_.clear();
                due_ = now() + READING_US;
            }
            break;
        case 'S':
            refused = !digit(&n) || n > 2;
            // The rate is only kept for G0; the time a reading takes does not depend on it.
            if (!refused)
                rate_ = n;
            break;
        case 'T':
            refused = !digit(&n) || n > 3;
            if (!refused) {
                trigger_ = n;
                // T0 starts the continuous readings; T1 to T3 also drop a reading that is under
                // way.
                measuring_ = trigger_ == 0;
                due_ = now() + READING_US;
            }
            break;
        case '?':
            start_reading();
            break;
        case 'N': {
            long v = 0;
            int d = 0, count = 0;
            // Digits stop being added once the value passes NUMBER_MAX, so v cannot overflow
            // however long the number is.
            while (digit(&d) && v <= NUMBER_MAX) {
                v = v * 10 + d;
                ++count;
            }
            refused = count == 0 || v > NUMBER_MAX;
            if (!refused)
                entered_ = v;
            break;
        }
        case 'P':
            // Uses the number of the last N, which may have come in an earlier message. "N48P1"
            // enables both 16 and 32; above 255 it would not fit the mask.
            refused = !digit(&n) || n != 1 || entered_ > 255;
            if (!refused)
                mask_ = static_cast<std::uint8_t>(entered_);
            break;
        case 'X':
            refused = !digit(&n) || n != 0;
            if (!refused)
                status_ &= static_cast<std::uint8_t>(~STB_ERROR);
            break;
        case 'G':
            refused = !digit(&n);
            if (refused)
                break;
            if (n == 0) {
                // After power-on with 3 V at the input this gives "1300".
                char text[48];
                std::snprintf(text, sizeof text, "%d%d%d%d", static_cast<int>(input_.function()) + 1,
                              range_in_use(), rate_, trigger_);
                answer(text);
            } else if (n == 1) {
                answer(std::to_string(mask_));
            } else if (n == 8) {
                answer("FLUKE," + model_ + ",0,V1.0");
            } else {
                refused = true;
            }
            break;
        case '*':
            power_on();
            break;
        default:
            refused = true;
            break;
        }
    }
    if (refused)
        status_ |= STB_ERROR;
    // A message took away the reading that was waiting; it is still the latest.
    if (!answer_waiting_ && !latest_.empty())
        reply(latest_);
}

}  // namespace vrx::sim
