/*
 * Reads a wiring description line by line and builds a Wiring from it. parse_wiring looks up the
 * first word of each line in a table of statements and hands the rest, as a Words reader, to the
 * matching WiringParser handler. The handler checks the line against what earlier lines declared
 * and appends one record, so a PORT line has to come before the lines that use its id. The first
 * bad line ends the run with a recorded error, and the caller's Wiring is assigned only after the
 * last line has passed.
 */
#include "sim/world/wiring.h"

#include <cmath>
#include <cstdlib>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr std::size_t WIRING_LINE_MAX = 512;
constexpr long ID_LOW = -32768, ID_HIGH = 32767;  // r_config ids are 16-bit
constexpr long UNIT_HIGH = 32767;
constexpr long RELAY_HIGH = 999999;

// The words of a line, one at a time, and the rest of the line as a whole
// (descriptions keep their inner blanks and any '#'). A word beginning with
// '#' starts a comment that runs to the end of the line.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}
    bool next(std::string* word)
    {
        skip_blanks();
        // A '#' counts only where a word would begin, so "A#1" stays one word. On false the
        // caller's string is left as it was.
        if (pos_ >= line_.size() || line_[pos_] == '#')
            return false;
        const std::size_t start = pos_;
        while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t')
            ++pos_;
        *word = std::string(line_.substr(start, pos_ - start));
        return true;
    }
    // Does not stop at '#' and does not advance the position: after the id and name of "PORT 5 J1
    // Rear #2 input" it gives "Rear #2 input". Statements that end in a description therefore
    // cannot carry a trailing comment.
    std::string rest()
    {
        skip_blanks();
        return trim(line_.substr(pos_));
    }

private:
    void skip_blanks()
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
            ++pos_;
    }
    // Only a view: the text behind the line must outlive the reader.
    std::string_view line_;
    std::size_t pos_ = 0;
};

}  // namespace

// Family and name are folded to upper case, so that do_bind's duplicate check finds a terminal
// again however its words were typed.
Terminal Terminal::of(std::string_view family, int unit, std::string_view name)
{
    return Terminal{upper_case(std::string(family)), unit, upper_case(std::string(name))};
}

std::string Terminal::text() const { return family + " " + std::to_string(unit) + " " + name; }

// Gives null for an undeclared id. The pointer refers to the element inside ports, so do not hold
// it while ports can still grow.
const WiredPort* Wiring::port(int id) const
{
    for (const WiredPort& p : ports) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

const WiredPort* Wiring::port_named(std::string_view name) const
{
    // Only the wanted name is folded here; the match relies on do_port having stored its names in
    // upper case.
    const std::string wanted = upper_case(std::string(name));
    for (const WiredPort& p : ports) {
        if (p.name == wanted)
            return &p;
    }
    return nullptr;
}

const WiredCable* Wiring::cable(int conn) const
{
    for (const WiredCable& c : cables) {
        if (c.conn == conn)
            return &c;
    }
    return nullptr;
}

namespace {

// The state of one parse: w grows statement by statement, while name and line serve only the error
// messages. Handlers return 0, or a negative value once fail has recorded the reason.
struct WiringParser {
    Wiring w;
    std::string name;
    int line = 0;

    int fail(const char* what, const std::string& detail = "")
    {
        // The precisions cut the name to 20 characters and the detail to 30, so a long word from
        // the input cannot swell the message.
        return record_error("SIM ERROR-> %.20s LINE %d: %s %.30s", name.c_str(), line, what,
                            detail.c_str());
    }

    int number(const std::string& word, long low, long high, const char* what, int* out)
    {
        long v = 0;
        // The limits passed in by the callers all fit an int, which is what makes the narrowing
        // below lossless. On failure *out is not written.
        if (!parse_long(word, 10, low, high, &v))
            return fail(what, word);
        *out = static_cast<int>(v);
        return 0;
    }

    // A declared port id.
    int port(const std::string& word, int* out)
    {
        if (number(word, ID_LOW, ID_HIGH, "BAD PORT ID", out) < 0)
            return -1;
        // *out already holds the number at this point, so after a failure it may be an id that no
        // PORT line declared.
        if (!w.port(*out))
            return fail("UNKNOWN PORT", word);
        return 0;
    }

    int two_ports(Words& words, int* a, int* b, const char* usage)
    {
        std::string wa, wb;
        // Both words are fetched before either is checked, so a line that is too short gets the
        // statement's usage message and not a complaint about its first port.
        if (!words.next(&wa) || !words.next(&wb))
            return fail(usage);
        if (port(wa, a) < 0 || port(wb, b) < 0)
            return -1;
        // Compared as parsed ids, not as the words typed.
        if (*a == *b)
            return fail("A PORT JOINED TO ITSELF", wa);
        return 0;
    }

    // Cables and switch positions share one range of connection ids. do_switch cannot use this
    // test, because several poles may rightly carry the same conn.
    bool conn_taken(int conn) const
    {
        if (w.cable(conn))
            return true;
        for (const WiredSwitchPole& p : w.switch_poles) {
            if (p.conn == conn)
                return true;
        }
        return false;
    }

    int do_port(Words& words)
    {
        std::string id_word, port_name;
        if (!words.next(&id_word) || !words.next(&port_name))
            return fail("PORT NEEDS ID, NAME AND DESCRIPTION");
        const std::string description = words.rest();
        if (description.empty())
            return fail("PORT NEEDS ID, NAME AND DESCRIPTION");
        int id = 0;
        if (number(id_word, ID_LOW, ID_HIGH, "BAD PORT ID", &id) < 0)
            return -1;
        if (w.port(id))
            return fail("PORT DECLARED TWICE", id_word);
        if (w.port_named(port_name))
            return fail("PORT NAME USED TWICE", port_name);
        // The upper-case name is what port_named compares with; stored as typed, a lower-case name
        // would never be found and could be declared twice.
        w.ports.push_back({id, upper_case(port_name), description});
        return 0;
    }

    int do_cable(Words& words)
    {
        constexpr const char* usage = "CABLE NEEDS CONN, TWO PORTS AND DESCRIPTION";
        std::string conn_word;
        if (!words.next(&conn_word))
            return fail(usage);
        int conn = 0, a = 0, b = 0;
        if (number(conn_word, ID_LOW, ID_HIGH, "BAD CONN ID", &conn) < 0)
            return -1;
        if (conn_taken(conn))
            return fail("CONN DECLARED TWICE", conn_word);
        if (two_ports(words, &a, &b, usage) < 0)
            return -1;
        const std::string description = words.rest();
        if (description.empty())
            return fail(usage);
        w.cables.push_back({conn, a, b, description});
        return 0;
    }

    // Each line adds one pole, and a position with several poles repeats its conn. After "SWITCH
    // 40 A 1 2 S1", the line "SWITCH 40 A 3 4 S1" adds a second pole to the same position.
    int do_switch(Words& words)
    {
        constexpr const char* usage = "SWITCH NEEDS CONN, POSITION, TWO PORTS AND NAME";
        std::string conn_word, position, wa, wb;
        if (!words.next(&conn_word) || !words.next(&position) || !words.next(&wa) || !words.next(&wb))
            return fail(usage);
        const std::string switch_name = words.rest();
        if (switch_name.empty())
            return fail(usage);
        int conn = 0, a = NO_PORT, b = NO_PORT;
        if (number(conn_word, ID_LOW, ID_HIGH, "BAD CONN ID", &conn) < 0)
            return -1;
        if (w.cable(conn))
            return fail("CONN DECLARED TWICE", conn_word);
        // Keeps conn and the pair of position and name matched one to one. With conn 40 as A of
        // S1, "40 B ... S1" fails the first test and "41 A ... S1" the second. Position and name
        // are compared with their case, unlike port names.
        for (const WiredSwitchPole& p : w.switch_poles) {
            if (p.conn == conn && (p.position != position || p.name != switch_name))
                return fail("CONN IS ANOTHER SWITCH POSITION", conn_word);
            if (p.conn != conn && p.position == position && p.name == switch_name)
                return fail("POSITION DECLARED TWICE", position);
        }
        // "X X" declares a position that joins nothing: both ends stay NO_PORT, yet the conn
        // exists and can be selected. An X beside a real port is refused.
        const bool none_a = upper_case(wa) == "X", none_b = upper_case(wb) == "X";
        if (none_a != none_b)
            return fail("SWITCH POLE NEEDS TWO PORTS OR X X");
        if (!none_a) {
            if (port(wa, &a) < 0 || port(wb, &b) < 0)
                return -1;
            if (a == b)
                return fail("A PORT JOINED TO ITSELF", wa);
        }
        w.switch_poles.push_back({conn, position, a, b, switch_name});
        return 0;
    }

    int do_relay(Words& words)
    {
        constexpr const char* usage = "RELAY NEEDS UNIT, RELAY AND TWO PORTS";
        std::string unit_word, relay_word;
        if (!words.next(&unit_word) || !words.next(&relay_word))
            return fail(usage);
        int unit = 0, relay = 0, a = 0, b = 0;
        if (number(unit_word, 0, UNIT_HIGH, "BAD UNIT", &unit) < 0 ||
            number(relay_word, 0, RELAY_HIGH, "BAD RELAY", &relay) < 0)
            return -1;
        // A relay number need only be unique within its unit.
        for (const WiredRelay& r : w.relays) {
            if (r.unit == unit && r.relay == relay)
                return fail("RELAY DECLARED TWICE", relay_word);
        }
        if (two_ports(words, &a, &b, usage) < 0)
            return -1;
        // Any further word is an error, but a '#' comment may follow, since next returns false
        // there.
        if (words.next(&relay_word))
            return fail("TOO MANY WORDS", relay_word);
        w.relays.push_back({unit, relay, a, b});
        return 0;
    }

    int do_wire(Words& words)
    {
        int a = 0, b = 0;
        if (two_ports(words, &a, &b, "WIRE NEEDS TWO PORTS") < 0)
            return -1;
        std::string extra;
        if (words.next(&extra))
            return fail("TOO MANY WORDS", extra);
        w.wires.emplace_back(a, b);
        return 0;
    }

    int do_bind(Words& words)
    {
        constexpr const char* usage = "BIND NEEDS FAMILY, [UNIT,] TERMINAL AND PORT";
        std::vector<std::string> args;
        std::string word;
        while (words.next(&word))
            args.push_back(word);
        // With three words the unit is left out and stays 1. "BIND Ps OUT 12" binds PS 1 OUT to
        // port 12, "BIND Ps 2 OUT 12" binds PS 2 OUT; the terminal is the last word but one in
        // both forms.
        if (args.size() != 3 && args.size() != 4)
            return fail(usage);
        int unit = 1, port_id = 0;
        if (args.size() == 4 && number(args[1], 0, UNIT_HIGH, "BAD UNIT", &unit) < 0)
            return -1;
        if (port(args.back(), &port_id) < 0)
            return -1;
        const Terminal t = Terminal::of(args[0], unit, args[args.size() - 2]);
        // Only the terminal must be new; several terminals may be bound to the same port.
        for (const WiredBind& b : w.binds) {
            if (b.terminal == t)
                return fail("TERMINAL BOUND TWICE", t.text());
        }
        w.binds.push_back({t, port_id});
        return 0;
    }

    int do_atten(Words& words)
    {
        WiredAtten at{};
        if (two_ports(words, &at.in, &at.out, "ATTEN NEEDS TWO PORTS AND A RATIO") < 0)
            return -1;
        std::string word;
        if (!words.next(&word))
            return fail("ATTEN NEEDS TWO PORTS AND A RATIO");
        if (!parse_double(word, &at.ratio) || at.ratio <= 0.0)
            return fail("BAD RATIO", word);
        // Defaults for options not given. The options may come in any order, and a repeated one
        // replaces the earlier value.
        at.zin_ohms = 50.0;
        at.zout_ohms = 0.0;
        while (words.next(&word)) {
            const std::size_t eq = word.find('=');
            const std::string key = lower_case(word.substr(0, eq));
            // Without the test for npos, eq + 1 would wrap to 0 and a word with no '=' would
            // become its own value.
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "zin") {
                if (!parse_double(value, &at.zin_ohms) || at.zin_ohms <= 0.0)
                    return fail("BAD zin", value);
            } else if (key == "zout") {
                // Zero is allowed here but not for zin.
                if (!parse_double(value, &at.zout_ohms) || at.zout_ohms < 0.0)
                    return fail("BAD zout", value);
            } else if (key == "by") {
                // "by=ps,2" gives family PS and unit 2. Both parts are required: a missing comma
                // or an empty family is refused, and no unit is assumed as it is in BIND.
                const std::size_t comma = value.find(',');
                int unit = 0;
                if (comma == 0 || comma == std::string::npos)
                    return fail("by NEEDS FAMILY,UNIT", value);
                if (number(value.substr(comma + 1), 0, UNIT_HIGH, "BAD UNIT", &unit) < 0)
                    return -1;
                at.by_family = upper_case(value.substr(0, comma));
                at.by_unit = unit;
            } else {
                return fail("UNKNOWN ATTEN OPTION", word);
            }
        }
        w.attens.push_back(at);
        return 0;
    }

    int do_loss(Words& words)
    {
        WiredLoss loss{};
        if (two_ports(words, &loss.a, &loss.b, "LOSS NEEDS TWO PORTS AND HZ DB PAIRS") < 0)
            return -1;
        std::string hz_word, db_word;
        while (words.next(&hz_word)) {
            if (!words.next(&db_word))
                return fail("LOSS NEEDS HZ DB PAIRS");
            double hz = 0.0, db = 0.0;
            if (!parse_double(hz_word, &hz) || hz < 0.0)
                return fail("BAD FREQUENCY", hz_word);
            if (!parse_double(db_word, &db))
                return fail("BAD DB", db_word);
            // Frequencies must rise strictly, so the stored points are in order and no frequency
            // occurs twice: "0 0.1 1e6 0.5" is accepted, a second 1e6 is not.
            if (!loss.points.empty() && hz <= loss.points.back().first)
                return fail("LOSS FREQUENCIES MUST RISE", hz_word);
            loss.points.emplace_back(hz, db);
        }
        if (loss.points.empty())
            return fail("LOSS NEEDS HZ DB PAIRS");
        for (const WiredLoss& l : w.losses) {
            // A loss has no direction, so "LOSS 2 1 ..." after "LOSS 1 2 ..." counts as the same
            // pair.
            if ((l.a == loss.a && l.b == loss.b) || (l.a == loss.b && l.b == loss.a))
                return fail("LOSS DECLARED TWICE");
        }
        w.losses.push_back(std::move(loss));
        return 0;
    }
};

using Statement = int (WiringParser::*)(Words&);
struct StatementRow {
    const char* word;
    Statement handler;
};
// Keywords must be in upper case here, because the typed word is folded before the comparison. New
// rows go before the empty one.
constexpr StatementRow statements[] = {
    {"PORT", &WiringParser::do_port},   {"CABLE", &WiringParser::do_cable},
    {"SWITCH", &WiringParser::do_switch}, {"RELAY", &WiringParser::do_relay},
    {"WIRE", &WiringParser::do_wire},   {"BIND", &WiringParser::do_bind},
    {"ATTEN", &WiringParser::do_atten}, {"LOSS", &WiringParser::do_loss},
    {nullptr, nullptr},
};
// The search in parse_wiring has no other bound than this row and would run off the table without
// it.
static_assert(statements[std::size(statements) - 1].word == nullptr, "the table ends with its empty row");

}  // namespace

int parse_wiring(std::string_view text, const std::string& name, Wiring* out)
{
    WiringParser p{{}, name};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        // For a last line without a newline this passes the end of the text and stops the loop. A
        // final newline does not produce an extra empty line.
        pos = nl + 1;
        ++p.line;
        // Removed before the checks below, or every line of a file with CR LF endings would be
        // refused for its control character.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > WIRING_LINE_MAX)
            return p.fail("LINE TOO LONG");
        for (char c : line) {
            // The cast keeps bytes from 0x80 up from turning negative where char is signed and
            // being taken for control characters. Comments are checked as well.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return p.fail("CONTROL CHARACTER IN LINE");
        }
        Words words(line);
        std::string keyword;
        if (!words.next(&keyword))
            continue;  // blank, or a comment
        const std::string upper = upper_case(keyword);
        const StatementRow* row = statements;
        while (row->word && upper != row->word)
            ++row;
        if (!row->word)
            return p.fail("UNKNOWN STATEMENT", keyword);
        if ((p.*(row->handler))(words) < 0)
            return -1;
    }
    *out = std::move(p.w);
    return 0;
}

}  // namespace vrx::sim
