#include "sim/world/sim_operator.h"

#include <algorithm>
#include <set>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx::sim {
namespace {

// A text as the box shows it: trimmed, and whether the router may have cut
// its line (then it is only the beginning of the description).
struct Shown {
    std::string text;
    bool cut = false;
};

// How well a description fits what is shown: 2 exactly, 1 as the beginning
// of a cut line, 0 not at all.
int fit(const std::string& description, const Shown& shown)
{
    const std::string d = trim(description);
    if (d == shown.text)
        return 2;
    if (shown.cut && !shown.text.empty() && d.compare(0, shown.text.size(), shown.text) == 0)
        return 1;
    return 0;
}

bool starts(const std::string& line, std::string_view word) { return line.compare(0, word.size(), word) == 0; }

struct Group {
    enum class Kind { connect, remove, set_switch, leave_switch } kind;
    std::string first_line;
    Shown a, b, cable;  // cable.text "DIRECT" when the group names none
    bool direct = false;
    Shown switch_name, position;
};

class Reader {
public:
    explicit Reader(const std::vector<std::string>& lines) : lines_(lines) {}

    // The next group, or false at the end; *bad is set when a group does not read.
    bool next(Group* g, bool* bad)
    {
        while (i_ < lines_.size() && trim(lines_[i_]).empty())
            ++i_;
        if (i_ >= lines_.size())
            return false;
        *g = Group{};
        g->first_line = trim(lines_[i_]);
        Shown x;
        if (take("CONNECT ", &x)) {
            g->kind = Group::Kind::connect;
            g->a = x;
            if (!take("TO ", &g->b))
                return fail(bad);
            g->direct = !take("USING ", &g->cable);
        } else if (take("REMOVE ", &x)) {
            g->kind = Group::Kind::remove;
            if (take("FROM ", &g->b)) {
                g->direct = true;
                g->a = x;
            } else if (take("BETWEEN ", &g->a)) {
                g->cable = x;
                if (!take("AND ", &g->b))
                    return fail(bad);
            } else {
                return fail(bad);
            }
        } else if (take("Set the ", &g->switch_name)) {
            g->kind = Group::Kind::set_switch;
            Shown pos;
            // "away from" a position: the switch is put back, elsewhere.
            if (take("away from ", &pos))
                g->kind = Group::Kind::leave_switch;
            else if (!take("to ", &pos))
                return fail(bad);
            std::string& p = pos.text;
            // "to the %s position." for a lower-case position, else "to \"%s\"."
            if (starts(p, "the ")) {
                p.erase(0, 4);
                if (p.size() >= 10 && p.compare(p.size() - 10, 10, " position.") == 0) {
                    p.erase(p.size() - 10);
                    pos.cut = false;
                } else if (!pos.cut) {
                    return fail(bad);
                }
            } else if (starts(p, "\"")) {
                p.erase(0, 1);
                if (p.size() >= 2 && p.compare(p.size() - 2, 2, "\".") == 0) {
                    p.erase(p.size() - 2);
                    pos.cut = false;
                } else if (!pos.cut) {
                    return fail(bad);
                }
            } else {
                return fail(bad);
            }
            g->position = pos;
        } else {
            return fail(bad);
        }
        return true;
    }

private:
    bool take(std::string_view word, Shown* out)
    {
        if (i_ >= lines_.size())
            return false;
        const std::string& raw = lines_[i_];
        const std::string line = trim(raw);
        if (!starts(line, word) && line != trim(word))
            return false;
        out->text = line.size() > word.size() ? trim(line.substr(word.size())) : "";
        out->cut = raw.size() >= INSTRUCTION_LINE_MAX;
        ++i_;
        return true;
    }
    bool fail(bool* bad)
    {
        *bad = true;
        return false;
    }

    const std::vector<std::string>& lines_;
    std::size_t i_ = 0;
};

struct Planned {
    Group::Kind kind;
    int conn;
    int a = NO_PORT, b = NO_PORT;
};

// Of the candidates (connection id, how well each fits), the one meant:
// the only one, or the only exact one. -1 for none, -2 for more than one.
int choose(const std::vector<std::pair<int, int>>& candidates)
{
    std::set<int> all, exact;
    for (const auto& [conn, quality] : candidates) {
        all.insert(conn);
        if (quality == 2)
            exact.insert(conn);
    }
    if (all.empty())
        return -1;
    if (all.size() == 1)
        return *all.begin();
    if (exact.size() == 1)
        return *exact.begin();
    return -2;
}

}  // namespace

int SimOperator::carry_out_text(std::string_view page)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= page.size()) {
        std::size_t nl = page.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = page.size();
        lines.emplace_back(page.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return carry_out(lines);
}

// The write-protect box: its title, and the line that says which way.
constexpr std::string_view PROTECT_TITLE = "MEMORY WRITE PROTECT SWITCH";
constexpr std::string_view PROTECT_PUSH = "PUSH SWITCH, THROUGH THE HOLE TOWARDS THE";

int SimOperator::protect_switch(const std::vector<std::string>& lines)
{
    std::string way;
    for (std::size_t i = 0; i < lines.size() && way.empty(); ++i) {
        const std::size_t at = lines[i].find(PROTECT_PUSH);
        if (at == std::string::npos)
            continue;
        way = trim(lines[i].substr(at + PROTECT_PUSH.size()));
        // The direction may stand on a line of its own.
        for (std::size_t j = i + 1; way.empty() && j < lines.size(); ++j)
            way = trim(lines[j]);
    }
    int position = 0;
    if (way == "REAR")
        position = PROTECT_REAR;
    else if (way == "FRONT")
        position = PROTECT_FRONT;
    else
        return record_error("SIM OPERATOR-> CANNOT FOLLOW: %.45s", std::string(PROTECT_TITLE).c_str());
    switch_asks_ = position == last_switch_ask_ ? switch_asks_ + 1 : 1;
    last_switch_ask_ = position;
    if (switch_policy == SwitchPolicy::refuse)
        return record_error("SIM OPERATOR-> WILL NOT PUSH THE WRITE PROTECT SWITCH TOWARDS THE %s", way.c_str());
    if (switch_asks_max > 0 && switch_asks_ > switch_asks_max)
        return record_error("SIM OPERATOR-> ASKED %d TIMES FOR THE WRITE PROTECT SWITCH, GIVES UP", switch_asks_);
    if (switch_policy == SwitchPolicy::ignore)
        return 0;
    world_.set_hand_control(dut_protect_switch(), position);
    OperatorAction act{};
    act.kind = OperatorAction::Kind::protect_switch;
    act.conn = position;
    actions_.push_back(act);
    return 0;
}

// The hand-set reference's box: the level on its first line.
constexpr std::string_view SET_REFERENCE = "SET the Voltage Reference Output to ";

int SimOperator::set_reference(double volts)
{
    if (policy == OperatorPolicy::ignore)
        return 0;  // confirmed, and left as it was
    const bool slip = source_policy == SourcePolicy::wrong || (source_policy == SourcePolicy::wrong_once && levels_set_ == 0);
    ++levels_set_;
    const double set = slip ? volts / 10.0 : volts;
    world_.drive(hand_reference, Signal::dc(set));
    OperatorAction act{};
    act.kind = OperatorAction::Kind::set_level;
    act.conn = -1;
    act.volts = set;
    actions_.push_back(act);
    return 0;
}

// The generator boxes: "ADJUST: RS31 FREQUENCY for 5.000 MHz", "ADJUST:
// RS31 REF FREQUENCY for 0.050 MHz", "PUSH:   RS41 REF BUTTON IN for 6.0
// MHz", "ADJUST: RS41 AMPLITUDE for 6 DIVS"; the range buttons and switches
// are pushed as said and change nothing the world sees.
namespace {

constexpr std::string_view GENERATOR_NAMES[] = {"RS31", "RS41"};

bool generator_line(const std::string& line, std::string* name)
{
    const std::string l = trim(line);
    if (!starts(l, "ADJUST:") && !starts(l, "PUSH:") && !starts(l, "SET:"))
        return false;
    for (std::string_view g : GENERATOR_NAMES) {
        if (l.find(g) != std::string::npos) {
            *name = std::string(g);
            return true;
        }
    }
    return false;
}

// The number before `unit` on a line ("... for 5.000 MHz").
bool number_before(const std::string& line, std::string_view unit, double* value)
{
    const std::size_t u = line.find(unit);
    const std::size_t f = line.rfind(" for ", u);
    return u != std::string::npos && f != std::string::npos && parse_double(trim(line.substr(f + 5, u - f - 5)), value);
}

}  // namespace

int SimOperator::set_generator(const std::vector<std::string>& lines)
{
    if (policy == OperatorPolicy::ignore)
        return 0;
    std::string name;
    for (const std::string& line : lines) {
        if (name.empty())
            (void)generator_line(line, &name);
    }
    HandGenerator& g = generators_[name];
    double shown = g.shown;
    // A box shown again says what the trace showed of the last setting.
    double measured = 0.0;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("Amplitude is ");
        if (at == std::string::npos)
            continue;
        const std::string rest = line.substr(at + 13);
        const std::size_t unit = rest.find(" mV") != std::string::npos ? rest.find(" mV") : rest.find(" V");
        if (unit != std::string::npos && parse_double(trim(rest.substr(0, unit)), &measured))
            measured *= rest.compare(unit, 3, " mV") == 0 ? 0.001 : 1.0;
    }
    const bool slip = source_policy == SourcePolicy::wrong || (source_policy == SourcePolicy::wrong_once && levels_set_ == 0);
    ++levels_set_;
    for (const std::string& line : lines) {
        std::string which;
        if (!generator_line(line, &which))
            continue;
        double mhz = 0.0;
        if (line.find("MHz") != std::string::npos && number_before(line, "MHz", &mhz))
            g.hz = mhz * 1e6;
        if (line.find("AMPLITUDE") != std::string::npos) {
            // Turned up until the trace fills the cursors on the DUT's screen.
            const std::optional<double> span = world_.readout(dut_cursor_span());
            if (!span)
                return record_error("SIM OPERATOR-> NO CURSORS TO SET THE %s AMPLITUDE BY", name.c_str());
            const bool again = measured > 0.0 && !slip;
            shown = slip ? *span / 10.0 : *span;
            if (again) {
                // Told what the trace showed: the dial turned by that much
                // more (the DUT's own response at this frequency made up).
                g.vpp *= shown / measured;
            } else {
                // The knob turned until the input has that: whatever loads the
                // output (a 50-ohm input halves it) is made up on the dial.
                world_.drive(hand_generator_terminal(name), Signal::sine(shown, g.hz, 0.0, GENERATOR_OHMS));
                const double seen = world_.resolve(hand_generator_terminal(name)).peak_to_peak();
                g.vpp = seen > 0.0 ? shown * shown / seen : shown;
            }
        }
    }
    world_.drive(hand_generator_terminal(name), Signal::sine(g.vpp, g.hz, 0.0, GENERATOR_OHMS));
    OperatorAction act{};
    act.kind = OperatorAction::Kind::set_generator;
    act.conn = -1;
    act.volts = shown;
    act.hz = g.hz;
    g.shown = shown;
    actions_.push_back(act);
    return 0;
}

int SimOperator::carry_out(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::string generator;
        if (generator_line(line, &generator))
            return set_generator(lines);
        // A note on the generator's head: its attenuators are fitted.
        if (starts(trim(line), "NOTE:  ") && trim(line).find("RS41") != std::string::npos)
            return 0;
        if (line.find(PROTECT_TITLE) != std::string::npos)
            return protect_switch(lines);
        if (starts(trim(line), SET_REFERENCE)) {
            double volts = 0.0;
            std::string rest = trim(line).substr(SET_REFERENCE.size());
            const std::size_t unit = rest.find("Volts");
            if (unit == std::string::npos || !parse_double(trim(rest.substr(0, unit)), &volts))
                return record_error("SIM OPERATOR-> CANNOT FOLLOW: %.45s", line.c_str());
            return set_reference(volts);
        }
    }
    // Another box between two write-protect instructions: they are not in a row.
    last_switch_ask_ = -1;
    switch_asks_ = 0;
    const Wiring& w = world_.wiring();
    std::vector<Planned> plan;
    Reader reader(lines);
    Group g;
    bool bad = false;
    while (reader.next(&g, &bad)) {
        std::vector<std::pair<int, int>> candidates;
        if (g.kind == Group::Kind::set_switch || g.kind == Group::Kind::leave_switch) {
            for (const WiredSwitchPole& p : w.switch_poles) {
                const int f1 = fit(p.name, g.switch_name), f2 = fit(p.position, g.position);
                if (f1 && f2)
                    candidates.emplace_back(p.conn, std::min(f1, f2));
            }
        } else {
            for (const WiredCable& c : w.cables) {
                const WiredPort* pa = w.port(c.a);
                const WiredPort* pb = w.port(c.b);
                const bool is_direct = upper_case(trim(c.description)) == "DIRECT";
                if (!pa || !pb || is_direct != g.direct)
                    continue;
                const int fa = fit(pa->description, g.a), fb = fit(pb->description, g.b);
                const int fc = g.direct ? 2 : fit(c.description, g.cable);
                if (fa && fb && fc)
                    candidates.emplace_back(c.conn, std::min({fa, fb, fc}));
            }
        }
        const int conn = choose(candidates);
        if (conn == -1)
            return record_error("SIM OPERATOR-> NO CONNECTION FOR: %.40s", g.first_line.c_str());
        if (conn == -2)
            return record_error("SIM OPERATOR-> AMBIGUOUS: %.50s", g.first_line.c_str());
        Planned p{g.kind, conn};
        if (const WiredCable* c = w.cable(conn)) {
            p.a = c->a;
            p.b = c->b;
        }
        plan.push_back(p);
    }
    if (bad)
        return record_error("SIM OPERATOR-> CANNOT FOLLOW: %.45s", g.first_line.c_str());
    if (policy == OperatorPolicy::ignore)
        return 0;
    for (const Planned& p : plan) {
        OperatorAction act{};
        act.conn = p.conn;
        switch (p.kind) {
        case Group::Kind::connect: {
            act.kind = OperatorAction::Kind::connect;
            act.port_a = p.a;
            act.port_b = p.b;
            if (policy == OperatorPolicy::wrong_port) {
                const int wrong = wrong_port_for(p.a, p.b);
                if (wrong != NO_PORT) {
                    act.port_b = wrong;
                    act.misplugged = true;
                    policy = OperatorPolicy::obey;
                }
            }
            (void)world_.plug(p.conn, act.port_a, act.port_b);
            break;
        }
        case Group::Kind::remove:
            act.kind = OperatorAction::Kind::remove;
            world_.unplug(p.conn);
            break;
        case Group::Kind::set_switch:
            act.kind = OperatorAction::Kind::set_switch;
            (void)world_.set_switch(p.conn);
            break;
        case Group::Kind::leave_switch:
            act.kind = OperatorAction::Kind::leave_switch;
            leave_position(p.conn);
            break;
        }
        actions_.push_back(act);
    }
    return 0;
}

// Turns the switch that `conn` is a position of away from it, when it stands
// there: to a position of the same switch that joins nothing, else to the
// next one declared (a person turns the knob one step).
void SimOperator::leave_position(int conn)
{
    const std::vector<WiredSwitchPole>& poles = world_.wiring().switch_poles;
    const auto at = std::find_if(poles.begin(), poles.end(), [&](const WiredSwitchPole& p) { return p.conn == conn; });
    if (at == poles.end() || world_.switch_position(at->name) != conn)
        return;
    std::vector<int> positions;  // of this switch, in declaration order, each once
    std::set<int> idle;          // those that join nothing
    for (const WiredSwitchPole& p : poles) {
        if (p.name != at->name)
            continue;
        if (std::find(positions.begin(), positions.end(), p.conn) == positions.end())
            positions.push_back(p.conn);
        if (p.a == NO_PORT)
            idle.insert(p.conn);
    }
    for (int other : positions) {
        if (other != conn && idle.count(other)) {
            (void)world_.set_switch(other);
            return;
        }
    }
    const auto here = std::find(positions.begin(), positions.end(), conn);
    const std::size_t next = (static_cast<std::size_t>(here - positions.begin()) + 1) % positions.size();
    if (positions[next] != conn)
        (void)world_.set_switch(positions[next]);
}

// The port after b in id order that is on neither end's net (a jack of the
// same tee would be no slip at all): a plausible slip of the hand, the next
// channel along.
int SimOperator::wrong_port_for(int a, int b) const
{
    std::vector<int> ids;
    for (const WiredPort& p : world_.wiring().ports)
        ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    const auto at = std::find(ids.begin(), ids.end(), b);
    if (at == ids.end())
        return NO_PORT;
    for (std::size_t k = 1; k < ids.size(); ++k) {
        const int id = ids[(static_cast<std::size_t>(at - ids.begin()) + k) % ids.size()];
        if (!world_.joined(id, a) && !world_.joined(id, b))
            return id;
    }
    return NO_PORT;
}

}  // namespace vrx::sim
