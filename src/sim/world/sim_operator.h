// The simulated operator: carries out the router's instructions for manual
// connections (plug or remove a cable, set a hand switch) on the simulated
// wiring, as a person at the station would when confirming the instruction
// box (a switch is set to a position, or turned away from one). The
// descriptions in the instructions are those of the wiring's
// ports, cables and switches (restated from r_config), and are read back to
// connection ids; a description that fits more than one connection is
// refused, as a person would have to ask.
//
// It sets the hand-operated DC reference to the level a box asks for (on its
// terminal in the world), and the hand-operated generators (rs31, rs41) to
// the frequency a box asks for and the amplitude that fills the DUT's
// cursors, as told or with a slip a knob chooses.
//
// It also sets the DUT's NV-RAM write-protect switch when the box says so
// (the "MEMORY WRITE PROTECT SWITCH" box: push the switch through the hole
// towards the REAR to protect, the FRONT to make the NV RAM writable), on the
// world's hand control dut_protect_switch().
//
// It knows nothing of the screen: whoever shows the box hands it the lines.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/world/world.h"

namespace vrx::sim {

enum class OperatorPolicy {
    obey,        // does what the box says
    ignore,      // confirms and does nothing (nor sets a hand-set source)
    wrong_port,  // plugs the far end of the next cable into another port (the next along
                 // that is on neither end's net), then obeys again
};

// How the write-protect switch instruction is followed.
enum class SwitchPolicy {
    obey,    // pushes the switch the way the box says
    ignore,  // acknowledges the box and does nothing
    refuse,  // will not do it, and says so: carry_out fails
};

// How a hand-set source is set when a box asks for a level.
enum class SourcePolicy {
    obey,        // to the level asked
    wrong,       // a tenth of it, every time (a decade slipped on the dial)
    wrong_once,  // a tenth of it the first time, then as asked
};

// Where the operator's hand-set DC reference drives, unless told otherwise.
inline Terminal hand_reference_terminal() { return Terminal::of("Ps", 1, "OUT"); }
// The hand-operated generators' outputs: "RS31" or "RS41", unit 1, "OUT".
inline Terminal hand_generator_terminal(std::string_view name) { return Terminal::of(name, 1, "OUT"); }

struct OperatorAction {
    enum class Kind { connect, remove, set_switch, leave_switch, protect_switch, set_level, set_generator };
    Kind kind;
    int conn;                                // for protect_switch: PROTECT_REAR or PROTECT_FRONT
    double volts = 0.0;                      // for set_level: what was set; set_generator: the Vpp the trace showed
    double hz = 0.0;                         // for set_generator
    int port_a = NO_PORT, port_b = NO_PORT;  // where a connected cable really went
    bool misplugged = false;
};

// The hand-operated generators' output impedance.
constexpr double GENERATOR_OHMS = 50.0;

// The router cuts instruction lines at this length.
constexpr std::size_t INSTRUCTION_LINE_MAX = 75;

class SimOperator {
public:
    explicit SimOperator(World& world) : world_(world) {}

    OperatorPolicy policy = OperatorPolicy::obey;
    SwitchPolicy switch_policy = SwitchPolicy::obey;
    // The same write-protect instruction shown more often than this in a row
    // (the station asking again: the switch did not do what was asked) is
    // refused, so an unattended run never waits for a switch nobody can
    // turn. 0: asked any number of times.
    int switch_asks_max = 3;
    // The hand-set reference ("SET the Voltage Reference Output to ...
    // Volts"): how it is set, and the terminal it drives.
    SourcePolicy source_policy = SourcePolicy::obey;
    Terminal hand_reference = hand_reference_terminal();

    // One page of instruction lines as the router shows them: a group of
    // lines per connection, blank lines between groups. Every group is read
    // before anything is done: 0 once all are carried out, or -1 after
    // record_error (an instruction that fits no connection or more than one,
    // a group that does not read, a write-protect instruction refused) with
    // nothing done.
    [[nodiscard]] int carry_out(const std::vector<std::string>& lines);
    // The same with the lines of one text.
    [[nodiscard]] int carry_out_text(std::string_view page);

    // Every action taken, in order.
    const std::vector<OperatorAction>& actions() const { return actions_; }
    void clear_actions() { actions_.clear(); }

private:
    int wrong_port_for(int a, int b) const;
    void leave_position(int conn);
    int protect_switch(const std::vector<std::string>& lines);
    int set_reference(double volts);
    int set_generator(const std::vector<std::string>& lines);

    World& world_;
    std::vector<OperatorAction> actions_;
    int last_switch_ask_ = -1;  // the write-protect position last asked for, and how often in a row
    int switch_asks_ = 0;
    int levels_set_ = 0;        // how often the reference or a generator was set
    struct HandGenerator {
        double vpp = 0.5, hz = 1e6;  // the dial: the open-circuit level
        double shown = 0.5;          // the level the trace showed when it was set
    };
    std::map<std::string, HandGenerator> generators_;  // "RS31", "RS41": as last set
};

}  // namespace vrx::sim
