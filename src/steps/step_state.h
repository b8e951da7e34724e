// The run state of step execution: the one step record the procedures hand
// their measurements through, the step control values of the variable test
// rate and the repeats, the channel selection, the tracked test memory and
// what the results display and the end of a sequence remember. One struct,
// owned by this subsystem; initRunState resets what a DUT initialisation
// resets, reset_step_state everything.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "control/cntl_interface.h"

namespace vrx {

// The step description buffer: the data log keeps 60 characters of it.
constexpr std::size_t STEP_TEXT_SIZE = 61;
constexpr int MAX_TEST_POINTERS = 20;
constexpr int STEP_REPEAT_UNREAD = -99;

struct StepRecord {
    double value = 0.0;
    char status = 'P';          // 'P' passed, 'F' failed, 'R' to be repeated
    char* text = nullptr;       // the step description (STEP_TEXT_SIZE bytes)
    const char* comment = "";   // appended to the step result line
    std::int16_t test_failed = 0;
    std::int16_t reserved = 0;
    std::int16_t limit_precision = 0;  // decimals of the results list's limits
    std::int16_t precision = 0;        // decimals of the step result line
    std::int16_t CMP_DEF = 0;          // comparison kind 0..7
    std::int16_t failed_steps = 0;
    StepSpec* spec = nullptr;          // owned by the procedure, filled by the step walk
};

struct StepsState {
    StepRecord record;
    std::array<char, STEP_TEXT_SIZE> step_text{};

    // ---- the step control values
    std::int16_t step_rate = 1;
    std::int16_t step_repeat = STEP_REPEAT_UNREAD;
    std::int16_t step_reset = 0;
    std::int16_t repeat_request = 0;
    std::int16_t var_rate_enabled = 0;
    std::int16_t var_rate_active = 0;
    std::int16_t lock_warned = 0;
    std::string var_rate_test;  // the test the list file was last read for
    std::string var_files;      // VAR_FILES
    std::minstd_rand sampler{1};  // the variable rate's draw; seeded at the first draw
    bool sampler_seeded = false;

    // ---- the channel selection
    std::int16_t current_channel = -1;
    std::string channel_label;
    std::int16_t step_offset = 0;
    std::vector<std::int16_t> section_channels;  // CHANNELS; empty before the first read
    std::vector<std::int16_t> step_channels;     // VALID_CH
    std::vector<std::int16_t> offered_channels;  // what the channel menu still offers
    std::int16_t dut_channels = 4;
    std::int16_t channel_base = 0;
    bool all_chosen = true;
    bool menu_primed = false;
    std::int16_t manual_source_mode = 0;
    std::int16_t sn_valid = 0;

    // ---- the procedures' test variables
    std::int16_t first_delay = 0;   // ms: ACQ_DELAY (OFFSET_DELAY where a module has both)
    std::int16_t second_delay = 0;  // ms: the module's second settling time
    // A module that keeps a reference measurement across steps measures it
    // again while this is set, and clears it; every DUT initialisation sets it.
    bool reference_invalid = true;

    // ---- tracked test memory, oldest first
    std::vector<void*> test_memory;

    // ---- the status line
    std::string status_text;
    bool failing = false;

    // ---- the sequence: its start, the shipping check and the report
    std::string start_date;       // Get_dt at sequence start
    long log_size_at_start = -1;  // the data log's size when the sequence began, -1: none
    std::int16_t ship_revision = 0;  // 1 shipping, 2 pilot run, 0 not known
    std::string printer_name = "lpt1";

    // ---- the certificate answers by q_config variable, and the unit whose
    // header questions were asked last
    std::map<std::string, std::string, std::less<>> cert_answers;
    std::string cert_serial;
};

StepsState& step_state();
// Everything back to the start of a program run.
void reset_step_state();

// At DUT initialisation: no channel, no offset, empty channel lists, the
// step control values of a fresh step, the step text emptied and installed
// as the step record's text.
void initRunState();
// What a DUT initialisation leaves behind for the next test: every test
// allocation freed, the step record remade, the run-state test variables
// as initRunState sets them.
void reset_for_dut_init();
void setSnValid(std::int16_t flag);
std::int16_t getSnValid();

}  // namespace vrx
