// The frequency response of the simulated VRX20's channels, and where its
// firmware keeps the words that shape it. At channel c and V/div setting k
// a sine of frequency f is passed with the gain
//
//   H(f) = P(f) * [1 + beta(d) * S(f)] * Tr(d_t, f) * BWL(f) * HP(f)
//
//   P(f)  = 1 / sqrt(1 + (f/f_b)^4)                the amplifier's roll-off
//   S(f)  = (f/f_s)^4 / (1 + (f/f_s)^4)           the peaking network, f_s
//                                                  about 0.7 of the bandwidth:
//                                                  flat at the 10 MHz reference
//   beta(d) = beta0(k) - beta1 u - beta2 u^2       u = d / 4095: a higher
//                                                  HF-compensation word lowers
//                                                  the response
//   Tr(d_t, f) = 1 - gamma(d_t) exp(-ln^2(f/f_t) / (2 w^2)), gamma rising with d_t
//                                                  the fast-transition network:
//                                                  a band about f_t (1-2.5 MHz,
//                                                  w = 0.45) that is flat at
//                                                  its right word; DC and the
//                                                  10 MHz reference are untouched
//   BWL(x) = 1 / (sqrt(1 + 0.7777 x^2 + 0.2166 x^4) sqrt(1 - 0.2136 x^2 + 0.2166 x^4)),
//            x = f / f_limit, when a bandwidth limit is on
//   HP(f) = (f/f_c) / sqrt(1 + (f/f_c)^2)          AC coupling, f_c about 10 Hz
//
// d is the "setdac" override of the channel's HF-compensation DAC when one
// was set since the channel's V/div last changed, else the NV word of the
// channel at k; d_t is the transition DAC's override, else its NV word.
// The settings up to 5 mV/div share one peaking network, and so do those
// from 1 V/div. Each unit's beta0 is drawn so that its right word (600..3000) gives the
// model's design response at the design frequency, relative to 10 MHz:
// a unit left at the words a calibration starts from misses it, and the
// frequency-response calibration finds the words again. Sines are scaled
// by |H(f)|; squares, edges and markers pass a second-order step response
// whose 10-90 % rise time is 0.35 over the channel's -3 dB bandwidth and
// whose overshoot rises with the peaking (about 4 % at the right word,
// none at the initial word, a third at word 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/vrx20_calibration.h"
#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_nv.h"
#include "sim/devices/vrx20_random.h"
#include "sim/world/signal.h"

namespace vrx::sim::vrx20 {

// NV map (byte addresses, WORD constants; a control file names the same numbers):
//   12288 + 64 (c - 1)  HF_CAL_STOREc: the HF-compensation word of channel c
//                       at V/div setting k is at offset k (address + 2 k)
//   12544               TRANS_CAL_SP: the transition word of channel c at offset c
//   12560               TRANS_CAL_FISO: four words the firmware keeps, no effect here
//   12576               the calibration temperature (a BYTE constant)
constexpr std::uint32_t HF_WORD_ADDRESS = 12288;
constexpr std::uint32_t HF_CHANNEL_STRIDE = 64;
constexpr std::uint32_t TRANS_WORD_ADDRESS = 12544;
constexpr std::uint32_t TRANS_FISO_ADDRESS = 12560;
constexpr std::uint32_t CAL_TEMP_ADDRESS = 12576;
// The DAC numbers of "setdac": HF compensation of channel c is 40 + c,
// its transition DAC 50 + c.
constexpr int HF_DAC_BASE = 40;
constexpr int TRANS_DAC_BASE = 50;
constexpr int RESPONSE_DAC_MAX = 4095;
constexpr double REFERENCE_HZ = 10e6;

constexpr std::uint32_t hf_word_address(int channel, int k)
{
    return HF_WORD_ADDRESS + HF_CHANNEL_STRIDE * static_cast<std::uint32_t>(channel - 1) + 2u * static_cast<std::uint32_t>(k);
}
constexpr std::uint32_t trans_word_address(int channel) { return TRANS_WORD_ADDRESS + 2u * static_cast<std::uint32_t>(channel); }
static_assert(hf_word_address(CHANNELS_MAX, VDIV_SETTINGS) + 2 <= TRANS_WORD_ADDRESS, "the HF words end before the transition words");
static_assert(trans_word_address(CHANNELS_MAX) + 2 <= TRANS_FISO_ADDRESS, "the transition words end before the FISO words");

// The response the words are designed to give at the design frequency, in
// dB relative to 10 MHz, per model.
struct DesignPoint {
    double hz;
    double db;
};
DesignPoint design_point(const ModelInfo& model);

// A channel's response parameters for a model, from its stream.
ResponseParams draw_response(Stream& s, const ModelInfo& model);
// The hf_unreachable knob: no word reaches the design response (even 0
// leaves the channel below it).
void make_unreachable(ResponseParams& p);
// The narrow_band knob: the settings below 5 mV/div, which share the
// network of 5 mV/div and are never searched themselves, have much less
// peaking than it: their response at the design frequency falls some 4 dB
// below the design.
void make_narrow(ResponseParams& p);

// The words the factory left in a new unit: each channel's right words
// (0 where none meets the design).
std::vector<NvWrite> factory_response_words(const UnitParams& unit, int channels);

// What a channel's response depends on besides the frequency.
struct ResponseState {
    int k = 7;             // the V/div setting, 1..13
    int hf_word = 0;       // d
    int trans_word = 0;    // d_t
    double limit_hz = 0;   // the bandwidth limit's nominal -3 dB, 0 for none
    bool ac = false;       // AC coupling
};

// The words NV RAM holds for channel c at setting k (clamped to 0..4095).
int stored_hf_word(const NvRam& nv, int channel, int k);
int stored_trans_word(const NvRam& nv, int channel);
// The nominal -3 dB of a BANDWIDTH setting ("FULL": 0, none; "TWENTY" 20 MHz,
// "TWOFIFTY" 250 MHz, or a number of Hz).
double bandwidth_limit_hz(const std::string& setting);

// The parts of H(f), for tests and the physics that builds on them.
double peaking_beta(const ResponseParams& p, int k, int hf_word);
double limit_filter(double x);
// |H(f)| of the channel in that state.
double response_gain(const ResponseParams& p, const ResponseState& st, double hz);
// The signal as the channel's amplifier passes it: a sine's amplitude
// times |H(f)|; other shapes as they are (their step response is
// step_filter's).
Signal through_response(const Signal& in, const ResponseParams& p, const ResponseState& st);

// The channel's -3 dB frequency relative to 10 MHz.
double bandwidth_3db(const ResponseParams& p, const ResponseState& st);
// The step response: natural frequency (rad/s), damping, and what they give.
struct StepShape {
    double omega = 0.0;
    double zeta = 1.0;
    double rise_s = 0.0;     // 10-90 %
    double overshoot = 0.0;  // fraction of the step
    // The slower parts of the step: the transition network's band about
    // f_t (gamma of it lost, 0 at its right word), and an input stage's
    // miscompensation, a share of each step that dies away in lf_tau.
    double trans_gamma = 0.0;
    double trans_omega = 0.0;  // rad/s
    double lf_share = 0.0;
    double lf_tau = 0.0;
};
StepShape step_shape(const ResponseParams& p, const ResponseState& st);
// The values of a pulse shape (square, edge, markers) at t0 + i dt, i < n,
// through the step response; false (nothing written) when the points are
// too far apart for it to show, or the shape is no pulse shape.
// A square (its mean already taken away by the coupling) through the AC
// coupling's first-order high-pass of corner `corner_hz`, in its steady
// state: each edge jumps by the full swing and the level droops toward the
// mean until the next edge. Its value at t.
double ac_coupled_square(const Signal& in, double corner_hz, double t);

bool step_filter(const Signal& in, const StepShape& sh, double t0, double dt, std::size_t n, std::vector<double>* out);
// What the slower parts of the step response add to a pulse shape at t
// (volts), from the edges before t: the transition network's band-stop,
// as a second-order band (damping 0.5) whose step response dips by about
// half its gamma some 0.2 / f_t after each edge and is gone within a few
// microseconds, and the miscompensation's exponential. 0 for other shapes
// and for bursts.
double step_tail(const Signal& in, const StepShape& sh, double t);

}  // namespace vrx::sim::vrx20
