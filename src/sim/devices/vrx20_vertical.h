// What the simulated VRX20's vertical channels add to a signal besides gain,
// offset and noise: the front end's distortion (second and third harmonics
// that grow with frequency, nothing at DC), the sampling clock's aperture
// jitter, and crosstalk from the other channels' signals, which rises 20 dB a
// decade to -40 dB. With the noise these give an effective number of bits
// of about 6 to 6.5 at low frequency, falling with frequency.
//
// The faults a failing unit can have here (station-description knobs):
// noisy_channel=N (channel N's noise four times as large), crosstalk_x=F (every
// channel's crosstalk F times as large), distortion_x=F (every channel's
// harmonics F times as large; 0 for a linear front end), ref_drift=P (the reference reaches
// the channels through the internal calibration's path P percent off from
// what it gives where CVRSETUP switches it to CH2, so the internal
// calibration leaves every gain off by that much: the voltage-reference
// calibration measures ahead of the drift and cannot see it), no_trip (the
// 50 ohm protection never trips).
#pragma once

#include <cstdint>

#include "sim/devices/vrx20_model.h"

namespace vrx::sim::vrx20 {

struct VerticalFaults {
    int noisy_channel = 0;       // 0: none
    double crosstalk_factor = 1.0;
    double distortion_factor = 1.0;
    double ref_drift_percent = 0.0;  // of the internal calibration's path
    bool no_trip = false;
    double limit_factor = 1.0;       // every bandwidth limit's -3 dB
    double ac_corner_factor = 1.0;   // the AC-coupling corner
    double meg_off_percent = 0.0;    // the 1 Mohm input's resistance
};

// How much more noise the noisy channel has.
constexpr double NOISY_FACTOR = 4.0;
// A protection that never trips waits this long.
constexpr double NEVER_TRIPS_S = 1.0e7;

// The unit's distortion, jitter and crosstalk, drawn from the unit's seed
// (a stream of their own), and the faults applied.
void draw_vertical(std::uint32_t seed, std::string_view unit, UnitParams* u);
void apply_faults(const VerticalFaults& f, UnitParams* u);
// The rear panel's outputs: the CH3 signal output is 0.1 V a displayed
// division of channel 3 (within 2 %, a few mV of offset), behind 50 ohm; the
// main and delayed gates swing between TTL levels behind 50 ohm at the
// acquisition rate.
void draw_rear_panel(std::uint32_t seed, std::string_view unit, UnitParams* u);

// The level (divisions) after the front end's distortion at frequency hz of
// a channel whose bandwidth is bw_hz.
double distorted(const ChannelParams& p, double div, double hz, double bw_hz);
// The fraction of a signal of frequency hz that crosses into the channel.
double crosstalk(const ChannelParams& p, double hz);

}  // namespace vrx::sim::vrx20
