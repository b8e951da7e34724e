#include "steps/step_state.h"

#include <cstdlib>

#include "steps/beginend.h"
#include "steps/testmem.h"

namespace vrx {

StepsState& step_state()
{
    static StepsState state;
    // The record points at its text from the start, before any DUT
    // initialisation installs it again.
    static const bool text_installed = (state.record.text = state.step_text.data(), true);
    (void)text_installed;
    return state;
}

void reset_step_state()
{
    (void)freeAllTestMem();
    StepsState& s = step_state();
    s = StepsState{};
    s.step_text[0] = '\0';
    s.record.text = s.step_text.data();
}

void initRunState()
{
    StepsState& s = step_state();
    s.current_channel = -1;
    s.channel_label.clear();
    s.step_offset = 0;
    s.first_delay = 0;
    s.second_delay = 0;
    s.reference_invalid = true;
    s.section_channels.clear();
    s.step_channels.clear();
    s.offered_channels.clear();
    s.step_rate = 1;
    s.step_repeat = STEP_REPEAT_UNREAD;
    s.step_reset = 0;
    s.repeat_request = 0;
    // Each test reads the shared list afresh: another station may have
    // taken a test off it since.
    s.var_rate_test.clear();
    s.step_text[0] = '\0';
    s.record.text = s.step_text.data();
    s.record.comment = "";
}

void setSnValid(std::int16_t flag) { step_state().sn_valid = flag; }
std::int16_t getSnValid() { return step_state().sn_valid; }

void reset_for_dut_init()
{
    (void)freeAllTestMem();
    make_step_record();
    initRunState();
}

}  // namespace vrx
