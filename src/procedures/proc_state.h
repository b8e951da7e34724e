// What the DUT preparation and the calibration bookkeeping keep between
// their calls: the unit's firmware revision and environment readings, the
// generator settings of the DUT set-up, the calibration status words with
// their NV-RAM addresses, the manual sources' mode, and the step the running
// test walks. One struct, owned by this subsystem, reset in one place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/cntl_interface.h"
#include "procedures/mansrc.h"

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

// What the voltage-reference calibration finds in one run of its test:
// index 0 X100, 1 X10, 2 X1.
struct CvrResults {
    std::array<double, 3> gain{};       // 0.0 until found
    std::array<double, 3> code_high{};  // the fractional DAC codes of +V and -V
    std::array<double, 3> code_low{};
    // The test's variables.
    double default_gain = 1.0;
    long address = 0;
    double reference_volts = 0.0;
    std::int16_t dac = 0;
    double tolerance = 0.0;  // RESOLUTION / 100
    int increment = 1;       // the running gain step's DAC_INCR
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
    // ---- the manual sources, their mode chosen at each calibration's entry
    ManualSourceState manual;
    // ---- the voltage-reference calibration
    CvrResults cvr;
    // ---- the step walk of the running test (the step record points here)
    StepSpec walk_spec{};
};

ProcState& proc_state();
// Everything back to the start of a program run.
void reset_proc_state();

}  // namespace vrx
