// What a source puts on a terminal and what a node of the simulated station
// carries: one periodic shape with its levels, or nothing. A source's
// amplitude is its open-circuit value (its EMF, or the current of a current
// source); the world divides it by the loads on the net.
//
// Every periodic shape is timed alike: its rising crossing of the middle
// level is at t = `delay` (and every period after), so a skew between two
// nodes is a difference of phase, never of shape. Times are seconds of the
// station's clock. A burst runs `cycles` periods from `delay` on and holds
// its resting level before and after them.
#pragma once

#include <optional>

namespace vrx::sim {

enum class Shape {
    off,       // nothing drives the node (an output switched off)
    dc,        // the level `offset`
    sine,
    square,    // `duty` of the period high
    triangle,
    edge,      // a square wave used for its transitions (fast `rise`)
    markers,   // a train of narrow pulses, `duty` of the period wide
};

enum class SourceKind { voltage, current };

struct Signal {
    Shape shape = Shape::off;
    double amplitude = 0.0;    // peak to peak, volts (amperes for a current source)
    double offset = 0.0;       // the DC level, or the level a shape swings about
    double frequency = 0.0;    // Hz, for the periodic shapes
    double duty = 0.5;         // fraction of the period high (square, edge, markers)
    double rise = 0.0;         // 10-90 % transition time in seconds (square, edge, markers)
    double source_ohms = 0.0;  // series impedance; of a current source, its shunt (0 = ideal)
    SourceKind kind = SourceKind::voltage;
    double delay = 0.0;        // seconds: when the first rising middle crossing is
    long cycles = 0;           // periods of a burst from `delay` on; 0: runs for ever

    static Signal dc(double level, double source_ohms = 0.0);
    static Signal sine(double vpp, double hz, double offset = 0.0, double source_ohms = 0.0);
    static Signal square(double vpp, double hz, double offset = 0.0, double source_ohms = 0.0);
    static Signal current(double amps, double shunt_ohms = 0.0);

    bool is_off() const { return shape == Shape::off; }
    bool is_periodic() const { return shape != Shape::off && shape != Shape::dc; }
    // Seconds; 0 for off, DC and a periodic shape of no frequency.
    double period() const;

    double maximum() const;
    double minimum() const;
    double peak_to_peak() const { return maximum() - minimum(); }
    double mean() const;
    // True RMS, the DC level included; transitions are taken as instant.
    double rms() const;
    // RMS of what is left when the mean is taken away.
    double ac_rms() const;
    // The value at time t (seconds); a shape without frequency holds its
    // value at t = delay. The levels above are those of the running wave,
    // also for a burst.
    double at(double t) const;
    // Where in the period (0..1, 0 at the rising middle crossing) the signal
    // crosses `level` going up (or down); nothing when it never does (no
    // periodic shape, or the level outside its swing).
    std::optional<double> crossing_phase(double level, bool rising) const;
    // Whether a burst is running at t (a wave that runs for ever always is).
    bool running(double t) const;
    // What a burst holds while it is not running: the low level of a pulse
    // shape, the middle of a sine or triangle.
    double resting() const;

    // The same signal with every level multiplied by k (a divider).
    Signal scaled(double k) const;

    bool operator==(const Signal&) const = default;
};

// "OFF", "DC", "SINE", ... for event texts and test traces.
const char* shape_name(Shape shape);

}  // namespace vrx::sim
