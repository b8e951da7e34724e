// The trigger and time base of the simulated VRX20: where each trigger type
// places its trigger point and each channel its signal (delays in
// picoseconds that the NV skew constants take off), the glitch timers'
// threshold ramps D(w) = C + B - K / (w - T) that the pulse-trigger
// calibration fits, the long-path latency of the pulse timers, the
// setup/hold trigger's hold time, the auxiliary trigger's level offset and
// the sample clock's error. The unit's true values are drawn from its seed
// (model.h); what the DUT does with them follows its NV constants.
//
// The NV map of these constants (byte addresses; the control files name the
// same numbers):
//   6144 / 6148 / 6152   LONG   edge, glitch and runt trigger skews, ps
//   6160 + 4 (c - 1)     LONG   skew of channel c against channel 1, ps
//   6176                 FLOAT  setup/hold hold-time constant, s
//   6184                 FLOAT  auxiliary-trigger constant
//   6192 / 6200          FLOAT  latency of pulse timer 1 / 2, s
//   6208 + 24 j          FLOAT  ramp K / 1e9 of glitch ramp j (0 1F, 1 1S, 2 2F, 3 2S)
//   6216 + 24 j          FLOAT  ramp T / 1e9
//   6224 + 24 j          LONG   ramp C (DAC counts)
//   6400                 FLOAT  probe-compensation constants, ATOFFSET 1 amplitude, 2 base (V)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/devices/vrx20_nv.h"
#include "sim/devices/vrx20_settings.h"

namespace vrx::sim::vrx20 {

constexpr std::uint32_t EDGE_SKEW_ADDRESS = 6144;
constexpr std::uint32_t GLITCH_SKEW_ADDRESS = 6148;
constexpr std::uint32_t RUNT_SKEW_ADDRESS = 6152;
constexpr std::uint32_t CHANNEL_SKEW_ADDRESS = 6160;
constexpr std::uint32_t SETUP_HOLD_ADDRESS = 6176;
constexpr std::uint32_t AUX_CAL_ADDRESS = 6184;
constexpr std::uint32_t PNP_LATENCY_ADDRESS = 6192;  // + 8 (timer - 1)
constexpr std::uint32_t RAMP_ADDRESS = 6208;         // + 24 j: K, T, C
constexpr std::uint32_t RAMP_STRIDE = 24;
constexpr std::uint32_t PROBE_COMP_ADDRESS = 6400;

// The DAC numbers of "setdac": the four ramp DACs and the threshold DAC of
// each glitch ramp, in ramp order 1F, 1S, 2F, 2S.
constexpr int RAMP_DAC_FIRST = 30;
constexpr int THRESHOLD_DAC_FIRST = 60;  // clear of the HF (41-44) and transition (51-54) DACs
constexpr int RAMPS = 4;
// The DAC's full scale and the base level of the fast and slow ramps.
constexpr int DAC_MAX = 4095;
constexpr double FAST_RAMP_BASE = 2048.0;
constexpr double SLOW_RAMP_BASE = 4089.0;
// Pulses up to this width (ns) run on the fast ramps; longer ones on the
// slow ramps, through the timer's long path.
constexpr double FAST_RAMP_MAX_NS = 35.0;
// The auxiliary constant that means no correction, and its scale (the
// constant moves by 40 for a volt of level).
constexpr double AUX_DEFAULT = 10.0;
constexpr double AUX_PER_VOLT = 40.0;
// The correction the skew delay lines reach on a unit whose lines saturate.
constexpr double SATURATED_SKEW_PS = 20.0;

struct Ramp {
    double k = 0.0;  // ns x counts
    double t = 0.0;  // ns
    double c = 0.0;  // counts
};
// What the firmware takes for a ramp never calibrated.
Ramp nominal_ramp(int ramp);
// The threshold of a ramp for a pulse of `width_ns`, in DAC counts.
double ramp_threshold(const Ramp& r, int ramp, double width_ns);

// The unit's true trigger and time base.
struct TriggerParams {
    // The trigger-path delays; each channel's own delay against channel 1
    // is in its ChannelParams.
    double edge_ps = 0.0, glitch_ps = 0.0, runt_ps = 0.0;
    double hold_s = 1.5e-9;                                // the hold time the setup/hold trigger needs
    double aux_offset_v = 0.0;                             // the auxiliary trigger's level error
    std::array<Ramp, RAMPS> ramp{};
    std::array<double, 2> latency_s{};                     // the long path of each timer
    double clock_ppm = 0.0;                                // the sample clock's error
    double jitter_ps = 2.0;                                // rms, per acquisition
    double delayed_swing_x = 1.0;                          // the delayed trigger's need of swing over the main's
};
TriggerParams draw_trigger(std::uint64_t base);

// What the DUT makes of its NV constants, with the faults it has.
struct TriggerState {
    double edge_ps = 0.0, glitch_ps = 0.0, runt_ps = 0.0;
    std::array<double, 4> channel_ps{};
    double hold_s = 0.0;
    double aux_constant = AUX_DEFAULT;
    std::array<double, 2> latency_s{};
    std::array<Ramp, RAMPS> ramp{};
    // A threshold DAC set by "setdac" since the last reset: the glitch
    // trigger then compares that ramp's threshold with it directly.
    int threshold_ramp = -1;
    int threshold_dac = 0;
    // What a trigger in PMS mode adds to the jitter, rms (vrx20_pms.h).
    double pms_jitter_ps = 0.0;
    // Faults.
    bool saturating_skew = false;  // the skew lines reach no more than SATURATED_SKEW_PS
    bool runt_inverted = false;    // firmware v1.0 applies the runt constant with its sign turned
    bool never_fires = false;      // the trigger comparator is dead
};
struct TriggerFaults {
    bool saturating_skew = false;
    bool runt_inverted = false;
    bool never_fires = false;
};
TriggerState trigger_state(const NvRam& nv, const TriggerFaults& faults);

// The time from the trigger point at which channel c's signal shows, in
// seconds, for the trigger type of the settings (before jitter); the
// channel's own delay is `channel_ps`.
double display_delay(const TriggerParams& p, const TriggerState& s, const Settings& settings, int channel,
                     double channel_ps);

// Whether a glitch trigger set to `width_s` fires on a pulse `pulse_s` wide
// of timer 1 (positive pulses) or 2 (negative ones).
bool glitch_fires(const TriggerParams& p, const TriggerState& s, int timer, double width_s, double pulse_s);
// Whether the setup/hold trigger with `hold_s` set fires.
bool setup_hold_fires(const TriggerParams& p, const TriggerState& s, double hold_s);
// The level SETLEVEL finds on the auxiliary input (nothing on it: its midpoint is 0 V).
double aux_level(const TriggerParams& p, const TriggerState& s);

}  // namespace vrx::sim::vrx20
