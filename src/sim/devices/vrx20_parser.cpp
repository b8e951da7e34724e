/*
 * Cuts a message into units, matches each header against a constant keyword tree and returns the
 * nodes found with the argument text still unparsed. MessageParser::next does this one unit at a
 * time: take_unit finds the end of the unit, resolve walks the tree through descend, and the path
 * of an accepted header is kept so the next one can be relative to it. The units therefore have to
 * be taken in message order. The free functions at the end turn argument text into strings,
 * numbers, choices and booleans, with the same abbreviation rule for choices as for keywords.
 */
#include "sim/devices/vrx20_parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vrx::sim::vrx20 {
namespace {

// ---- row builders: the tree below reads as a list of keywords --------------

constexpr std::uint8_t SET = N_CMD | N_QRY;
constexpr std::uint8_t N_LIST = N_QRY;  // a branch whose query lists its settings

// The factory value is kept as text and the limits are only recorded here; nothing in the parser
// compares an argument with them.
constexpr Node number(const char* name, const char* factory, double low, double high, std::uint8_t flags = SET)
{
    Node n{};
    n.name = name;
    n.action = Action::setting;
    n.value = Value::number;
    n.flags = flags;
    n.factory = factory;
    n.low = low;
    n.high = high;
    return n;
}

constexpr Node integer(const char* name, const char* factory, double low, double high, std::uint8_t flags = SET)
{
    Node n = number(name, factory, low, high, flags);
    n.value = Value::integer;
    return n;
}

constexpr Node choice(const char* name, const char* choices, const char* factory, std::uint8_t flags = SET)
{
    Node n{};
    n.name = name;
    n.action = Action::setting;
    n.value = Value::choice;
    n.flags = flags;
    n.choices = choices;
    n.factory = factory;
    return n;
}

// Built on choice() with no list of words: parse_bool reads the value, and match_choice would
// answer -1 for a null list.
constexpr Node boolean(const char* name, const char* factory, std::uint8_t flags = SET)
{
    Node n = choice(name, nullptr, factory, flags);
    n.value = Value::boolean;
    return n;
}

constexpr Node text(const char* name, const char* factory, std::uint8_t flags = SET)
{
    Node n = choice(name, nullptr, factory, flags);
    n.value = Value::text;
    return n;
}

// For keywords that trigger an action instead of just holding a setting. It leaves the factory
// text unset; with_factory adds one where the keyword also has a default, as for ACQUIRE:STATE.
constexpr Node command(const char* name, Action action, Value value = Value::none, std::uint8_t flags = N_CMD,
                       const char* choices = nullptr)
{
    Node n{};
    n.name = name;
    n.action = action;
    n.value = value;
    n.flags = flags;
    n.choices = choices;
    return n;
}

constexpr Node query(const char* name, Action action, std::uint8_t flags = N_QRY)
{
    return command(name, action, Value::none, flags);
}

constexpr Node branch(const char* name, const Node* children, std::uint8_t flags = N_LIST)
{
    Node n{};
    n.name = name;
    n.flags = flags;
    n.children = children;
    return n;
}

// Gives a node that already acts on its own a list below it, so that both "TRIGGER FORCE" and
// "TRIGGER:MAIN:LEVEL 1" resolve.
constexpr Node with_children(Node n, const Node* children)
{
    n.children = children;
    return n;
}

// A non-zero maximum makes the number part of the keyword. Unless it is optional, the keyword
// without a number is not found at all; when it is optional, a missing number counts as 1.
constexpr Node suffixed(Node n, std::uint8_t max, bool optional = false)
{
    n.suffix_max = max;
    n.suffix_optional = optional;
    return n;
}

// Four is the limit of the tree; N_CHAN makes descend lower it to the channels of the model, and
// makes Header::channel report this suffix.
constexpr Node channels(Node n)
{
    n.suffix_max = 4;
    n.flags |= N_CHAN;
    return n;
}

// Records the full path of the setting this keyword stands for. The parser does not follow it:
// Header::path still gives the name that was matched.
constexpr Node alias(Node n, const char* of)
{
    n.alias = of;
    return n;
}

constexpr Node with_factory(Node n, const char* factory)
{
    n.factory = factory;
    return n;
}

// A node without a name ends a list. The loops over the tree stop at nothing else, so each array
// must finish with it.
constexpr Node END{};

// ---- the keyword tree ---------------------------------------------------------

constexpr const char* SOURCES = "CH1|CH2|CH3|CH4";
constexpr const char* WAVEFORMS = "CH1|CH2|CH3|CH4|REF1|REF2|REF3|REF4";
// match_choice numbers these words from 0 in this order and choice_text turns a number back into
// its word, so inserting or moving one renumbers those after it. A new word can also make a short
// form ambiguous.
constexpr const char* MEAS_TYPES =
    "AMPLITUDE|AREA|BURST|CAREA|CMEAN|CRMS|DELAY|FALL|FREQUENCY|HIGH|LOW|MAXIMUM|MEAN|MINIMUM|NDUTY|"
    "NOVERSHOOT|NWIDTH|PDUTY|PERIOD|PHASE|PK2PK|POVERSHOOT|PWIDTH|RISE|RMS";
constexpr const char* DIAG_AREAS = "ALL|CPU|DISPLAY|FPANEL|ACQUISITION|ATTENUATOR|TRIGGER|TIMEBASE|NVRAM|CALINIT";

constexpr Node ch_kids[] = {
    number("VOLTS", "1.0E-1", 1e-3, 10.0),
    number("OFFSET", "0.0", -100.0, 100.0),
    number("POSITION", "0.0", -10.0, 10.0),
    choice("COUPLING", "DC|AC|GND", "DC"),
    text("BANDWIDTH", "FULL"),
    choice("IMPEDANCE", "FIFTY|MEG", "MEG"),
    boolean("NOISYGAIN", "0"),
    END,
};

constexpr Node select_kids[] = {
    channels(boolean("CH", "0")),
    END,
};

constexpr Node horiz_main_kids[] = {
    number("SCALE", "5.0E-4", 1e-10, 100.0),
    END,
};
constexpr Node horiz_delay_time_kids[] = {
    number("RUNSAFTER", "0.0", 0.0, 100.0),
    END,
};
// The delayed sweep runs after its delay, or is triggerable after it: then
// the delayed trigger starts it.
constexpr Node horiz_delay_kids[] = {
    choice("MODE", "RUNSAFTER|TRIGAFTER", "RUNSAFTER"),
    number("SCALE", "5.0E-4", 1e-10, 100.0),
    with_children(number("TIME", "0.0", 0.0, 100.0), horiz_delay_time_kids),
    END,
};
constexpr Node horiz_trigger_kids[] = {
    number("POSITION", "50", 0.0, 100.0),
    END,
};
// SCALE directly under HORIZONTAL is a second name for the main scale. Its factory text and limits
// repeat those in horiz_main_kids and have to change with them.
constexpr Node horizontal_kids[] = {
    branch("MAIN", horiz_main_kids),
    alias(number("SCALE", "5.0E-4", 1e-10, 100.0), "HORIZONTAL:MAIN:SCALE"),
    branch("DELAY", horiz_delay_kids),
    choice("MODE", "MAIN|INTENSIFIED|DELAYED", "MAIN"),
    integer("RECORDLENGTH", "1000", 50, 50000),
    branch("TRIGGER", horiz_trigger_kids),
    END,
};

constexpr Node acquire_kids[] = {
    with_factory(command("STATE", Action::acq_state, Value::choice, SET, "RUN|STOP"), "RUN"),
    choice("STOPAFTER", "RUNSTOP|SEQUENCE", "RUNSTOP"),
    choice("MODE", "SAMPLE|PEAKDETECT|AVERAGE|ENVELOPE", "SAMPLE"),
    integer("NUMAVG", "16", 2, 10000),
    integer("NUMENV", "10", 1, 2000),
    query("NUMACQ", Action::numacq),
    END,
};

// The suffix of SOURCE is optional, so SOURCE and SOURCE1 both give suffix 1 and SOURCE2 gives 2.
constexpr Node immed_kids[] = {
    suffixed(choice("SOURCE", SOURCES, "CH1"), 2, true),
    choice("TYPE", MEAS_TYPES, "FREQUENCY"),
    query("VALUE", Action::measure_value),
    END,
};
constexpr Node measurement_kids[] = {
    choice("METHOD", "HISTOGRAM|MINMAX", "HISTOGRAM"),
    branch("IMMED", immed_kids),
    END,
};

constexpr Node data_kids[] = {
    choice("SOURCE", WAVEFORMS, "CH1"),
    integer("START", "1", 1, 50000),
    integer("STOP", "500", 1, 50000),
    integer("WIDTH", "1", 1, 2),
    choice("ENCDG", "ASCII|RIBINARY|RPBINARY|SRIBINARY|SRPBINARY", "RIBINARY", SET | N_KEEP),
    END,
};

// The preamble of a channel's record: volts = (code - YOFF) * YMULT + YZERO
// for the present DATA:WIDTH, time of point p = XZERO + (p - 1) * XINCR.
constexpr Node wfm_ch_kids[] = {
    query("YMULT", Action::preamble),
    query("YOFF", Action::preamble),
    query("YZERO", Action::preamble),
    query("XINCR", Action::preamble),
    query("XZERO", Action::preamble),
    query("NR_PT", Action::preamble),
    query("PT_OFF", Action::preamble),
    END,
};
// The channel branch and WFMPRE itself have no flags, so a query of either is refused with 113;
// only the single items below answer.
constexpr Node wfmpre_kids[] = {
    channels(branch("CH", wfm_ch_kids, 0)),
    END,
};

constexpr Node trig_edge_kids[] = {
    choice("SLOPE", "RISE|FALL", "RISE"),
    choice("SOURCE", "CH1|CH2|CH3|CH4|LINE|AUXILIARY", "CH1"),
    choice("COUPLING", "DC|AC|HFREJ|LFREJ|NOISEREJ", "DC"),
    END,
};
constexpr Node trig_glitch_kids[] = {
    number("WIDTH", "2.0E-9", 1e-10, 10.0),
    choice("POLARITY", "POSITIVE|NEGATIVE|EITHER", "POSITIVE"),
    END,
};
constexpr Node trig_timeout_kids[] = {
    number("TIME", "2.0E-9", 1e-10, 10.0),
    choice("POLARITY", "STAYSHIGH|STAYSLOW|EITHER", "STAYSHIGH"),
    END,
};
// A runt is a pulse that stays below THRESHOLD (volts at the input).
constexpr Node trig_runt_kids[] = {
    number("THRESHOLD", "0.8", -1000.0, 1000.0),
    END,
};
constexpr Node trig_pulse_kids[] = {
    choice("CLASS", "GLITCH|RUNT|WIDTH|TIMEOUT", "GLITCH"),
    branch("GLITCH", trig_glitch_kids),
    branch("RUNT", trig_runt_kids),
    branch("TIMEOUT", trig_timeout_kids),
    END,
};
constexpr Node trig_sethold_kids[] = {
    number("HOLDTIME", "2.0E-9", -1.0, 1.0),
    number("SETTIME", "3.0E-9", -1.0, 1.0),
    END,
};
constexpr Node trig_logic_kids[] = {
    branch("SETHOLD", trig_sethold_kids),
    END,
};
// The main (A) and delayed (B) trigger systems share one set of keywords.
constexpr Node trig_system_kids[] = {
    number("LEVEL", "0.0", -1000.0, 1000.0),
    choice("MODE", "AUTO|NORMAL", "AUTO"),
    choice("TYPE", "EDGE|LOGIC|PULSE", "EDGE"),
    branch("EDGE", trig_edge_kids),
    branch("PULSE", trig_pulse_kids),
    branch("LOGIC", trig_logic_kids),
    END,
};
// MAIN and DELAY each take the SETLEVEL command themselves and have the settings of
// trig_system_kids below. Both point at the same array, so a node's address does not tell the two
// systems apart; the header's path does.
constexpr Node trigger_kids[] = {
    with_children(command("MAIN", Action::trigger_setlevel, Value::choice, SET, "SETLEVEL"), trig_system_kids),
    with_children(command("DELAY", Action::trigger_setlevel, Value::choice, SET, "SETLEVEL"), trig_system_kids),
    query("STATE", Action::trigger_state),
    END,
};

// POSITION needs its number here: POSITION1 and POSITION2 resolve, plain POSITION is error 113.
constexpr Node cursor_bars_kids[] = {
    suffixed(number("POSITION", "0.0", -1.0e6, 1.0e6), 2),
    END,
};
constexpr Node cursor_kids[] = {
    choice("FUNCTION", "OFF|HBARS|VBARS|PAIRED", "OFF"),
    branch("VBARS", cursor_bars_kids),
    branch("HBARS", cursor_bars_kids),
    END,
};

// N_QARGS lets a query carry arguments, which next() would otherwise refuse with 108. N_LOCK is
// only carried along: the parser tests no lock, so that is left to whoever executes the unit.
constexpr std::uint8_t CONST_FLAGS = N_CMD | N_QRY | N_QARGS | N_LOCK;
constexpr Node word_const_kids[] = {
    command("AT", Action::word_const, Value::none, CONST_FLAGS),
    command("ATOFFSET", Action::word_const, Value::none, CONST_FLAGS),
    END,
};
constexpr Node long_const_kids[] = {
    command("AT", Action::long_const, Value::none, CONST_FLAGS),
    command("ATOFFSET", Action::long_const, Value::none, CONST_FLAGS),
    END,
};
constexpr Node float_const_kids[] = {
    command("AT", Action::float_const, Value::none, CONST_FLAGS),
    command("ATOFFSET", Action::float_const, Value::none, CONST_FLAGS),
    END,
};
constexpr Node byte_const_kids[] = {
    command("AT", Action::byte_const, Value::none, CONST_FLAGS),
    END,
};

constexpr Node calibrate_kids[] = {
    query("STORE", Action::cal_store),
    command("REFSELECT", Action::cal_refselect, Value::integer, SET | N_LOCK),
    query("TEMPERATURE", Action::cal_temperature),
    END,
};
constexpr Node dink_kids[] = {
    boolean("TIMING", "1", SET | N_LOCK),
    boolean("GAINOFFSET", "1", SET | N_LOCK),
    END,
};

constexpr Node diag_result_kids[] = {
    query("FLAG", Action::diag_flag),
    query("LOG", Action::diag_log),
    END,
};
constexpr Node diag_kids[] = {
    choice("SELECT", DIAG_AREAS, "ALL"),
    command("STATE", Action::diag_state, Value::choice, N_CMD, "EXECUTE"),
    branch("RESULT", diag_result_kids, 0),
    END,
};

constexpr Node errlog_kids[] = {
    query("FIRST", Action::errlog_first),
    query("NEXT", Action::errlog_next),
    command("ADD", Action::errlog_add, Value::text, N_CMD | N_LOCK),
    END,
};

constexpr Node recall_kids[] = {
    command("SETUP", Action::recall_setup),
    END,
};
constexpr Node save_kids[] = {
    command("SETUP", Action::save_setup),
    command("WAVEFORM", Action::save_waveform),
    END,
};
constexpr Node delete_kids[] = {
    command("WAVEFORM", Action::delete_waveform),
    END,
};

// A query for the benchmarks of the emulated bus, not a VRX20 command: a
// binary block of the given size.
constexpr Node simdebug_kids[] = {
    query("BLOCK", Action::debug_block, N_QRY | N_QARGS),
    END,
};

// The order does not matter for the lookup, since an exact match wins wherever it stands and
// prefixes are counted over the whole list. New names do matter: DATA and DATE already make "DAT"
// ambiguous, while "WORD" stays usable beside WORDCONSTANT because it matches exactly.
constexpr Node root[] = {
    branch("ACQUIRE", acquire_kids),
    command("ADDRESS", Action::address, Value::none, SET),
    query("BUSY", Action::busy),
    with_children(command("BYTECONSTANT", Action::none, Value::none, 0), byte_const_kids),
    with_children(command("CALIBRATE", Action::calibrate, Value::choice, N_CMD | N_LOCK, "INTERNAL|CVRSETUP"),
                  calibrate_kids),
    channels(branch("CH", ch_kids)),
    command("CLEARMENU", Action::clearmenu),
    command("COLDSTART", Action::coldstart, Value::none, N_CMD | N_LOCK),
    branch("CURSOR", cursor_kids),
    query("CURVE", Action::curve),
    command("CVLSECURE", Action::cvlsecure, Value::none, N_CMD | N_LOCK),
    branch("DATA", data_kids),
    command("DATE", Action::date, Value::text, SET),
    branch("DELETE", delete_kids, 0),
    command("DESE", Action::dese, Value::integer, SET),
    branch("DIAG", diag_kids, 0),
    branch("DINK", dink_kids),
    with_children(command("ERRLOG", Action::errlog, Value::choice, N_CMD | N_LOCK, "CLEAR"), errlog_kids),
    query("EVENT", Action::event),
    query("EVMSG", Action::evmsg),
    query("EVQTY", Action::evqty),
    branch("FLOATCONST", float_const_kids, 0),
    command("HEADER", Action::header, Value::boolean, SET),
    branch("HORIZONTAL", horizontal_kids),
    query("ID", Action::id),
    branch("LONGCONSTANT", long_const_kids, 0),
    branch("MEASUREMENT", measurement_kids),
    command("PASSWORD", Action::password, Value::text),
    branch("RECALL", recall_kids, 0),
    branch("SAVE", save_kids, 0),
    branch("SELECT", select_kids),
    command("SERIAL", Action::serial, Value::text, SET),
    command("SETDAC", Action::setdac, Value::none, N_CMD | N_LOCK),
    text("SIGCOMPSLOPE", "POSITIVE, NOINVERT, ALPHA"),
    branch("SIMDEBUG", simdebug_kids, 0),
    command("TIME", Action::time, Value::text, SET),
    with_children(command("TRIGGER", Action::trigger, Value::choice, SET, "FORCE"), trigger_kids),
    branch("WFMPRE", wfmpre_kids, 0),
    command("WORD", Action::word, Value::none, SET | N_LOCK),
    branch("WORDCONSTANT", word_const_kids, 0),
    END,
};

// Evaluated at compile time from depth 1 at the root. Besides limiting the depth to what Header
// can hold, it catches a list that lacks its END, because reading past an array is not allowed in
// a constant expression.
constexpr bool list_ends(const Node* list, int depth)
{
    if (depth > HEADER_DEPTH_MAX)
        return false;
    for (const Node* n = list; n->name; ++n) {
        if (n->children && !list_ends(n->children, depth + 1))
            return false;
    }
    return true;
}
static_assert(list_ends(root, 1), "the keyword tree is deeper than a header can be");

// ---- text helpers ---------------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast matters for bytes above 127: where char is signed they would be negative, which the
// <cctype> functions do not accept.
bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A keyword matches a long form exactly, or as a prefix of three letters or
// more (the whole form when it is shorter).
enum class Fit { none, prefix, exact };
// With the name VOLTS, "volts" is exact, "VOL" is a prefix and "VO" is nothing. Names of one to
// three letters, such as ID or CH, can therefore only match whole.
Fit fit(std::string_view word, std::string_view name)
{
    if (same_letters(word, name))
        return Fit::exact;
    if (word.size() >= 3 && word.size() < name.size() && same_letters(word, name.substr(0, word.size())))
        return Fit::prefix;
    return Fit::none;
}

// Error details quote at most 24 characters, so a long message cannot swell the error text.
std::string shown(std::string_view s) { return std::string(s.substr(0, 24)); }

// Follows the keywords down from `base` (the root when it is empty).
int descend(const Header& base, std::string_view keywords, int channels, Header* h, ParseError* error)
{
    *h = base;
    // A relative search begins among the children of the last node in base, which is why next()
    // drops the final keyword from the path it keeps.
    const Node* list = base.depth > 0 ? base.leaf()->children : root;
    std::string_view rest = keywords;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view word = rest.substr(0, colon);
        // Splits trailing digits off the word: "REF12" becomes "REF" and "12". The digits are
        // compared as a suffix, not as part of the name.
        std::size_t stem_len = word.size();
        while (stem_len > 0 && digit(word[stem_len - 1]))
            --stem_len;
        const std::string_view stem = word.substr(0, stem_len);
        const std::string_view digits = word.substr(stem_len);
        const Node* found = nullptr;
        const Node* prefix_node = nullptr;
        int prefixes = 0;
        for (const Node* n = list; n && n->name; ++n) {
            // A number rules out keywords that take none, and a missing one rules out keywords
            // that need it, so neither can match nor count towards ambiguity.
            if (!n->suffix_max && !digits.empty())
                continue;
            if (n->suffix_max && digits.empty() && !n->suffix_optional)
                continue;
            const Fit f = fit(stem, n->name);
            if (f == Fit::exact) {
                found = n;
                break;
            }
            if (f == Fit::prefix) {
                ++prefixes;
                prefix_node = n;
            }
        }
        // An abbreviation counts only when a single keyword fits. "CUR" at the root fits both
        // CURSOR and CURVE and ends in 113 with "ambiguous" in the detail.
        if (!found && prefixes == 1)
            found = prefix_node;
        if (!found || h->depth >= HEADER_DEPTH_MAX) {
            error->code = 113;
            error->detail = (prefixes > 1 ? "ambiguous " : "") + shown(word);
            return -1;
        }
        long suffix = 1;
        // More than three digits become 1000, which is beyond any maximum a byte can hold, so long
        // numbers fail the range test without being converted. CH3 on a two-channel model is found
        // but gives 114, unlike an unknown keyword, which gives 113. After the test the suffix
        // fits the byte it is stored in.
        if (found->suffix_max) {
            if (!digits.empty())
                suffix = digits.size() > 3 ? 1000 : std::strtol(std::string(digits).c_str(), nullptr, 10);
            const int max = (found->flags & N_CHAN) ? std::min<int>(found->suffix_max, channels) : found->suffix_max;
            if (suffix < 1 || suffix > max) {
                error->code = 114;
                error->detail = shown(word);
                return -1;
            }
        }
        const auto d = static_cast<std::size_t>(h->depth);
        h->node[d] = found;
        h->suffix[d] = static_cast<std::uint8_t>(suffix);
        ++h->depth;
        if (colon == std::string_view::npos)
            return 0;
        rest = rest.substr(colon + 1);
        list = found->children;
        // A colon was read but this keyword has nothing below it, as in "ID:VOLTS". The detail
        // shows all the keywords, since the last one matched is not itself at fault.
        if (!list) {
            error->code = 113;
            error->detail = shown(keywords);
            return -1;
        }
    }
}

}  // namespace

const Node* root_nodes() { return root; }

// Writes the full names and explicit numbers whatever the sender abbreviated: "ch2:vol" gives
// "CH2:VOLTS", and a plain SOURCE under IMMED gives "SOURCE1".
std::string Header::path() const
{
    std::string p;
    for (int i = 0; i < depth; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (i)
            p += ':';
        p += node[k]->name;
        if (node[k]->suffix_max)
            p += std::to_string(suffix[k]);
    }
    return p;
}

// Accepted suffixes start at 1, so 0 is free to mean that the header names no channel.
int Header::channel() const
{
    for (int i = 0; i < depth; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (node[k]->flags & N_CHAN)
            return suffix[k];
    }
    return 0;
}

MessageParser::MessageParser(std::string message, int channels) : text_(std::move(message)), channels_(channels) {}

std::string_view MessageParser::take_unit()
{
    // A ';' inside a string or a definite-length block does not end the unit.
    const std::size_t start = pos_;
    std::size_t i = pos_;
    while (i < text_.size()) {
        const char c = text_[i];
        if (c == ';')
            break;
        // Skips to the matching quote of the same kind. A doubled quote inside the string simply
        // closes it and opens it again, which ends the unit at the same place. Without a closing
        // quote the rest of the message belongs to this unit.
        if (c == '"' || c == '\'') {
            const std::size_t close = text_.find(c, i + 1);
            i = close == std::string::npos ? text_.size() : close + 1;
            continue;
        }
        // The digit after '#' says how many digits of length follow. In "#15a;b;c" one digit gives
        // the length 5, so the scan jumps 8 characters and both semicolons stay in the unit.
        // Numbers such as "#H1F" do not start with a digit and are scanned as ordinary text.
        if (c == '#' && i + 1 < text_.size() && text_[i + 1] >= '1' && text_[i + 1] <= '9') {
            const std::size_t nd = static_cast<std::size_t>(text_[i + 1] - '0');
            std::size_t len = 0;
            // Tested before the length digits are read, so the loop stays inside the message. At
            // most nine digits are summed.
            bool ok = i + 2 + nd <= text_.size();
            for (std::size_t k = 0; ok && k < nd; ++k) {
                const char d = text_[i + 2 + k];
                ok = digit(d);
                len = len * 10 + static_cast<std::size_t>(d - '0');
            }
            if (ok) {
                const std::size_t end = i + 2 + nd + len;
                // A block that claims more than the message holds takes the rest of it.
                i = end > text_.size() ? text_.size() : end;
                continue;
            }
        }
        ++i;
    }
    // Moves past the ';' so that the next call starts on the following unit. The returned view
    // points into text_ and leaves the separator out.
    pos_ = i < text_.size() ? i + 1 : text_.size();
    return std::string_view(text_).substr(start, i - start);
}

int MessageParser::resolve(std::string_view keywords, Header* h, ParseError* error) const
{
    // Relative to the current path first; a header that does not resolve
    // there is taken from the root.
    if (path_.depth > 0 && descend(path_, keywords, channels_, h, error) == 0)
        return 0;
    // descend resets the header and overwrites the error, so nothing of the failed relative try
    // remains, and a header that fails both ways is reported as the root search saw it.
    return descend(Header{}, keywords, channels_, h, error);
}

int MessageParser::next(Unit* unit, ParseError* error)
{
    *unit = Unit{};
    *error = ParseError{};
    std::string_view u = take_unit();
    while (!u.empty() && blank(u.front()))
        u.remove_prefix(1);
    // A blank unit returns 0 with nothing filled in, and this is also what the end of the message
    // gives.
    if (trimmed(u).empty())
        return 0;
    // Common commands are returned before path_ is touched, so in "CH1:VOLTS 1;*WAI;OFFSET 0" the
    // last header still continues under CH1. Only the form of the name is checked here, not
    // whether such a command exists.
    if (u.front() == '*') {
        std::size_t i = 1;
        while (i < u.size() && alpha(u[i]))
            ++i;
        std::string name(u.substr(0, i));
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (i < u.size() && u[i] == '?') {
            unit->query = true;
            ++i;
        }
        if (name.size() < 2 || (i < u.size() && !blank(u[i]))) {
            error->code = 102;
            error->detail = shown(u);
            return -1;
        }
        unit->common = name;
        unit->args = std::string(trimmed(u.substr(i)));
        return 1;
    }
    bool from_root = false;
    std::size_t i = 0;
    if (u[i] == ':') {
        from_root = true;
        ++i;
    }
    const std::size_t start = i;
    // Keywords: a letter, then letters, digits or '_'; ':' between them.
    bool expect_letter = true;
    // Checks the spelling of the whole header before any lookup, so bad characters give 102 and
    // unknown words give 113.
    while (i < u.size() && !blank(u[i]) && u[i] != '?') {
        const char c = u[i];
        if (expect_letter) {
            if (!alpha(c)) {
                error->code = 102;
                error->detail = shown(u);
                return -1;
            }
            expect_letter = false;
        } else if (c == ':') {
            expect_letter = true;
        } else if (!alpha(c) && !digit(c) && c != '_') {
            error->code = 102;
            error->detail = shown(u);
            return -1;
        }
        ++i;
    }
    // Still waiting for a letter means the header is empty or ends in a colon, as in "CH1:".
    if (expect_letter) {
        error->code = 102;
        error->detail = shown(u);
        return -1;
    }
    const std::string_view keywords = u.substr(start, i - start);
    if (i < u.size() && u[i] == '?') {
        unit->query = true;
        ++i;
    }
    // After the keywords and an optional '?' there must be a blank or the end, so "ID?X" is a
    // syntax error and not a query with an argument.
    if (i < u.size() && !blank(u[i])) {
        error->code = 102;
        error->detail = shown(u);
        return -1;
    }
    unit->args = std::string(trimmed(u.substr(i)));
    // The path is cleared before the lookup, so a leading colon takes effect even when the header
    // then fails.
    if (from_root)
        path_ = Header{};
    if (resolve(keywords, &unit->header, error) < 0)
        return -1;
    const Node* leaf = unit->header.leaf();
    // The keyword exists but not in this form: CLEARMENU has no query, and HORIZONTAL has only a
    // query. These refusals, like a failed lookup, return before the path is updated.
    if (!(leaf->flags & (unit->query ? N_QRY : N_CMD))) {
        error->code = 113;
        error->detail = shown(u.substr(0, i));
        return -1;
    }
    if (unit->query && !unit->args.empty() && !(leaf->flags & N_QARGS)) {
        error->code = 108;
        error->detail = shown(u);
        return -1;
    }
    // The next relative header continues where this one's last keyword sits.
    path_ = unit->header;
    // With the last keyword dropped, "CH1:VOLTS 1" leaves CH1, and a following "OFFSET 0" is found
    // beside VOLTS. A keyword of the root leaves depth 0, where the search starts from the root.
    --path_.depth;
    return 1;
}

// Splits at commas outside quotes. Blank text gives no arguments, while "1,,2" gives three with an
// empty one in the middle. On false, out still holds the arguments read before the error, so it
// should not be used.
bool split_args(std::string_view args, std::vector<Arg>* out)
{
    out->clear();
    args = trimmed(args);
    if (args.empty())
        return true;
    std::size_t i = 0;
    while (i <= args.size()) {
        while (i < args.size() && blank(args[i]))
            ++i;
        Arg a;
        if (i < args.size() && (args[i] == '"' || args[i] == '\'')) {
            const char q = args[i++];
            a.quoted = true;
            for (;;) {
                // The text ran out before the closing quote.
                if (i >= args.size())
                    return false;
                if (args[i] == q) {
                    // A doubled quote stands for one.
                    if (i + 1 < args.size() && args[i + 1] == q) {
                        a.text += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                a.text += args[i++];
            }
            while (i < args.size() && blank(args[i]))
                ++i;
            // Only a comma may follow a closed string; "'a'b" is refused instead of being joined.
            if (i < args.size() && args[i] != ',')
                return false;
        } else {
            const std::size_t comma = args.find(',', i);
            const std::size_t end = comma == std::string_view::npos ? args.size() : comma;
            a.text = std::string(trimmed(args.substr(i, end - i)));
            i = end;
        }
        out->push_back(std::move(a));
        if (i >= args.size())
            break;
        ++i;  // the comma
        // The text was trimmed at the start, so only a comma as its last character can lead here.
        if (i >= args.size()) {
            out->push_back(Arg{});  // a trailing comma leaves an empty argument
            break;
        }
    }
    return true;
}

// Takes decimal numbers and the forms #H, #Q and #B, so "#H1F" gives 31. The whole text has to be
// used up, which refuses "5V". On failure *out is left as it was.
bool parse_number(std::string_view text, double* out)
{
    text = trimmed(text);
    if (text.empty() || text.size() > 64)
        return false;
    const std::string t(text);
    if (t[0] == '#' && t.size() > 2) {
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1])));
        const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : kind == 'B' ? 2 : 0;
        if (!base)
            return false;
        errno = 0;
        char* end = nullptr;
        const unsigned long v = std::strtoul(t.c_str() + 2, &end, base);
        if (errno || *end || end == t.c_str() + 2)
            return false;
        *out = static_cast<double>(v);
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also accepts words such as "INF" and "NAN"; the finite test keeps them out of the
    // settings.
    if (end == t.c_str() || *end || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Returns the position of the word in the '|' list, or -1. With "POSITIVE|NEGATIVE|EITHER", "neg"
// gives 1; with "STAYSHIGH|STAYSLOW|EITHER", "STAY" fits two words and gives -1. An exact match
// returns at once, even after an earlier prefix.
int match_choice(std::string_view word, const char* choices)
{
    if (!choices)
        return -1;
    word = trimmed(word);
    int index = 0, prefix_index = -1, prefixes = 0;
    const char* p = choices;
    while (true) {
        const char* bar = std::strchr(p, '|');
        const std::string_view c(p, bar ? static_cast<std::size_t>(bar - p) : std::strlen(p));
        const Fit f = fit(word, c);
        if (f == Fit::exact)
            return index;
        if (f == Fit::prefix) {
            ++prefixes;
            prefix_index = index;
        }
        if (!bar)
            break;
        p = bar + 1;
        ++index;
    }
    return prefixes == 1 ? prefix_index : -1;
}

// The reverse of match_choice: skips n bars and copies up to the next one. A null list or a number
// past the last word gives an empty string.
std::string choice_text(const char* choices, int n)
{
    const char* p = choices;
    for (int i = 0; p && i < n; ++i) {
        p = std::strchr(p, '|');
        if (p)
            ++p;
    }
    if (!p)
        return "";
    const char* bar = std::strchr(p, '|');
    return bar ? std::string(p, static_cast<std::size_t>(bar - p)) : std::string(p);
}

// ON and OFF have to be whole words, with case ignored. A number is rounded first, so 0.4 is false
// while 0.6 and -1 are true.
bool parse_bool(std::string_view text, bool* out)
{
    text = trimmed(text);
    if (same_letters(text, "ON")) {
        *out = true;
        return true;
    }
    if (same_letters(text, "OFF")) {
        *out = false;
        return true;
    }
    double v = 0;
    if (!parse_number(text, &v))
        return false;
    *out = std::lround(v) != 0;
    return true;
}

}  // namespace vrx::sim::vrx20
