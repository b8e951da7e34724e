/*
 * Applies key=value options to a Config through a table that pairs each key with a setter.
 * apply_option() finds the row and runs its setter, which parses the text with the small helpers
 * above the table, checks its range and stores it. Most settings stand alone, but a few setters
 * also adjust a related field, so that one option is enough to switch a fault on. The setters
 * share no state other than the Config they are given.
 */
#include "sim/devices/vrx20_config.h"

#include <strings.h>

#include "platform/text.h"
#include "sim/devices/vrx20_diag.h"

namespace vrx::sim::vrx20 {
namespace {

// An empty value means true, so a knob can be given without one. Case is ignored, and an unknown
// word leaves *out as it was.
bool flag(const std::string& v, bool* out)
{
    const std::string l = lower_case(v);
    if (l.empty() || l == "1" || l == "yes" || l == "on" || l == "true")
        *out = true;
    else if (l == "0" || l == "no" || l == "off" || l == "false")
        *out = false;
    else
        return false;
    return true;
}

bool whole(const std::string& v, long low, long high, long* out) { return parse_long(v, 0, low, high, out); }

// A number from low to high (a NaN is neither).
bool number(const std::string& v, double low, double high, double* out)
{
    // Parsed into a local, so a refused value leaves *out unchanged.
    double d = 0.0;
    if (!parse_double(v, &d) || !(d >= low && d <= high))
        return false;
    *out = d;
    return true;
}

// Splits "a|b|c" (error-log entries) or "a,b" (areas).
std::vector<std::string> split(const std::string& v, char sep)
{
    // Parts are trimmed and empty ones dropped: "a,,b" gives two parts and "" gives none.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= v.size()) {
        std::size_t end = v.find(sep, start);
        if (end == std::string::npos)
            end = v.size();
        const std::string part = trim(v.substr(start, end - start));
        if (!part.empty())
            out.push_back(part);
        // For the last part end is v.size(), so start passes the size and the loop ends.
        start = end + 1;
    }
    return out;
}

// "1,3": channels 1 and 3, as bits 1 << (c - 1).
bool channel_set(const std::string& v, int* bits)
{
    // Collected in a local so that a bad part leaves *bits alone; "1,3" gives 1 | 4 = 5, and a
    // repeated channel changes nothing.
    int b = 0;
    for (const std::string& part : split(v, ',')) {
        long c = 0;
        if (!whole(part, 1, CHANNELS_MAX, &c))
            return false;
        b |= 1 << (c - 1);
    }
    *bits = b;
    // A list that names no channel is refused, though *bits is then already 0.
    return b != 0;
}

// Accepts plain ASCII from space to tilde. An empty text passes, so an option that needs one must
// test for it, as "serial" does.
bool printable(const std::string& v, std::size_t max)
{
    if (v.size() > max)
        return false;
    // Unsigned, so that bytes from 0x80 up compare as large values and are refused whether or not
    // char is signed.
    for (unsigned char c : v) {
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

using Setter = bool (*)(Config& c, const std::string& v);

// The setters capture nothing, which lets the lambdas convert to plain function pointers; whatever
// they change goes through the Config.
struct OptionRow {
    const char* key;
    Setter set;
};

// The row with a null key ends the table and must stay last. Keys must be unique, because the
// search stops at the first match.
constexpr OptionRow options[] = {
    {"model", [](Config& c, const std::string& v) {
         // An unknown model leaves the present one in place.
         const auto m = find_model(v);
         if (m)
             c.model = *m;
         return m.has_value();
     }},
    {"serial", [](Config& c, const std::string& v) {
         c.unit = v;
         // This value names the unit's record in the state file, so it may not be empty, unlike
         // "fw" and "id".
         return !v.empty() && printable(v, 16);
     }},
    {"fw", [](Config& c, const std::string& v) {
         c.firmware = v;
         return printable(v, 40);
     }},
    {"id", [](Config& c, const std::string& v) {
         c.id_text = v;
         return printable(v, 100);
     }},
    {"state", [](Config& c, const std::string& v) {
         c.state_path = v;
         return !v.empty();
     }},
    {"seed", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 0, 0x7FFFFFFF, &n))
             return false;
         c.seed = static_cast<std::uint32_t>(n);
         return true;
     }},
    {"spc_addr", [](Config& c, const std::string& v) {
         long n = 0;
         // The upper limit leaves four bytes from the address up to 0x7FFFFFFF.
         if (!whole(v, 0, 0x7FFFFFFC, &n))
             return false;
         c.spc_status_address = static_cast<std::uint32_t>(n);
         return true;
     }},
    {"nv_size", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 16, 0x7FFFFFFF, &n))
             return false;
         c.memory.nv_size = static_cast<std::uint32_t>(n);
         return true;
     }},
    {"dip", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 0, 0xFFFF, &n))
             return false;
         c.memory.dip_value = static_cast<std::uint16_t>(n);
         return true;
     }},
    {"stb_query_supported", [](Config& c, const std::string& v) { return flag(v, &c.stb_query); }},
    {"opc_event", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 1, 999, &n))
             return false;
         c.opc_event = static_cast<int>(n);
         return true;
     }},
    {"pre_opc_event", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 1, 999, &n))
             return false;
         c.pre_opc_event = static_cast<int>(n);
         return true;
     }},
    {"bad_reply", [](Config& c, const std::string& v) {
         struct Kind {
             const char* word;
             BadReply kind;
         };
         // These words are matched with their case, unlike the flags. BadReply::none has no word:
         // it is what leaving the option out means.
         constexpr Kind kinds[] = {{"empty", BadReply::empty},   {"nocomma", BadReply::nocomma},
                                   {"nohash", BadReply::nohash}, {"short", BadReply::short_block},
                                   {"nonnum", BadReply::nonnum}};
         for (const Kind& k : kinds) {
             if (v == k.word) {
                 c.bad_reply = k.kind;
                 return true;
             }
         }
         return false;
     }},
    {"spurious_ms", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 0, 100000000, &n))
             return false;
         // Cast before multiplying, so the product is formed in Micros: the limit of 100000000 ms
         // is 100000000000 us, more than 32 bits hold.
         c.spurious_at_us = static_cast<Micros>(n) * 1000;
         // A time alone asks for one event; a count already set by "flood" is kept.
         if (c.flood == 0)
             c.flood = 1;
         return true;
     }},
    {"spurious_code", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 1, 999, &n))
             return false;
         c.spurious_code = static_cast<int>(n);
         return true;
     }},
    {"flood", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 1, 100000, &n))
             return false;
         c.flood = static_cast<int>(n);
         // A count alone starts the events at time 0. Negative means no time was given, so one
         // from "spurious_ms" is kept, and the two options work in either order.
         if (c.spurious_at_us < 0)
             c.spurious_at_us = 0;
         return true;
     }},
    {"diag_fail", [](Config& c, const std::string& v) {
         c.diag_fail = split(v, ',');
         // Each name must be a known area, by keyword or log name. "ALL" is not an area and is
         // refused here.
         for (const std::string& a : c.diag_fail) {
             if (!find_area(a))
                 return false;
         }
         return !c.diag_fail.empty();
     }},
    {"diag_no_pon", [](Config& c, const std::string& v) { return flag(v, &c.diag_no_pon); }},
    {"spc_fail", [](Config& c, const std::string& v) { return flag(v, &c.spc_fail); }},
    {"spc_hang", [](Config& c, const std::string& v) { return flag(v, &c.spc_hang); }},
    {"cold_status", [](Config& c, const std::string& v) {
         long n = 0;
         if (!whole(v, 0, 65535, &n))
             return false;
         c.cold_status = static_cast<int>(n);
         return true;
     }},
    {"store_fail", [](Config& c, const std::string& v) { return flag(v, &c.store_fail); }},
    {"errlog", [](Config& c, const std::string& v) {
         // Split at '|' rather than at commas, so that an entry may contain commas.
         c.errlog = split(v, '|');
         for (const std::string& e : c.errlog) {
             if (!printable(e, 200))
                 return false;
         }
         return !c.errlog.empty();
     }},
    {"protect", [](Config& c, const std::string& v) { return flag(v, &c.protect); }},
    {"protect_stuck", [](Config& c, const std::string& v) {
         if (!flag(v, &c.protect_stuck))
             return false;
         // A stuck switch has to be closed as well, so this sets protect too; protect_stuck=0
         // leaves protect as it was.
         c.protect = c.protect || c.protect_stuck;
         return true;
     }},
    {"busy_stuck", [](Config& c, const std::string& v) { return flag(v, &c.busy_stuck); }},
    {"skew_nonlinear", [](Config& c, const std::string& v) { return flag(v, &c.skew_nonlinear); }},
    {"glitch_dac_out", [](Config& c, const std::string& v) { return flag(v, &c.glitch_dac_out); }},
    {"trig_never", [](Config& c, const std::string& v) { return flag(v, &c.trig_never); }},
    {"hf_unreachable", [](Config& c, const std::string& v) { return channel_set(v, &c.hf_unreachable); }},
    {"lf_miscomp", [](Config& c, const std::string& v) { return channel_set(v, &c.lf_miscomp); }},
    {"noisy", [](Config& c, const std::string& v) { return channel_set(v, &c.noisy); }},
    {"dead", [](Config& c, const std::string& v) { return channel_set(v, &c.dead); }},
    {"cvr_drift", [](Config& c, const std::string& v) { return number(v, -5.0, 5.0, &c.reference.drift_percent); }},
    {"cvr_gain_off", [](Config& c, const std::string& v) { return flag(v, &c.reference.gain_off); }},
    {"noisy_channel", [](Config& c, const std::string& v) {
         long n = 0;
         // Takes a single channel number, where "noisy" takes a list and stores bits.
         if (!whole(v, 1, CHANNELS_MAX, &n))
             return false;
         c.vertical.noisy_channel = static_cast<int>(n);
         return true;
     }},
    {"crosstalk_x", [](Config& c, const std::string& v) {
         return number(v, 0.0, 100.0, &c.vertical.crosstalk_factor);
     }},
    {"distortion_x", [](Config& c, const std::string& v) {
         return number(v, 0.0, 100.0, &c.vertical.distortion_factor);
     }},
    {"ref_drift", [](Config& c, const std::string& v) { return number(v, -9.0, 9.0, &c.vertical.ref_drift_percent); }},
    {"no_trip", [](Config& c, const std::string& v) { return flag(v, &c.vertical.no_trip); }},
    {"pms_status", [](Config& c, const std::string& v) {
         // Matched with its case; leaving the option out keeps PmsStatusFault::none.
         if (v == "set")
             c.pms_status = PmsStatusFault::set;
         else if (v == "clear")
             c.pms_status = PmsStatusFault::clear;
         else if (v == "garbled")
             c.pms_status = PmsStatusFault::garbled;
         else
             return false;
         return true;
     }},
    {"pms_low", [](Config& c, const std::string& v) { return number(v, 0.0, 60.0, &c.pms_low_percent); }},
    {"narrow_band", [](Config& c, const std::string& v) { return channel_set(v, &c.narrow_band); }},
    {"clock_ppm", [](Config& c, const std::string& v) {
         if (!number(v, -1000.0, 1000.0, &c.clock_ppm))
             return false;
         // Records that a value was given, so that clock_ppm=0 asks for an exact clock and is not
         // mistaken for the unit's own error. Set only once the number has been accepted.
         c.clock_set = true;
         return true;
     }},
    {"jitter_x", [](Config& c, const std::string& v) { return number(v, 0.0, 100.0, &c.jitter_factor); }},
    {"dtrig_sens_x", [](Config& c, const std::string& v) { return number(v, 0.0, 100.0, &c.delayed_swing_factor); }},
    {"limit_x", [](Config& c, const std::string& v) { return number(v, 0.1, 10.0, &c.vertical.limit_factor); }},
    {"ac_corner_x", [](Config& c, const std::string& v) {
         return number(v, 0.1, 100.0, &c.vertical.ac_corner_factor);
     }},
    {"meg_off", [](Config& c, const std::string& v) { return number(v, -50.0, 50.0, &c.vertical.meg_off_percent); }},
    {nullptr, nullptr},
};

}  // namespace

// Keys are compared exactly, case included. Some setters store a value before judging it, so after
// -1 the Config may hold the refused value. Giving an option twice runs its setter twice; for a
// plain value the last one stands.
int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
{
    for (const OptionRow* r = options; r->key; ++r) {
        if (key != r->key)
            continue;
        if (!r->set(c, value)) {
            *why = "BAD " + key;
            return -1;
        }
        return 1;
    }
    // Not an error here: the caller may know the key, and *why is left untouched.
    return 0;
}

}  // namespace vrx::sim::vrx20
