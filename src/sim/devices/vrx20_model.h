// The VRX20 models the simulated DUT can be, and what one unit really is:
// the hidden errors of its channels and of its internal reference, drawn
// from the unit's seed and serial number. No reading shows them directly;
// they are what the station's adjustments find and correct through the NV
// constants (vrx20_calibration.h), and they never depend on those.
//
// Each group of errors has its own random stream, so the errors the later
// physics adds (frequency response, skew, time base ...) become new fields
// and new streams without changing the units already drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/devices/vrx20_pms.h"
#include "sim/devices/vrx20_trigger.h"

namespace vrx::sim::vrx20 {

struct ModelInfo {
    const char* name;     // the DUT type, as in the DUT list: "VRX24"
    const char* id_name;  // in the identity reply: "VRX 24"
    int channels;
    double bandwidth_hz;
};

// VRX21 2 channels 100 MHz; VRX24 4 / 200 MHz; VRX28 4 / 500 MHz; VRX29 4 / 1 GHz.
std::optional<ModelInfo> find_model(std::string_view name);

// The value the DUT answers for a measurement it cannot make.
constexpr double CANNOT_MEASURE = 9.9e37;

constexpr int CHANNELS_MAX = 4;

// The vertical settings, 1-2-5 from 1 mV to 10 V a division. Their index
// k = 1..13 numbers the per-setting NV constants.
constexpr int VDIV_SETTINGS = 13;
constexpr std::array<double, VDIV_SETTINGS> VOLTS_PER_DIV = {1e-3, 2e-3, 5e-3, 1e-2, 2e-2, 5e-2, 0.1,
                                                             0.2,  0.5,  1.0,  2.0,  5.0,  10.0};
// The setting nearest to `volts_per_div` (on a log scale), 1..13.
int vdiv_index(double volts_per_div);

// The attenuator ranges, numbered as ":CALIBRATE:REFSELECT" numbers the
// internal reference's: X100 up to 5 mV/div, X10 10-50 mV/div, X1 from 100 mV/div.
enum class Range { x100 = 1, x10 = 2, x1 = 3 };
Range range_of(int vdiv_index);

// A channel's frequency response (vrx20_response.h says how they combine):
// the amplifier's roll-off, the peaking network the HF-compensation DAC
// governs at each V/div setting, the fast-transition network its own DAC
// governs, the bandwidth-limit filter and the AC-coupling corner.
struct ResponseParams {
    double rolloff_hz = 1e9;   // f_b of P(f) = 1 / sqrt(1 + (f/f_b)^4)
    double peaking_hz = 7e8;   // f_s of S(f), about 0.7 of the bandwidth
    // beta(u) = beta0[k] - beta1 u - beta2 u^2, u = DAC word / 4095
    std::array<double, VDIV_SETTINGS> beta0{};
    double beta1 = 1.0;
    double beta2 = 0.15;
    std::array<int, VDIV_SETTINGS> hf_word_true{};  // the word that meets the design response
    double beta_design = 0.0;  // the peaking that meets it
    double transition_hz = 2e6;  // f_t of the transition step
    // gamma(u) = gamma1 u - gamma0: the part of the gain lost about f_t
    double gamma0 = 0.0;
    double gamma1 = 0.05;
    int trans_word_true = 2048;
    std::array<double, VDIV_SETTINGS> limit_scale{};  // the bandwidth limit's -3 dB, as a factor on nominal
    double ac_corner_hz = 10.0;
    // An input stage's miscompensation (the lf_miscomp knob): this share of
    // every step overshoots and dies away in lf_tau_s. No sine the station
    // applies (10 MHz and up) shows it.
    double lf_share = 0.0;
    double lf_tau_s = 20e-6;
};

struct ChannelParams {
    // The path's gain and offset (divisions) at each V/div setting, before
    // any correction.
    std::array<double, VDIV_SETTINGS> gain{};
    std::array<double, VDIV_SETTINGS> offset_div{};
    double offset_scale = 1.0;       // what the OFFSET setting really subtracts, per volt
    double noise_div = 0.04;         // rms noise of the stages after the attenuator
    double noise_in_volts = 0.25e-3; // rms noise at the input, which the small V/div settings show
    double fifty_ohms = 50.0;        // the input's resistance at FIFTY and at MEG
    double meg_ohms = 1e6;
    double trip_s = 0.5;             // how long more than 5 V at FIFTY takes to trip the protection
    double skew_ps = 0.0;            // when its signal shows against channel 1's (0 for channel 1)
    bool dead = false;               // the input stage passes nothing (a fault knob)
    ResponseParams response;
    // The front end's distortion at and above a tenth of the bandwidth, the
    // sampling jitter and the crosstalk's share of nominal (vrx20_vertical.h).
    double h2_per_div = 0.0, h3_per_div2 = 0.0;
    double jitter_s = 0.0;
    double crosstalk_scale = 0.0;
};

struct UnitParams {
    std::array<ChannelParams, CHANNELS_MAX> channel;
    // The internal reference: its true gains (index Range - 1), the gains
    // the factory stored in NV RAM, and its zero error in DAC codes.
    std::array<double, 3> cvr_gain{};
    std::array<double, 3> cvr_factory_gain{};
    double cvr_zero_codes = 0.0;
    // What the internal calibration's path to the channels makes of the
    // reference, past the point where CVRSETUP switches it to CH2 (1: sound).
    double spc_path_gain = 1.0;
    // The probe-compensation output: a 1 kHz square.
    double probe_comp_vpp = 0.5;
    double probe_comp_base = 0.0;
    // The trigger and the time base.
    TriggerParams trigger;
    // The rear panel (vrx20_vertical.h): the CH3 signal output's volts a
    // displayed division and its offset; the gate outputs' TTL levels.
    double ch3_out_per_div = 0.1;
    double ch3_out_offset = 0.0;
    double gate_high = 3.4, gate_low = 0.1;
    // The trigger board's PMS circuits (vrx20_pms.h).
    PmsParams pms;
};

// The frequency response is drawn for the model's bandwidth.
UnitParams draw_unit(std::uint32_t seed, std::string_view unit, const ModelInfo& model);

}  // namespace vrx::sim::vrx20
