// The run: what the executive has chosen and is running (the main-loop
// state, the DUT type and unit, the sequence and its run mode, the test in
// progress). The executive writes it; every subsystem may read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

enum RunState : std::int16_t {
    SELECT_DUT = 0,
    SETUP_DUT = 1,
    SEQ_START = 2,
    PARTIAL_START = 3,
    RUN_TESTS = 4,
    SEQ_COMPLETED = 5,
    LEAVE = 6,
};

// End codes passed to logtf, seq_end, the interrupt menu and terminate_system.
enum EndCode : std::int16_t {
    END_ERROR_TEXT = 0,  // logged as "0:" and the last recorded error
    END_PASS = 1,
    END_OPERATOR = 2,
    END_ERROR = 3,
    END_SIGNAL = 4,
    END_FAIL = 5,
};

// Run modes of a sequence (TestMode).
enum RunMode : std::int16_t { MODE_FULL_SEQUENCE = 0, MODE_PARTIAL = 1, MODE_SELECT = 2 };

// A test function: no arguments; -1 when the test failed or did not
// complete, anything else when it passed.
using Procedure = int (*)();

struct TestEntry {
    std::string name;        // the test's label in the sequence block
    Procedure procedure = nullptr;
};

constexpr int MAX_SEQUENCES = 10;

struct SequenceRecord {
    std::string label;         // e.g. ADJ
    std::string display_name;  // "%s.%s": DUT type and label, e.g. VRX24.ADJ
    std::string revision;
    std::vector<TestEntry> tests;
    int num_tests() const { return static_cast<int>(tests.size()); }
};

struct DutRecord {
    std::string name;  // the DUT type, e.g. VRX24
    std::vector<SequenceRecord> sequences;  // at most MAX_SEQUENCES
};

struct Run {
    std::int16_t run_state = SELECT_DUT;
    std::int16_t station_number = 0;
    std::string base_dir = "\\vorevud\\";  // data-log root, "\vorevud\" or "d:\"
    std::string appl_revision;             // e.g. "1.29"
    std::string appl_rcsid = "$Header: /vorevud/src/vrxcal.c 1.29 2026/12/22 02:00:00 vrxcal Exp $";

    DutRecord dut;                 // the chosen DUT type
    std::string dut_serial;        // the unit's serial number
    int serial_standard = 1;       // 1 when it has the standard form (or none was entered yet)
    int current_sequence = -1;     // index into dut.sequences, -1 for none
    std::int16_t test_mode = MODE_FULL_SEQUENCE;  // RunMode of the running sequence

    std::int16_t current_func_index = -1;  // Funclist row of the running test, -1: none
    std::int16_t current_test_index = 0;   // 0-based index into the sequence's tests
};

// The one run of the program.
Run& run();
// Everything back to the start of a program run (tests).
void reset_run();

inline const SequenceRecord* sequence_record()
{
    const Run& r = run();
    return r.current_sequence >= 0 && r.current_sequence < static_cast<int>(r.dut.sequences.size())
               ? &r.dut.sequences[static_cast<std::size_t>(r.current_sequence)]
               : nullptr;
}

}  // namespace vrx
