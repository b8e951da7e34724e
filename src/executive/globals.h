// The executive's run state that other subsystems read: the main-loop
// state, the chosen DUT type and unit, the chosen sequence and its run mode.
#pragma once

#include <array>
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

extern std::int16_t run_state;
extern std::int16_t new_dut_type;
extern std::int16_t new_unit;
extern std::int16_t station_number;
extern std::string base_dir;        // data-log root, "\vorevud\" or "d:\"
extern std::string appl_revision;   // e.g. "1.29"
extern std::string appl_rcsid;      // the application's identification string

extern DutRecord dut;               // the chosen DUT type
extern std::string dut_serial;      // the unit's serial number
extern int current_sequence;        // index into dut.sequences, -1 for none
extern std::int16_t test_mode;      // RunMode of the running sequence
extern bool sequence_started;       // seq_start_hook has run for this sequence

inline const SequenceRecord* sequence_record()
{
    return current_sequence >= 0 && current_sequence < static_cast<int>(dut.sequences.size())
               ? &dut.sequences[static_cast<std::size_t>(current_sequence)]
               : nullptr;
}

}  // namespace vrx
