/*
 * Turns a parsed wiring description and the present relay, cable and switch settings into nets,
 * and works out the signal at a port on demand. Changes of connections go through changed(), which
 * rebuilds root_ and then runs check(); changes of sources, loads or ratios run check() alone,
 * since they leave the nets as they are. check() raises the generation and logs conditions that
 * have newly begun. Each reading uses its own Resolver over root_, terminals_at_, drives_, loads_
 * and ratio_. load_text builds the port indexes and resets connections and ratios, so those have
 * to be set after it.
 */
#include "sim/world/world.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr std::size_t WIRING_FILE_MAX = 1 << 20;
// Two-ports in a chain that are followed; a station has two or three.
constexpr int TWO_PORT_DEPTH = 16;
// Impedances are never taken below this, so an ideal source or a shorted
// input stays a number.
constexpr double LEAST_OHMS = 1e-9;
// What an ideal current source sees with nothing on its net.
constexpr double OPEN_CIRCUIT_SIEMENS = 1e-9;

// Infinity, the default of a Load, gives 0 and so drops out of a sum. Zero ohms gives 1e9 siemens
// instead of a division by zero.
double admittance(double ohms)
{
    if (std::isinf(ohms))
        return 0.0;
    return 1.0 / std::max(ohms, LEAST_OHMS);
}

// The format string must take exactly two doubles. Longer text is cut to 95 characters by
// snprintf.
std::string format(const char* fmt, double a, double b)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

// One resolution: every port's signal is worked out once, and a two-port
// whose input net is already being worked out (a loop) adds nothing.
struct World::Resolver {
    const World& w;
    // Kept per port, not per net: a path loss can make two ports of one net read differently.
    std::vector<std::optional<Signal>> memo;
    // Sized by the number of ports because a net's root is itself a port index.
    std::vector<char> busy;  // per net root
    int depth = 0;

    explicit Resolver(const World& world)
        : w(world), memo(world.wiring_.ports.size()), busy(world.wiring_.ports.size(), 0)
    {
    }

    // Collects what feeds a net: first the enabled terminals on its ports, then the two-ports that
    // deliver into it. For the latter it calls at_port on the in port, which calls back here for
    // that port's net, so a chain of pads is followed backwards to its sources.
    std::vector<Source> sources(int root)
    {
        std::vector<Source> out;
        for (std::size_t i = 0; i < w.root_.size(); ++i) {
            if (w.root_[i] != root)
                continue;
            for (const Terminal& t : w.terminals_at_[i]) {
                const auto d = w.drives_.find(t);
                if (d != w.drives_.end() && !d->second.is_off())
                    out.push_back({static_cast<int>(i), d->second, t.text()});
            }
        }
        for (std::size_t k = 0; k < w.wiring_.attens.size(); ++k) {
            const WiredAtten& at = w.wiring_.attens[k];
            // Both results are used unchecked as indexes, so the ports of a two-port must be
            // declared in the wiring.
            const int out_index = w.index_of(at.out), in_index = w.index_of(at.in);
            // The busy test stops the recursion when two-ports form a loop, and the ratio test
            // keeps the division below from seeing 0.
            if (w.root_[out_index] != root || busy[w.root_[in_index]] || depth >= TWO_PORT_DEPTH ||
                w.ratio_[k] <= 0.0)
                continue;
            ++depth;
            const Signal in = at_port(in_index);
            --depth;
            if (in.is_off())
                continue;
            // The signal at the in port is already a loaded voltage, as load_admittance counted
            // zin on that net. It only needs dividing: 1 V at a ratio of 10 leaves as 0.1 V, now
            // behind zout instead of the impedance of the input net.
            Signal s = in.scaled(1.0 / w.ratio_[k]);
            s.source_ohms = at.zout_ohms;
            s.kind = SourceKind::voltage;
            const std::string what =
                "ATTEN " + w.wiring_.ports[in_index].name + "-" + w.wiring_.ports[out_index].name;
            out.push_back({out_index, s, what});
        }
        return out;
    }

    // Sums the loads of the instrument inputs and the zin of each two-port whose in port is on the
    // net. Source impedances are left out; at_port adds those itself.
    double load_admittance(int root) const
    {
        double y = 0.0;
        for (std::size_t i = 0; i < w.root_.size(); ++i) {
            if (w.root_[i] != root)
                continue;
            for (const Terminal& t : w.terminals_at_[i]) {
                const auto l = w.loads_.find(t);
                if (l != w.loads_.end())
                    y += admittance(l->second.ohms);
            }
        }
        for (const WiredAtten& at : w.wiring_.attens) {
            if (w.root_[w.index_of(at.in)] == root)
                y += admittance(at.zin_ohms);
        }
        return y;
    }

    Signal at_port(int index)
    {
        if (memo[index])
            return *memo[index];
        const int root = w.root_[index];
        // The mark covers only the gathering of sources, the one step that recurses into other
        // nets.
        busy[root] = 1;
        const std::vector<Source> srcs = sources(root);
        busy[root] = 0;
        Signal result;  // off
        if (!srcs.empty()) {
            double y = load_admittance(root);
            std::vector<double> own(srcs.size(), 0.0);
            for (std::size_t i = 0; i < srcs.size(); ++i) {
                const Signal& s = srcs[i].signal;
                // Zero ohms means opposite things for the two kinds. A voltage source with 0 ohms
                // is ideal and gets 1e9 siemens, which swamps the loads; a current source with 0
                // ohms is taken to have no shunt path and adds no admittance.
                own[i] = s.kind == SourceKind::voltage
                             ? 1.0 / std::max(s.source_ohms, LEAST_OHMS)
                             : (s.source_ohms > 0.0 ? admittance(s.source_ohms) : 0.0);
                y += own[i];
            }
            // Happens when only current sources without a shunt feed a net that has no load; the
            // floor keeps the divisions by y finite.
            if (y <= 0.0)
                y = OPEN_CIRCUIT_SIEMENS;
            double level = 0.0;
            const Signal* strongest = nullptr;
            double strongest_k = 0.0;
            for (std::size_t i = 0; i < srcs.size(); ++i) {
                // Example: 2 V behind 50 ohms into a 50 ohm load gives own 0.02 and y 0.04, so k
                // is 0.5 and the port reads 1 V. A current source of 0.02 A into the same load
                // alone has y 0.02, so k is 50 and it also reads 1 V.
                const Signal& s = srcs[i].signal;
                // A voltage source adds E x Y/Ytotal, a current source I / Ytotal.
                double k = s.kind == SourceKind::voltage ? own[i] / y : 1.0 / y;
                k *= w.loss_gain(srcs[i].index, index, s.frequency);
                level += k * s.offset;
                // Compared after scaling, so the strongest is the one largest at this port: 1 V
                // with k 0.5 wins over 2 V with k 0.1.
                const bool stronger =
                    !strongest || std::fabs(k * s.amplitude) > std::fabs(strongest_k * strongest->amplitude);
                if (s.is_periodic() && stronger) {
                    strongest = &s;
                    strongest_k = k;
                }
            }
            result = strongest ? strongest->scaled(strongest_k) : Signal::dc(0.0);
            // The scaled signal carries only its own offset; this replaces it with the sum over
            // all sources.
            result.offset = level;
            result.kind = SourceKind::voltage;
            // What the port looks like from outside is everything on the net in parallel: a 50 ohm
            // source with a 50 ohm load gives 25 ohms.
            result.source_ohms = 1.0 / y;
        }
        memo[index] = result;
        return result;
    }
};

// Gives -1 for an id that is not declared, which also covers NO_PORT. Callers that take ids from
// outside must test for it before indexing.
int World::index_of(int port) const
{
    const auto it = index_.find(port);
    return it == index_.end() ? -1 : it->second;
}

// Parses into a local first, so a bad description returns before any member is touched. After the
// move each index derived from wiring_ is rebuilt; drives_, loads_, stuck_ and the loss errors are
// keyed by terminal, relay or port id, not by index, and so carry over.
int World::load_text(std::string_view text, const std::string& name)
{
    Wiring parsed;
    if (parse_wiring(text, name, &parsed) < 0)
        return -1;
    wiring_ = std::move(parsed);
    index_.clear();
    for (std::size_t i = 0; i < wiring_.ports.size(); ++i)
        index_[wiring_.ports[i].id] = static_cast<int>(i);
    terminals_at_.assign(wiring_.ports.size(), {});
    bound_.clear();
    for (const WiredBind& b : wiring_.binds) {
        terminals_at_[index_of(b.port)].push_back(b.terminal);
        bound_[b.terminal] = b.port;
    }
    losses_.clear();
    for (const WiredLoss& l : wiring_.losses) {
        const int a = index_of(l.a), b = index_of(l.b);
        // Points into wiring_.losses, so that vector must not be changed or replaced without
        // refilling this map.
        losses_[{std::min(a, b), std::max(a, b)}] = &l;
    }
    ratio_.clear();
    for (const WiredAtten& at : wiring_.attens)
        ratio_.push_back(at.ratio);
    relay_commanded_.clear();
    plugged_.clear();
    switch_at_.clear();
    for (const WiredSwitchPole& p : wiring_.switch_poles)
        switch_at_.emplace(p.name, p.conn);  // the first position stays
    // With nothing remembered, a condition that holds under the new wiring is logged even if it
    // was logged before the load.
    conditions_.clear();
    changed();
    return 0;
}

int World::load_file(const std::string& host_path)
{
    std::FILE* f = std::fopen(host_path.c_str(), "rb");
    if (!f)
        return record_error("SIM ERROR-> CAN'T OPEN %.50s", host_path.c_str());
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Tested after each block, so reading stops soon after the limit; a file of exactly
        // 1048576 bytes is still accepted.
        if (text.size() > WIRING_FILE_MAX) {
            std::fclose(f);
            return record_error("SIM ERROR-> %.50s IS TOO LARGE", host_path.c_str());
        }
    }
    std::fclose(f);
    // Only the part after the last slash is passed on as the name: "bench/a.txt" becomes "a.txt".
    const std::size_t slash = host_path.find_last_of('/');
    return load_text(text, slash == std::string::npos ? host_path : host_path.substr(slash + 1));
}

// Computes the nets afresh by union-find over the ports. Starting from single ports each time
// means an opened relay or pulled cable needs no splitting of nets.
void World::rebuild()
{
    const std::size_t n = wiring_.ports.size();
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[i] != i) {
            // Halves the path while walking up, which keeps later searches short.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    auto join = [&](int port_a, int port_b) {
        const int a = index_of(port_a), b = index_of(port_b);
        if (a >= 0 && b >= 0)
            parent[find(a)] = find(b);
    };
    for (const auto& [a, b] : wiring_.wires)
        join(a, b);
    for (const WiredRelay& r : wiring_.relays) {
        if (relay_closed(r.unit, r.relay))
            join(r.a, r.b);
    }
    for (const auto& [conn, ports] : plugged_)
        join(ports.first, ports.second);
    // Every pole line of the position the switch stands at is joined, so a multi-pole switch moves
    // all its poles together.
    for (const WiredSwitchPole& p : wiring_.switch_poles) {
        const auto at = switch_at_.find(p.name);
        if (p.a != NO_PORT && at != switch_at_.end() && at->second == p.conn)
            join(p.a, p.b);
    }
    // Stores the final root for each port, so two ports are on one net exactly when their entries
    // are equal.
    root_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        root_[i] = find(static_cast<int>(i));
}

// Gathers the conditions that hold now and logs those that did not hold at the last check. An
// overload that goes on is logged once, even if its voltage changes, because the key holds only
// the terminal; if it ends and returns, it is logged again.
void World::check()
{
    ++generation_;
    Resolver r(*this);
    std::map<std::string, std::pair<EventKind, std::string>> now;
    for (std::size_t i = 0; i < root_.size(); ++i) {
        // A root is its own parent, so this visits each net once.
        if (root_[i] != static_cast<int>(i))
            continue;
        const std::vector<Source> srcs = r.sources(static_cast<int>(i));
        if (srcs.size() < 2)
            continue;
        std::vector<std::string> names;
        for (const Source& s : srcs)
            names.push_back(s.what);
        // Sorted so that the key depends on which sources meet, not on port order. A source
        // joining or leaving makes a new key and thus a new event.
        std::sort(names.begin(), names.end());
        std::string list;
        for (const std::string& n : names)
            list += (list.empty() ? "" : ", ") + n;
        std::string ports;
        for (int id : net_of(wiring_.ports[i].id))
            ports += (ports.empty() ? "" : ",") + wiring_.ports[index_of(id)].name;
        now["C:" + list] = {EventKind::contention, "CONTENTION ON " + ports + ": " + list};
    }
    for (const auto& [t, load] : loads_) {
        const auto port = port_of(t);
        if (!port)
            continue;
        const Signal s = r.at_port(index_of(*port));
        if (load.max_vrms > 0.0 && s.rms() > load.max_vrms)
            now["O:" + t.text()] = {EventKind::overload,
                                    "OVERLOAD " + t.text() +
                                        format(": %.3f VRMS, RATING %.3f VRMS", s.rms(), load.max_vrms)};
        if (load.ohms_range && !s.is_off())
            now["R:" + t.text()] = {EventKind::voltage_into_ohms,
                                    "VOLTAGE INTO " + t.text() + " IN AN OHMS RANGE" +
                                        format(": %.3f V DC, %.3f V RMS", s.mean(), s.rms())};
    }
    std::set<std::string> holding;
    for (const auto& [key, event] : now) {
        if (!conditions_.count(key))
            log_event(event.first, event.second);
        holding.insert(key);
    }
    conditions_ = std::move(holding);
}

void World::log_event(EventKind kind, std::string text)
{
    events_.push_back({station_clock().now_us(), kind, std::move(text)});
    while (events_.size() > EVENTS_KEPT)
        events_.pop_front();
}

// Counts only what is still in the queue, so events dropped by the EVENTS_KEPT limit or cleared
// are not included.
std::size_t World::event_count(EventKind kind) const
{
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [kind](const StationEvent& e) { return e.kind == kind; }));
}

void World::set_loss_error(double db)
{
    loss_error_db_ = db;
    changed();
}

bool World::set_loss_error(int port_a, int port_b, double db)
{
    const int a = index_of(port_a), b = index_of(port_b);
    if (a < 0 || b < 0 || !losses_.count({std::min(a, b), std::max(a, b)}))
        return false;
    // Keyed by port id, while losses_ is keyed by index: ids keep their meaning when another
    // wiring is loaded.
    loss_errors_[{std::min(port_a, port_b), std::max(port_a, port_b)}] = db;
    changed();
    return true;
}

// Voltage gain between two ports of a net; 1 when no loss is declared for the pair. The common
// error and the pair's own error add up in dB.
double World::loss_gain(int index_a, int index_b, double hz) const
{
    const auto it = losses_.find({std::min(index_a, index_b), std::max(index_a, index_b)});
    if (it == losses_.end())
        return 1.0;
    const int id_a = wiring_.ports[static_cast<std::size_t>(index_a)].id;
    const int id_b = wiring_.ports[static_cast<std::size_t>(index_b)].id;
    const auto own = loss_errors_.find({std::min(id_a, id_b), std::max(id_a, id_b)});
    const double error_db = loss_error_db_ + (own == loss_errors_.end() ? 0.0 : own->second);
    const auto& pts = it->second->points;
    double db = pts.front().second;
    if (hz >= pts.back().first) {
        db = pts.back().second;
    } else if (hz > pts.front().first) {
        for (std::size_t i = 1; i < pts.size(); ++i) {
            if (hz <= pts[i].first) {
                const auto& [f0, d0] = pts[i - 1];
                const auto& [f1, d1] = pts[i];
                // With points 1 MHz 0.2 dB and 3 MHz 0.6 dB, 2 MHz gives 0.2 + 0.4 x 0.5 = 0.4 dB,
                // a gain of about 0.955.
                db = d0 + (d1 - d0) * (hz - f0) / (f1 - f0);
                break;
            }
        }
    }
    return std::pow(10.0, -(db + error_db) / 20.0);
}

// ---- relay scanners ----------------------------------------------------------

bool World::has_relay(int unit, int relay) const
{
    return std::any_of(wiring_.relays.begin(), wiring_.relays.end(),
                       [&](const WiredRelay& r) { return r.unit == unit && r.relay == relay; });
}

void World::set_relay(int unit, int relay, bool closed)
{
    if (!has_relay(unit, relay))
        return;
    relay_commanded_[{unit, relay}] = closed;
    changed();
}

// Relays never commanded have no entry and already count as open. A relay stuck closed stays
// closed.
void World::open_relays(int unit)
{
    for (auto& [key, closed] : relay_commanded_) {
        if (key.first == unit)
            closed = false;
    }
    changed();
}

bool World::relay_closed(int unit, int relay) const
{
    // The stuck state wins over the command, but the command is still stored, so a relay set back
    // to RelayStuck::no follows the last one given.
    const auto s = stuck_.find({unit, relay});
    if (s != stuck_.end() && s->second != RelayStuck::no)
        return s->second == RelayStuck::closed;
    const auto c = relay_commanded_.find({unit, relay});
    return c != relay_commanded_.end() && c->second;
}

void World::stick_relay(int unit, int relay, RelayStuck stuck)
{
    stuck_[{unit, relay}] = stuck;
    changed();
}

// ---- connections the operator makes -----------------------------------------

bool World::plug(int conn, int a, int b)
{
    if (!wiring_.cable(conn) || index_of(a) < 0 || index_of(b) < 0)
        return false;
    // A cable has one entry, so plugging it again moves it instead of adding a second joint.
    plugged_[conn] = {a, b};
    changed();
    return true;
}

void World::unplug(int conn)
{
    if (plugged_.erase(conn))
        changed();
}

std::optional<std::pair<int, int>> World::plugged(int conn) const
{
    const auto it = plugged_.find(conn);
    if (it == plugged_.end())
        return std::nullopt;
    return it->second;
}

bool World::set_switch(int conn)
{
    for (const WiredSwitchPole& p : wiring_.switch_poles) {
        if (p.conn == conn) {
            // One entry per switch name means the former position is left at once; the first
            // matching pole is enough, as rebuild() looks up the rest.
            switch_at_[p.name] = conn;
            changed();
            return true;
        }
    }
    return false;
}

std::optional<int> World::switch_position(std::string_view switch_name) const
{
    const auto it = switch_at_.find(std::string(switch_name));
    if (it == switch_at_.end())
        return std::nullopt;
    return it->second;
}

// ---- two-ports, sources and loads ---------------------------------------------

void World::set_ratio(std::string_view family, int unit, double ratio)
{
    // by_family is held in upper case, so the argument must be brought to the same form to match.
    const std::string f = upper_case(std::string(family));
    for (std::size_t k = 0; k < wiring_.attens.size(); ++k) {
        if (wiring_.attens[k].by_family == f && wiring_.attens[k].by_unit == unit)
            ratio_[k] = ratio;
    }
    check();
}

// The signal is stored even for a terminal the wiring does not bind, and takes effect once a
// loaded wiring does.
void World::drive(const Terminal& terminal, const Signal& signal)
{
    drives_[terminal] = signal;
    check();
}

void World::set_load(const Terminal& terminal, const Load& load)
{
    loads_[terminal] = load;
    check();
}

std::optional<int> World::hand_control(const Terminal& control) const
{
    const auto it = hand_controls_.find(control);
    if (it == hand_controls_.end())
        return std::nullopt;
    return it->second;
}

// ---- what is seen -------------------------------------------------------------

std::optional<int> World::port_of(const Terminal& terminal) const
{
    const auto it = bound_.find(terminal);
    if (it == bound_.end())
        return std::nullopt;
    return it->second;
}

bool World::joined(int port_a, int port_b) const
{
    const int a = index_of(port_a), b = index_of(port_b);
    return a >= 0 && b >= 0 && root_[a] == root_[b];
}

std::vector<int> World::net_of(int port) const
{
    std::vector<int> ids;
    const int i = index_of(port);
    if (i < 0)
        return ids;
    for (std::size_t k = 0; k < root_.size(); ++k) {
        if (root_[k] == root_[i])
            ids.push_back(wiring_.ports[k].id);
    }
    // Ports are walked in the order they were declared, which need not be that of their ids.
    std::sort(ids.begin(), ids.end());
    return ids;
}

Signal World::resolve_port(int port) const
{
    const int i = index_of(port);
    if (i < 0)
        return Signal{};
    Resolver r(*this);
    return r.at_port(i);
}

Signal World::resolve(const Terminal& terminal) const
{
    const auto port = port_of(terminal);
    return port ? resolve_port(*port) : Signal{};
}

Signal World::current_into(const Terminal& terminal) const
{
    const auto l = loads_.find(terminal);
    if (l == loads_.end() || std::isinf(l->second.ohms))
        return Signal{};
    const Signal v = resolve(terminal);
    if (v.is_off())
        return v;
    // Volts times admittance: 1 V on a 50 ohm load gives 0.02 A.
    Signal i = v.scaled(admittance(l->second.ohms));
    i.kind = SourceKind::current;
    i.source_ohms = 0.0;
    return i;
}

bool World::over_rating(const Terminal& terminal) const
{
    const auto l = loads_.find(terminal);
    return l != loads_.end() && l->second.max_vrms > 0.0 && resolve(terminal).rms() > l->second.max_vrms;
}

// Adds the loads in parallel without looking at sources or their impedances: two other 50 ohm
// inputs on the net read 25 ohms.
double World::resistance_seen(const Terminal& terminal) const
{
    const auto port = port_of(terminal);
    if (!port)
        return std::numeric_limits<double>::infinity();
    const int root = root_[index_of(*port)];
    double y = 0.0;
    for (std::size_t i = 0; i < root_.size(); ++i) {
        if (root_[i] != root)
            continue;
        for (const Terminal& t : terminals_at_[i]) {
            const auto l = loads_.find(t);
            if (t != terminal && l != loads_.end())
                y += admittance(l->second.ohms);
        }
    }
    for (const WiredAtten& at : wiring_.attens) {
        if (root_[index_of(at.in)] == root)
            y += admittance(at.zin_ohms);
    }
    return y > 0.0 ? 1.0 / y : std::numeric_limits<double>::infinity();
}

}  // namespace vrx::sim
