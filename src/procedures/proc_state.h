// What the DUT preparation and the calibration bookkeeping keep between
// their calls: the unit's firmware revision and environment readings, the
// generator settings of the DUT set-up, the calibration status words with
// their NV-RAM addresses, and the step the running test walks. One struct,
// owned by this subsystem, reset in one place.
#pragma once

#include <cstdint>
#include <string>

#include "control/cntl_interface.h"

namespace vrx {

// The values of a calibration status word.
enum CalStatusValue : std::int16_t {
    CAL_PASS = 548,
    CAL_NOT_PASSED = 549,
    CAL_IN_PROGRESS = 552,
};

// One NV-RAM word the station reads and writes: its address, -1 until the
// control file has given one.
struct NvWord {
    long address = -1;
    bool known() const { return address >= 0; }
};

struct CalState {
    // The ICON words of the groups, as the control file's ICON_PARAM_LIST
    // places them.
    NvWord voltage_reference, frequency_response, pulse_trigger, probe_comp;
    // The write-protect probe's word and the option word of CAL_START.
    NvWord serial_digit, option;
    // The in-memory statuses, one per calibration, and the Pulse Trigger
    // word as read at sequence start.
    std::int16_t vref = CAL_NOT_PASSED;
    std::int16_t probe = CAL_NOT_PASSED;
    std::int16_t hf = CAL_NOT_PASSED;
    std::int16_t skew = CAL_NOT_PASSED;
    std::int16_t glitch = CAL_NOT_PASSED;
    std::int16_t pnp = CAL_NOT_PASSED;
    std::int16_t pulse_word = CAL_NOT_PASSED;
};

// What the verifications keep from one step to the next.
struct VerifyState {
    // The largest single-point residual of the last effective-bits
    // measurement, in 8-bit codes; -1.0 when none is kept.
    double effbits_peak = -1.0;
    // The zero reference of the offset test and the V/div it was taken at.
    double offset_ref_vdiv = -1.0;
    double offset_ref_mean = 0.0;
    // The jitter test's generator frequency (SG_FREQ) and the trigger
    // sensitivity's search resolution (RESOLUTION, volts).
    double jitter_freq = 0.0;
    double sens_resolution = 0.001;
    // The input-resistance test's meter (its DM_TYPES line) and source.
    double dmm_ohms_range = 0.0;
    double dmm_settle_s = 0.0;
    double cable_res = 0.0;
    double test_current = 0.0;
};

struct ProcState {
    // ---- the unit, from the DUT preparation
    std::string firmware;     // the identity reply from "FV" on; "" when it has none
    double temperature = 0.0;
    double humidity = 50.0;
    std::string temperature_text, humidity_text;  // "%4.0lf"
    // ---- the generator settings of the DUT set-up
    std::int16_t gen_atten = 1;        // "ATTEN %d" of signal-generator commands
    double gen_freq_low = 10.0;        // the lowest generator frequency
    // ---- the calibration bookkeeping
    CalState cal;
    VerifyState verify;
    // ---- the step walk of the running test (the step record points here)
    StepSpec walk_spec{};
};

ProcState& proc_state();
// Everything back to the start of a program run.
void reset_proc_state();

}  // namespace vrx
