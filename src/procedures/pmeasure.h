// The pulse parameters of a 2-byte record (the vertical step response):
// top and base from the record's histogram, the 10 % and 90 % levels, the
// rise time less the system's own, the pulse duration, and the overshoot
// and undershoot in a window after the edge.
#pragma once

#include <cstdint>
#include <vector>

namespace vrx {

// A level at or beyond this is on the rail: the record is no measurement.
constexpr std::int16_t PULSE_RAIL = 32512;

struct PulseResult {
    double overshoot = 0.0;   // percent of top - base
    double undershoot = 0.0;  // percent
    double rise = 0.0;        // s
    double top = 0.0, base = 0.0;        // V
    double level10 = 0.0, level90 = 0.0;  // V
    double duration = 0.0;    // s
};

// The pulse of `record` (levels in counts, in time order; it is left
// sorted), with histogram bins of `bin_width` counts, the aberration window
// `window` (s) and the system rise time `t_sys` (s). The level scale and the
// sample interval are the current channel's preamble. TESTERROR "pmeasure"
// with "DATA OUT OF RANGE" or "Rise Time Error". 0 or -1.
[[nodiscard]] int pmeasure(std::vector<std::int16_t>* record, int bin_width, PulseResult* out, double window,
                           double t_sys);
// Connects an edge source to the current channel: the calibration
// generator (TMODE letter b or w and a "Cg" in g_config; decided once per
// run), its edge of 2 V into 50 ohms (`selector` not 0) or 2 V into a high
// impedance, else the pulse generator's route. `*flag` 1 for the
// calibration generator, 0 for the pulse generator. 0 or -1.
[[nodiscard]] int pulseSetup(int* flag, int selector);
// The low-frequency step's flat top: the largest (kind 1), the smallest
// (kind 2) or the spread (otherwise) of the first `points` levels of
// `record` and the settled level `reference` (counts), from that level, in
// percent of the square's `amplitude` (V) at `vdiv`.
double flat_top_percent(const std::vector<std::int16_t>& record, int points, long reference, long kind, double vdiv,
                        double amplitude);
// The same with the level scale y (V/count) and sample interval x (s) given.
[[nodiscard]] int pulse_parameters(std::vector<std::int16_t>* record, int bin_width, double y, double x,
                                   PulseResult* out, double window, double t_sys);

}  // namespace vrx
