// The physical world of the simulated station: the ports of its wiring
// description, the connections that are made at this moment (fixed wires,
// closed scanner relays, plugged cables, hand-set switches), the nets they
// form, the sources instruments drive onto their terminals and the loads
// their inputs present. Any device asks for the signal at a terminal; what
// it gets follows what is really routed, through the load divider of its
// net and the two-ports and path losses on the way.
//
// The world also watches for what would harm or mislead on a real station
// and logs it as a station event with the virtual time: two enabled sources
// on one net, an input driven above its rating (a 50 ohm DUT input), a
// voltage on a meter that is measuring resistance.
//
// How a node is resolved: every source on the net contributes through its
// impedance (Millman: a voltage source of EMF E and impedance Z adds E/Z, a
// current source its current, over the sum of all admittances, loads
// included); a two-port whose out port is on the net is a source of what its
// in port sees divided by its ratio; a path loss between the port a source
// enters at and the port looked at scales its contribution. DC levels add;
// of several periodic shapes the strongest is kept (two such sources are
// contention, logged as an event, and no reading of that net is to be
// trusted anyway).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "sim/world/signal.h"
#include "sim/world/wiring.h"

namespace vrx::sim {

// What an input puts on its node.
struct Load {
    double ohms = std::numeric_limits<double>::infinity();  // infinity: no load
    double max_vrms = 0.0;  // the input's rating (true RMS); 0: none
    bool ohms_range = false;  // a meter measuring resistance: any voltage is a fault
};

enum class EventKind { contention, overload, voltage_into_ohms };

struct StationEvent {
    Micros time_us;
    EventKind kind;
    std::string text;
};

enum class RelayStuck { no, open, closed };

// The DUT's NV-RAM write-protect switch, a hand control: 1 pushed towards
// the rear (the NV RAM is protected), 0 towards the front (writable).
inline Terminal dut_protect_switch() { return Terminal::of("DUT", 1, "NV_PROTECT"); }
// What the DUT's horizontal cursors span on its screen (volts), while they are on.
inline Terminal dut_cursor_span() { return Terminal::of("DUT", 1, "HBARS_SPAN"); }
constexpr int PROTECT_REAR = 1;
constexpr int PROTECT_FRONT = 0;

class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Takes a wiring description; 0, or -1 after record_error (the world
    // keeps its previous wiring). Relays, cables and switches start as
    // built (relays open, cables unplugged, switches at their first
    // position); what devices drive and load, and stuck-relay knobs, stay.
    [[nodiscard]] int load_text(std::string_view text, const std::string& name = "WIRING");
    [[nodiscard]] int load_file(const std::string& host_path);
    const Wiring& wiring() const { return wiring_; }

    // ---- relay scanners ----
    bool has_relay(int unit, int relay) const;
    // What the scanner commands; a stuck relay stays as it is stuck. An
    // unknown relay changes nothing.
    void set_relay(int unit, int relay, bool closed);
    void open_relays(int unit);
    // Whether the relay's contacts are closed (its stuck state included).
    bool relay_closed(int unit, int relay) const;
    // A relay stuck open or closed; kept for relays the wiring declares later.
    void stick_relay(int unit, int relay, RelayStuck stuck);

    // ---- connections the operator makes ----
    // Plugs cable connection `conn` between ports a and b; they may differ
    // from the ports the wiring gives (a mis-plug). False for a connection
    // that is no cable or a port that does not exist.
    bool plug(int conn, int a, int b);
    void unplug(int conn);
    // The ports the cable is plugged between, or nothing when unplugged.
    std::optional<std::pair<int, int>> plugged(int conn) const;
    // Sets the switch that `conn` is a position of to that position. False
    // for a connection that is no switch position.
    bool set_switch(int conn);
    // The connection id of the position the named switch stands at.
    std::optional<int> switch_position(std::string_view switch_name) const;

    // ---- two-ports ----
    // Sets the ratio of every two-port that (family, unit) controls. A ratio
    // of 0 or less passes nothing.
    void set_ratio(std::string_view family, int unit, double ratio);

    // ---- path losses ----
    // A loss error: `db` more than the wiring's LOSS on every path loss, or
    // on the one between two ports (false when they have none).
    void set_loss_error(double db);
    [[nodiscard]] bool set_loss_error(int port_a, int port_b, double db);

    // ---- sources and loads ----
    // What the terminal drives: an off signal is an output switched off.
    void drive(const Terminal& terminal, const Signal& signal);
    void set_load(const Terminal& terminal, const Load& load);

    // ---- what is seen ----
    std::optional<int> port_of(const Terminal& terminal) const;
    // Whether two ports are on one net (joined by wires, relays, cables or
    // switches; not through a two-port).
    bool joined(int port_a, int port_b) const;
    // The ids of the ports on the net of `port`, rising; empty for no port.
    std::vector<int> net_of(int port) const;
    // The voltage at a port or at a terminal's port; off when nothing drives
    // it or it is not wired.
    Signal resolve_port(int port) const;
    Signal resolve(const Terminal& terminal) const;
    Signal resolve(std::string_view family, int unit, std::string_view name) const
    {
        return resolve(Terminal::of(family, unit, name));
    }
    // The current into a terminal's load (volts over its ohms); off with no load.
    Signal current_into(const Terminal& terminal) const;
    // Whether the terminal's input is driven above its rating now.
    bool over_rating(const Terminal& terminal) const;
    // The resistance an ohmmeter at the terminal measures: the inputs and
    // two-port inputs that load its net, its own load apart; infinity for
    // none (an open input) or a terminal that is not wired.
    double resistance_seen(const Terminal& terminal) const;

    // Grows with every change of wiring, connections, sources and loads:
    // a device that follows its inputs knows when to look again.
    std::uint64_t generation() const { return generation_; }

    // ---- controls set by hand on an instrument or the DUT ----
    // A switch or knob's position, as the operator left it (nothing when it
    // was never set).
    void set_hand_control(const Terminal& control, int position) { hand_controls_[control] = position; }
    std::optional<int> hand_control(const Terminal& control) const;

    // ---- what an instrument's display shows a person at the station ----
    // A value read off a screen (the span between a DUT's cursors, say);
    // nothing when the display shows none.
    void set_readout(const Terminal& display, std::optional<double> value)
    {
        if (value)
            readouts_[display] = *value;
        else
            readouts_.erase(display);
    }
    std::optional<double> readout(const Terminal& display) const
    {
        const auto it = readouts_.find(display);
        return it == readouts_.end() ? std::nullopt : std::optional<double>(it->second);
    }

    // ---- station events ----
    const std::deque<StationEvent>& events() const { return events_; }
    std::size_t event_count(EventKind kind) const;
    void clear_events() { events_.clear(); }
    static constexpr std::size_t EVENTS_KEPT = 1000;

private:
    struct Source {
        int index;  // the port the contribution enters at
        Signal signal;
        std::string what;  // for event texts
    };
    struct Resolver;

    int index_of(int port) const;
    void rebuild();
    void check();
    void changed()
    {
        rebuild();
        check();
    }
    void log_event(EventKind kind, std::string text);
    double loss_gain(int index_a, int index_b, double hz) const;

    Wiring wiring_;
    std::map<int, int> index_;  // port id -> index into wiring_.ports
    std::vector<int> root_;     // per port index: the net it is on
    std::vector<std::vector<Terminal>> terminals_at_;
    std::map<Terminal, int> bound_;                          // terminal -> port id
    std::map<std::pair<int, int>, const WiredLoss*> losses_;  // (lower, higher port index)
    double loss_error_db_ = 0.0;
    std::map<std::pair<int, int>, double> loss_errors_;  // (lower, higher port id) -> dB

    std::map<std::pair<int, int>, bool> relay_commanded_;  // (unit, relay) -> closed
    std::map<std::pair<int, int>, RelayStuck> stuck_;
    std::map<int, std::pair<int, int>> plugged_;  // cable conn -> port ids
    std::map<std::string, int> switch_at_;        // switch name -> position conn
    std::vector<double> ratio_;                   // per two-port

    std::map<Terminal, Signal> drives_;
    std::map<Terminal, Load> loads_;

    std::map<Terminal, int> hand_controls_;
    std::map<Terminal, double> readouts_;
    std::uint64_t generation_ = 0;

    std::set<std::string> conditions_;  // what was logged and still holds
    std::deque<StationEvent> events_;
};

}  // namespace vrx::sim
