// What the DUT preparation and the calibration bookkeeping keep between
// their calls: the unit's firmware revision and environment readings, the
// generator settings of the DUT set-up, the calibration status words with
// their NV-RAM addresses, the manual sources' mode, and the step the running
// test walks. One struct, owned by this subsystem, reset in one place.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// The constants one glitch ramp's section found, and where they go.
struct RampResult {
    long kramp = 0, tflop = 0, count = 0;  // NV addresses
    double k = 0.0, t = 0.0, c = 0.0;
};

// What the trigger and probe-compensation calibrations carry from one step
// (or section) to the next.
struct TriggerCalState {
    double cal_freq = 0.0;              // the skew calibration's frequency F
    std::int16_t hold_setup_ms = 0;     // the setup/hold search's waits
    std::int16_t hold_search_ms = 0;
    // The glitch ramp model of the section now running, and whether its
    // ramp step found one.
    double k = 0.0, t = 0.0, c = 0.0;
    bool ramp_found = false;
    // The DAC numbers of the ramps (FAST1, SLOW1, FAST2, SLOW2) and the
    // constants of every section so far, stored once the test has passed.
    std::int16_t ramp_dacs[4] = {0, 0, 0, 0};
    std::vector<RampResult> ramps;
    // The pulse timers' latencies (ns) and the probe compensation's
    // amplitude and base (mV) and frequency, each with whether it was measured.
    double latency_ns[2] = {0.0, 0.0};
    bool latency_found[2] = {false, false};
    double pc_amplitude_mv = 0.0, pc_base_mv = 0.0, pc_frequency = 0.0;
    double pc_top_volts = 0.0, pc_base_volts = 0.0;
    bool pc_amplitude_found = false, pc_base_found = false;
    long pnp_address[2] = {-1, -1};
    long probe_comp_address = -1;
};

// What the frequency-response calibration keeps through one run of its
// test: its control variables, the last adjustment's result, the dip it
// found, the screening file.
struct HfCalState {
    std::int16_t init_dac = 0;
    std::int16_t fiso_dac = 0;
    std::int16_t cal_offset = 0;
    std::int16_t warmup_s = 0;
    std::array<long, 4> store{};        // HF_CAL_STOREn
    std::array<std::int16_t, 4> dac{};  // HF_CAL_CONSTn
    std::array<std::int16_t, 4> trans_dac{};  // TRANS_CAL_DACn
    long trans_fiso = 0;
    long trans_sp = 0;
    std::string test_type;              // the section's TEST_TYPE
    std::string noise_warning;          // NOISEWARN, in a manual source mode
    double response_db = 0.0;           // what the last adjustment achieved
    double amplitude = 0.0;             // and its amplitude, divisions
    double dip_ratio = 0.0;
    double dip_hz = 0.0;
    std::shared_ptr<std::FILE> data_file;  // the screening data, "relay.var"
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
    // The PMS check's trigger-board words (addresses and mode data) and
    // the running step's status mask.
    struct {
        unsigned long pms_address = 0;
        unsigned long delay_address = 0, delay_mode = 0;
        unsigned long main1_address = 0, main2_address = 0;
        unsigned long main1_mode = 0, main2_mode = 0;
        unsigned long mask = 0;
    } pms;
    // The edge source of the step responses, chosen once per run: -1 not
    // yet, 1 the calibration generator, 0 the hand-set pulse generator.
    int edge_source = -1;
    // The high-frequency step's last pulse measurement, the V/div and
    // channel it was taken at (0: none) and whether it is measured again.
    double hfstep_vdiv = -1.0;
    int hfstep_channel = 0;
    bool hfstep_repeat = false;
    double hfstep_rise = 0.0, hfstep_over = 0.0, hfstep_under = 0.0;
    // The section's system rise time, aberration window and time a division.
    double hfstep_t_sys = 0.0, hfstep_window = 0.0;
    // The low-frequency step's square-wave amplitude (volts) and its
    // reference level (counts) with the channel, V/div and s/div of it.
    double lfstep_amplitude = 0.0;
    long lfstep_ref = 0;
    int lfstep_channel = 0;
    double lfstep_vdiv = -1.0, lfstep_sdiv = -1.0;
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
    // ---- the trigger and probe-compensation calibrations
    TriggerCalState trig;
    // ---- the frequency-response calibration
    HfCalState hf;
    // ---- the manual sources, their mode chosen at each calibration's entry
    ManualSourceState manual;
    // ---- the voltage-reference calibration
    CvrResults cvr;
    // ---- the verifications
    VerifyState verify;
    // ---- the step walk of the running test (the step record points here)
    StepSpec walk_spec{};
    std::string section;  // the section it walks
};

ProcState& proc_state();
// Everything back to the start of a program run.
void reset_proc_state();

}  // namespace vrx
