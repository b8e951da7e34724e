/*
 * Plays a calibrator whose settings end up as signals on two sets of terminals, the front ones and
 * the scope head. Each setting goes through on_unit, which checks it against the row of RANGES for
 * the selected output and shape, stores it and calls drive to work out both signals again. A
 * refused value changes neither the stored state nor the terminals. A reset holds back the
 * operation-complete bit until busy_until_, and advance raises it once simulated time gets there.
 */
#include "sim/devices/wt9100.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace vrx::sim {
namespace {

// Twice the square root of two, for a sine: 1 V rms is 2.828 V peak to peak.
constexpr double VPP_PER_VRMS = 2.8284271;
constexpr double EDGE_RISE_S = 500e-12;
constexpr double MARKER_VOLTS = 1.0, MARKER_DUTY = 0.05;
constexpr double HEAD_OHMS = 50.0;  // the scope head's sine, edge and markers are given into 50 ohms

// What each function can give: |volts| (or Vpp) from low to high, and its
// frequency range (none for DC).
struct Range {
    // The output and shape together are the key, since the same word, such as DC, stands under
    // both outputs with different limits.
    Wt9100::Output output;
    Wt9100::Shape shape;
    const char* word;  // as SHAPe takes it (the short form)
    const char* long_word;
    double volts_low, volts_high;
    double hz_low, hz_high;  // 0, 0: no frequency
};
// The marker row's volts run from 0 to 0, so VOLTage takes only 0 there; the level comes from
// MARKER_VOLTS.
constexpr Range RANGES[] = {
    {Wt9100::Output::front, Wt9100::Shape::dc, "DC", "DC", 0.0, 1050.0, 0.0, 0.0},
    {Wt9100::Output::front, Wt9100::Shape::sine, "SIN", "SINUSOID", 0.0, 1050.0, 10.0, 100e3},
    {Wt9100::Output::scope, Wt9100::Shape::dc, "DC", "DC", 0.0, 200.0, 0.0, 0.0},
    {Wt9100::Output::scope, Wt9100::Shape::sine, "SIN", "SINUSOID", 0.005, 5.56, 10.0, 1.1e9},
    {Wt9100::Output::scope, Wt9100::Shape::square, "SQU", "SQUARE", 0.001, 200.0, 10.0, 100e3},
    {Wt9100::Output::scope, Wt9100::Shape::edge, "EDGE", "EDGE", 0.005, 2.5, 10.0, 1e6},
    {Wt9100::Output::scope, Wt9100::Shape::markers, "MARK", "MARKER", 0.0, 0.0, 0.2, 1e9},
};
constexpr double FRONT_AMPS_HIGH = 20.0;

const Range* range_of(Wt9100::Output o, Wt9100::Shape s)
{
    for (const Range& r : RANGES) {
        if (r.output == o && r.shape == s)
            return &r;
    }
    return nullptr;
}

// An option written without "=" arrives with an empty value, so the bare word switches it on; a
// word not listed here reads as off, without an error.
bool flag(const std::string& v) { return v.empty() || v == "1" || v == "yes" || v == "on"; }

}  // namespace

// Returns 1 for a key taken, 0 for one that is not its own, so the caller can try the common
// knobs, and -1 with *why filled for a bad value.
int Wt9100::apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
{
    long v = 0;
    if (key == "scope" || key == "front") {
        if (!parse_terminal(value, key == "scope" ? &c.scope : &c.front)) {
            *why = "BAD " + key + " " + value;
            return -1;
        }
    } else if (key == "reset_ms") {
        if (!parse_long(value, 10, 0, 100000000, &v)) {
            *why = "BAD reset_ms";
            return -1;
        }
        c.reset_ms = v;
    } else if (key == "reset_never") {
        c.reset_never = flag(value);
    } else if (key == "error_esr") {
        if (!parse_long(value, 0, 0, 255, &v)) {
            *why = "BAD error_esr";
            return -1;
        }
        c.error_esr = static_cast<std::uint8_t>(v);
    } else if (key == "error_code") {
        if (!parse_long(value, 10, -32768, 32767, &v)) {
            *why = "BAD error_code";
            return -1;
        }
        c.error_code = static_cast<int>(v);
    } else if (key == "flatness_db" || key == "seed") {
        return apply_sine_option(c.sine, key, value, why);
    } else {
        return 0;
    }
    return 1;
}

Wt9100::Wt9100(World& world, const Config& config)
    : ScpiDevice("WAVETEK,9100,91004471,1.4"), world_(world), config_(config)
{
    // Puts both terminals in their off state at once and counts as a reset, so resets() is 1 on a
    // new instrument.
    reset();
    // Undoes the busy time reset() has just set: an *OPC right after construction need not wait
    // for reset_ms.
    busy_until_ = 0;
}

// Held until the next setting and used up by it; an esr of 0 disarms it.
void Wt9100::fail_next_setting(std::uint8_t esr, int code)
{
    next_esr_ = esr;
    next_code_ = code;
}

void Wt9100::reset()
{
    ++resets_;
    active_ = Output::front;
    shape_ = Shape::dc;
    front_current_ = false;
    volts_ = amps_ = 0.0;
    hz_ = 1000.0;
    on_ = false;
    // Milliseconds to microseconds: the default 500 ends the reset 500000 us from now.
    busy_until_ = now() + static_cast<Micros>(config_.reset_ms) * 1000;
    drive();
}

// Sets the event bit now, or leaves opc_pending_ for advance to settle while a reset is running.
// With reset_never it stays pending.
void Wt9100::operation_complete()
{
    if (config_.reset_never || now() < busy_until_)
        opc_pending_ = true;
    else
        set_esr_bits(ESR_OPC);
}

void Wt9100::advance(Micros now_us)
{
    ScpiDevice::advance(now_us);
    if (opc_pending_ && !config_.reset_never && now_us >= busy_until_) {
        opc_pending_ = false;
        set_esr_bits(ESR_OPC);
    }
}

Micros Wt9100::quiet_until() const
{
    // A held-back *OPC completes by itself once the reset is over.
    const Micros message = message_quiet_until();
    // With reset_never no completion is coming, so busy_until_ must not be offered as a time to
    // wake up.
    return opc_pending_ && !config_.reset_never ? std::min(message, busy_until_) : message;
}

// Takes the short or the long word in either case and nothing between: "sin" and "Sinusoid" match,
// "SINU" does not. Without a match the old function stays as it was.
bool Wt9100::select(Output output, const std::string& word)
{
    const std::string w = upper_case(word);
    for (const Range& r : RANGES) {
        if (r.output == output && (w == r.word || w == r.long_word)) {
            active_ = output;
            shape_ = r.shape;
            on_ = false;  // a new function starts with its output off
            // The frequency carries over from the old function and is pulled into the new range:
            // markers at 1e9 Hz followed by the edge give 1e6 Hz. DC leaves it alone.
            if (r.hz_high > 0.0)
                hz_ = std::clamp(hz_, r.hz_low, r.hz_high);
            drive();
            return true;
        }
    }
    return false;
}

bool Wt9100::on_unit(const ScpiUnit& u)
{
    const bool setting = !u.query;
    // Stands ahead of the header matching, so the forced error replaces the setting whatever it
    // is, and nothing is stored. The one-shot error goes before the configured one, which strikes
    // each time.
    if (setting && (next_esr_ || config_.error_esr)) {
        const std::uint8_t esr = next_esr_ ? next_esr_ : config_.error_esr;
        error(next_esr_ ? next_code_ : config_.error_code, "Forced error", esr);
        next_esr_ = 0;
        return true;
    }
    const Range* r = range_of(active_, shape_);
    double v = 0.0;
    std::string unit;
    bool b = false;
    if (scpi_match(u.header, "[SOURce]:FUNCtion:SHAPe")) {
        if (!select(Output::front, u.args))
            refuse();
    } else if (scpi_match(u.header, "[SOURce]:SCOPe:SHAPe")) {
        if (!select(Output::scope, u.args))
            refuse();
    } else if (scpi_match(u.header, "[SOURce]:VOLTage")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "V"))
            return refuse();
        const double size = std::fabs(v);
        // The range holds for the size, so DC may be negative: -5 passes on the front DC row,
        // while a sine refuses it.
        if (!r || (shape_ != Shape::dc && v < 0.0) || size < r->volts_low || size > r->volts_high)
            return refuse();
        volts_ = v;
        // Volts and amperes share the front terminals; the one set last decides what drive puts
        // there.
        if (active_ == Output::front)
            front_current_ = false;
        drive();
    } else if (scpi_match(u.header, "[SOURce]:CURRent")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "A"))
            return refuse();
        if (active_ != Output::front || shape_ != Shape::dc) {
            error(-221, "Settings conflict", ESR_EXE);
            return true;
        }
        if (std::fabs(v) > FRONT_AMPS_HIGH)
            return refuse();
        amps_ = v;
        front_current_ = true;
        drive();
    } else if (scpi_match(u.header, "[SOURce]:FREQuency")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "HZ"))
            return refuse();
        // A DC row has 0 as its upper frequency, and so refuses FREQuency altogether.
        if (!r || r->hz_high == 0.0 || v < r->hz_low || v > r->hz_high)
            return refuse();
        hz_ = v;
        drive();
    } else if (scpi_match(u.header, "OUTPut:[STATe]")) {
        if (u.query) {
            reply(on_ ? "1" : "0");
        } else if (scpi_bool(u.args, &b)) {
            on_ = b;
            drive();
        } else {
            refuse();
        }
    } else if (scpi_match(u.header, "OUTPut:COMPensation") || scpi_match(u.header, "[SOURce]:RESistance")) {
        // The meter calibrator's: taken, nothing on the terminals.
    } else {
        return false;
    }
    return true;
}

void Wt9100::drive()
{
    // Builds the signal afresh from the stored settings, so it can be called after any change.
    Signal s;  // off
    if (on_) {
        const bool scope = active_ == Output::scope;
        switch (shape_) {
        case Shape::dc:
            s = !scope && front_current_ ? Signal::current(amps_) : Signal::dc(volts_);
            break;
        case Shape::sine:
            if (scope) {
                // Decibels to a voltage ratio: an error of 0.1 dB gives a gain of about 1.0116.
                const double gain = std::pow(10.0, flatness_error_db(config_.sine, hz_) / 20.0);
                // Doubled because a 50 ohm load halves what comes from behind 50 ohms: a setting
                // of 1 V is driven as 2 V and reads 1 V at a matched input.
                s = Signal::sine(2.0 * volts_ * gain, hz_, 0.0, HEAD_OHMS);
            } else {
                s = Signal::sine(volts_ * VPP_PER_VRMS, hz_);
            }
            break;
        case Shape::square:
            s = Signal::square(volts_, hz_);
            break;
        case Shape::edge:
            s = Signal::square(2.0 * volts_, hz_, 0.0, HEAD_OHMS);
            // The full name is needed, as plain Shape means Wt9100::Shape inside this class.
            s.shape = vrx::sim::Shape::edge;
            s.rise = EDGE_RISE_S;
            break;
        case Shape::markers:
            // A swing of 2 V about an offset of 1 V runs from 0 to 2 V open, which is 0 to 1 V
            // into 50 ohms.
            s = Signal::square(2.0 * MARKER_VOLTS, hz_, MARKER_VOLTS, HEAD_OHMS);
            s.shape = vrx::sim::Shape::markers;
            s.duty = MARKER_DUTY;
            break;
        }
    }
    // Both terminals are written each time, the unselected one with an empty signal, so a change
    // of output takes the old signal away.
    world_.drive(config_.scope, active_ == Output::scope ? s : Signal{});
    world_.drive(config_.front, active_ == Output::front ? s : Signal{});
}

}  // namespace vrx::sim
