// The skeleton every test function shares, written once: the entry reads
// the test's control variables and walks its sections, each section's steps
// once per selected DUT channel (or every step once, for the pass/fail
// procedures), and the calibrations end in the frame that records their
// status and stores their constants. A procedure is its shape (below) and
// its step routine: what differs between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

// How a procedure walks a section's steps.
enum class StepWalk : std::uint8_t {
    per_channel,        // once per selected channel, labels "%-4s %s" (channel and description)
    per_channel_plain,  // the same with the description alone, "%s"
    every_step,         // no channel loop and no beginstep: every step runs once
};

// What the entry reads and sends besides SECTIONS, HELPTOPIC and MF_SET_GLO.
enum ProcedureReads : unsigned {
    READS_ACQ_DELAY = 1u << 0,     // ACQ_DELAY into the first delay
    READS_OFFSET_DELAY = 1u << 1,  // OFFSET_DELAY first, ACQ_DELAY second
    READS_STEP_OFFSET = 1u << 2,   // SEC_STEP_OFFSET
    READS_CHAN_RESET = 1u << 3,    // CHAN_RESET, sent before each channel's pass
};

struct ProcedureShape {
    const char* revision;               // "$Revision: 1.3 $", for the data log
    std::int16_t result_kind = 1;       // the step record's comparison kind
    std::int16_t precision = 3;         // decimals of the measured value
    std::int16_t limit_precision = 2;   // decimals of the limits
    StepWalk walk = StepWalk::per_channel;
    unsigned reads = 0;                 // ProcedureReads
    bool choose_sections = true;        // the section selection is asked (else every section runs)
    bool unlock = false;                // ":PASSWORD HARPOON" at entry
    bool reset_routes_first = false;    // the routing reset before SECTIONS is read
    bool send_glo = true;               // MF_SET_GLO
    bool reset_routes = false;          // the routing reset after MF_SET_GLO
    bool send_sec = true;               // MF_SET_SEC (every-step walk: once, without a channel)
    // The step routine: leaves the measured value in the step record.
    int (*run_step)() = nullptr;
    // What a procedure adds to the walk, each 0 or -1 when given:
    int (*read_variables)() = nullptr;  // its own test variables, after those above, before the unlock
    int (*enter)() = nullptr;           // its set-up, before MF_SET_GLO
    // Each section after CntlFirstStep, before its channels are chosen.
    int (*section_begin)(const std::string& section) = nullptr;
    // Each channel's pass of a section, after CHAN_RESET, before MF_SET_SEC.
    int (*before_pass)(const std::string& section) = nullptr;
    // After every channel of a section has walked its steps.
    int (*after_section)(const std::string& section) = nullptr;
    // The end of each section however it went: told the section's result
    // (0 or -1), returning it or another.
    int (*section_end)(int result) = nullptr;
    // The step label of a channel walk instead of "%-4s %s".
    void (*label_step)() = nullptr;
    // A section whose name contains this text runs its steps without
    // asking beginstep (in a channel walk).
    const char* unasked_sections = nullptr;
    // A calibration: its status is marked in progress at entry, and after the
    // last section it is recorded pass (its constants written first) or not
    // passed, and the DUT stores its working constants.
    bool calibration = false;
    bool (*results_complete)() = nullptr;  // every result the constants need is there
    // When set, results that are not complete end the test with this
    // TESTERROR (where, message) before anything is recorded; otherwise they
    // are recorded as not passed.
    const char* incomplete_where = nullptr;
    const char* incomplete_message = nullptr;
    int (*write_constants)() = nullptr;
    // A calibration that stores nothing in some runs (a screening sequence):
    // false leaves out "CALIBRATE:STORE?".
    bool (*stores)() = nullptr;
    int (*not_passed)() = nullptr;  // after the not-passed status is recorded
    int (*finish)() = nullptr;      // after the DUT stored its constants, before endTest
};

// The entry of a test function: 0 when the test ran to its end and no step
// failed, -1 otherwise (the message of what stopped it recorded).
[[nodiscard]] int run_procedure(const ProcedureShape& shape);

// The label of the test now running in the sequence ("" when none).
const std::string& running_test();

// The step's parameter table PTABLE, of exactly `expected` entries, none
// empty: "CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES" or
// "CONTROL FILE ERROR: TABLE ENTRY ERROR" otherwise.
[[nodiscard]] int read_ptable(std::size_t expected, std::vector<std::string>* entries);
// A number (a text) of the step's own variables; missing: the control-file
// error.
[[nodiscard]] int step_number(const char* name, double* value);
[[nodiscard]] int step_text(const char* name, std::string* text);
// The test variable `name` (a time in ms) as the delay routines take it,
// within 0..32767.
[[nodiscard]] int test_delay(const char* name, std::int16_t* ms);
// A DUT command or instrument statement from its format.
std::string command_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A time limit of the control file in milliseconds as the whole seconds a
// DUT wait takes, rounded up (at least 0).
int dut_wait_seconds(double ms);

// The interrupt key is disabled for the life of the guard: the DUT is busy
// with something that must not be cut (its self test, a power cycle). The
// key is enabled again on every way out.
class InterruptKeyOff {
public:
    InterruptKeyOff();
    ~InterruptKeyOff();
    InterruptKeyOff(const InterruptKeyOff&) = delete;
    InterruptKeyOff& operator=(const InterruptKeyOff&) = delete;

private:
    bool was_armed_;
};

}  // namespace vrx
