/*
 * Turns runs of one-letter codes into meter settings and, as time advances, into readings queued
 * as text for the bus. on_message() applies the codes; those that affect a measurement end in
 * restart(), which drops the waiting reading and sets the next due time. advance() ends a reading
 * once it is due, and finish_reading() formats and queues it. The text also stays in latest_, so
 * that a later message can queue it again. partly_sent_ keeps a reading that is halfway out on the
 * bus from being replaced.
 */
#include "sim/devices/hp3478a.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace vrx::sim {
namespace {

constexpr double OVER_RANGE = 1.2;  // readable up to 120 % of the range
constexpr const char* OVERLOAD_TEXT = "+9.99999E+9";

struct FunctionRow {
    MeterFunction f;
    int lowest, highest;  // its range codes
    MeterSpec spec;
};
// F1..F6.
constexpr FunctionRow FUNCTIONS[] = {
    {MeterFunction::dcv, -2, 2, {0.0003, 1e-4}}, {MeterFunction::acv, -1, 2, {0.005, 1e-3}},
    {MeterFunction::ohms, 1, 7, {0.0003, 1e-4}}, {MeterFunction::ohms4, 1, 7, {0.0003, 1e-4}},
    {MeterFunction::dca, -1, 0, {0.002, 3e-4}},  {MeterFunction::aca, -1, 0, {0.01, 1e-3}},
};

// The enum value is the index, so FUNCTIONS must keep the order of MeterFunction.
const FunctionRow& row_of(MeterFunction f) { return FUNCTIONS[static_cast<std::size_t>(f)]; }

double full_scale(int code) { return 3.0 * std::pow(10.0, code); }

// "+1.23456E+0": five decimals, the exponent without leading zeros.
std::string hp_number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.5E", v);
    std::string s = text;
    const std::size_t e = s.find('E');
    if (e == std::string::npos || e + 2 >= s.size())
        return s;
    // Starts past the E and its sign, and the last digit is never erased: E+00 becomes E+0, E-03
    // becomes E-3 and E+10 stays.
    std::size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0')
        s.erase(digits, 1);
    return s;
}

bool continuous(int trigger) { return trigger == 1 || trigger == 5; }

}  // namespace

Hp3478a::Hp3478a(World& world, int unit, std::uint32_t seed) : input_(world, Terminal::of("Dm", unit, "IN"), seed)
{
    home();
}

void Hp3478a::home()
{
    input_.set_function(MeterFunction::dcv);
    range_ = AUTORANGE;
    trigger_ = 1;
    autozero_ = true;
    digits_ = 5;
    mask_ = 0;
    status_ = 0;
    // Last, since it reads trigger_ to decide whether the meter starts measuring at once.
    restart();
}

void Hp3478a::restart()
{
    // Emptied so that on_message() cannot queue a reading taken with the old settings.
    latest_.clear();
    if (!partly_sent_)
        discard_reply();
    status_ &= static_cast<std::uint8_t>(~STB_DATA_READY);
    measuring_ = continuous(trigger_);
    due_ = now() + READING_US;
}

bool Hp3478a::set_function(int n)
{
    if (n < 1 || n > static_cast<int>(std::size(FUNCTIONS)))
        return false;
    const FunctionRow& row = FUNCTIONS[static_cast<std::size_t>(n - 1)];
    input_.set_function(row.f);
    // A fixed range is carried over to the new function and held within its codes: R7 on ohms
    // becomes R2 on DCV.
    if (range_ != AUTORANGE)
        range_ = std::clamp(range_, row.lowest, row.highest);
    return true;
}

bool Hp3478a::set_range(int n)
{
    // The limits are those of the function now set, so from DCV "F3R7" is taken but "R7F3" is
    // refused at R7.
    const FunctionRow& row = row_of(input_.function());
    if (n != AUTORANGE && (n < row.lowest || n > row.highest))
        return false;
    range_ = n;
    return true;
}

std::uint8_t Hp3478a::serial_poll_byte()
{
    std::uint8_t b = static_cast<std::uint8_t>(status_ | (internal_error ? STB_INTERNAL : 0));
    // Worked out before status_ is cleared, because requests_service() reads it.
    if (requests_service())
        b |= STB_RQS;
    // Reported once, to the poll that reads it.
    status_ = 0;
    return b;
}

bool Hp3478a::requests_service() const
{
    return !knobs.no_srq && ((status_ | (internal_error ? STB_INTERNAL : 0)) & mask_) != 0;
}

void Hp3478a::trigger()
{
    ++triggers_;
    if (continuous(trigger_) || trigger_ == 4)
        return;
    // In T2 or T3 a trigger during a reading puts its due time back to a full READING_US from now.
    measuring_ = true;
    due_ = now() + READING_US;
}

void Hp3478a::device_clear()
{
    MessageDevice::device_clear();
    // Cleared before home(), because restart() leaves a partly sent reply in the queue.
    partly_sent_ = false;
    home();
}

void Hp3478a::advance(Micros now_us)
{
    MessageDevice::advance(now_us);
    if (!measuring_ || busy || now_us < due_)
        return;
    finish_reading();
    // The next period counts from now_us, not from the old due time, so a late call yields one
    // reading and not a run of overdue ones.
    if (continuous(trigger_))
        due_ = now_us + READING_US;
    else
        measuring_ = false;
}

Micros Hp3478a::quiet_until() const
{
    // A reading under way ends by itself when it falls due.
    const Micros message = message_quiet_until();
    return measuring_ && !busy ? std::min(message, due_) : message;
}

bool Hp3478a::talk_byte(std::uint8_t* byte, bool* eoi)
{
    if (!MessageDevice::talk_byte(byte, eoi))
        return false;
    partly_sent_ = *byte != '\n';
    return true;
}

void Hp3478a::finish_reading()
{
    if (fail_reading) {
        status_ |= STB_INTERNAL;
        return;
    }
    const FunctionRow& row = row_of(input_.function());
    const double value = input_.true_value();
    int range = range_;
    if (range == AUTORANGE) {
        // The highest range stands when none fits, as for an open ohms input. 5 V DC passes over
        // 0.03, 0.3 and 3 V and settles on r = 1, 30 V. Full scale is the limit here, so 3.2 V
        // also goes to 30 V, though a fixed R0 reads up to 3.6 V.
        range = row.highest;
        for (int r = row.lowest; r <= row.highest; ++r) {
            if (std::fabs(value) <= full_scale(r)) {
                range = r;
                break;
            }
        }
    }
    const double fs = full_scale(range);
    // One count is fs / counts: on the 30 V range N5 gives 30 / 300000 = 0.1 mV and N3 gives 10
    // mV.
    const double counts = 3.0 * std::pow(10.0, digits_);  // 300000 at 5 1/2 digits
    if (!std::isfinite(value) || std::fabs(value) > OVER_RANGE * fs)
        latest_ = OVERLOAD_TEXT;
    else
        latest_ = hp_number(input_.reading(value, fs, fs / counts, row.spec));
    status_ |= STB_DATA_READY;
    // With a reading halfway out, the new text stays in latest_ until a later reading replaces it
    // or a later message queues it.
    if (!partly_sent_) {
        discard_reply();
        reply(latest_);
    }
}

void Hp3478a::on_message(const std::string& message)
{
    std::size_t i = 0;
    // Numbers are one digit long: "R10" is R1 followed by a stray 0, which is refused. The first
    // refused code ends the message, and the codes before it stay in force.
    auto digit = [&](int* out) {
        if (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i]))) {
            *out = message[i++] - '0';
            return true;
        }
        return false;
    };
    bool refused = false;
    while (i < message.size() && !refused) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(message[i++])));
        int n = 0;
        switch (c) {
        case ' ':
        case '\t':
        case ',':
        case '\r':
        case '\n':
            break;
        case 'F':
            refused = !digit(&n) || !set_function(n);
            if (!refused)
                restart();
            break;
        case 'R':
            if (i < message.size() && std::toupper(static_cast<unsigned char>(message[i])) == 'A') {
                ++i;
                n = AUTORANGE;
            } else {
                const bool negative = i < message.size() && message[i] == '-';
                if (negative)
                    ++i;
                if (!digit(&n)) {
                    refused = true;
                    break;
                }
                n = negative ? -n : n;
            }
            refused = !set_range(n);
            if (!refused)
                restart();
            break;
        case 'T':
            refused = !digit(&n) || n < 1 || n > 5;
            if (!refused) {
                trigger_ = n;
                restart();
            }
            break;
        case 'Z':
            refused = !digit(&n) || n > 1;
            if (!refused) {
                autozero_ = n == 1;
                restart();
            }
            break;
        case 'N':
            refused = !digit(&n) || n < 3 || n > 5;
            if (!refused) {
                digits_ = n;
                restart();
            }
            break;
        case 'M': {
            int hi = 0, lo = 0;
            // isdigit() lets 8 and 9 through, hence the octal test. M05 gives 0 * 8 + 5 = 5, a
            // request for a ready reading or a refused code. The measurement is not restarted.
            refused = !digit(&hi) || !digit(&lo) || hi > 7 || lo > 7;
            if (!refused)
                mask_ = static_cast<std::uint8_t>(hi * 8 + lo);
            break;
        }
        case 'H':
            refused = !digit(&n) || n > 6;
            if (!refused) {
                home();
                if (n > 0)
                    (void)set_function(n);
                restart();
            }
            break;
        case 'K':
            status_ = 0;
            break;
        case 'D':
            // D1 the normal display; D2 and D3 show the rest of the message.
            refused = !digit(&n) || n < 1 || n > 3;
            if (n >= 2)
                i = message.size();
            break;
        default:
            refused = true;
            break;
        }
    }
    if (refused)
        status_ |= STB_SYNTAX;
    // A message took away the reading that was waiting; it is still the latest.
    if (!latest_.empty() && !partly_sent_)
        reply(latest_);
}

}  // namespace vrx::sim
