/*
 * Carries a procedure's steps from number to verdict, with the shared StepsState holding what must
 * outlast one call. beginstep settles the step's number, its STEP_INFO and whether it is measured;
 * endstep hands a measured step to checkspec and then either keeps the same spec for a repeat or
 * asks CntlNextStep for the next one. The sign of spec.number tells endstep whether the step was
 * skipped, and repeat_request tells beginstep that it is seeing the same step again. checkspec
 * counts failures in the record, and endTest reads that count at the end.
 */
#include "steps/beginend.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "platform/error.h"
#include "platform/text.h"
#include "routing/os_route.h"
#include "steps/bell.h"
#include "steps/chansel.h"
#include "steps/chkspec.h"
#include "steps/cmdlist.h"
#include "steps/resultsm.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "steps/varrate.h"
#include "ui/menu_box.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr const char* NO_MORE_STEP = "CONTROL ERROR-> NO MORE STEP";

// 3 becomes 2, -3 becomes -2 and 0 stays, so a negative repeat count keeps its sign, by which
// checkspec knows to ask the operator.
std::int16_t toward_zero(std::int16_t n) { return static_cast<std::int16_t>(n > 0 ? n - 1 : n < 0 ? n + 1 : 0); }

const std::string& running_test_name()
{
    static const std::string none;
    const SequenceRecord* seq = sequence_record();
    const int i = run().current_test_index;
    return seq && i >= 0 && i < seq->num_tests() ? seq->tests[static_cast<std::size_t>(i)].name : none;
}

bool same_name(const std::string& a, const std::string& b)
{
    // An empty stored name matches nothing, so beginstep loads the rates while var_rate_test is
    // still empty.
    return !b.empty() && a.size() == b.size() &&
           prefixEqual(a.c_str(), b.c_str(), static_cast<int>(a.size())) == 1;
}

// STEP_INFO of the step: rate, repeats, reset before a repeat.
int read_step_info(StepsState& s)
{
    std::vector<std::string> entries;
    const int found = read_text_list("STEP_INFO", SCOPE_STEP, &entries);
    if (found < 0)
        return -1;
    if (found == 0 || says_none(entries)) {
        s.step_rate = 1;
        s.step_repeat = 0;
        s.step_reset = 0;
        return 0;
    }
    // A list that is present and not NONE needs all three numbers; a shorter one is an error. The
    // bounds are those of int16_t, so the casts below lose nothing.
    long values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (static_cast<std::size_t>(i) >= entries.size() ||
            !parse_long(trim(entries[static_cast<std::size_t>(i)]), 10, -32768, 32767, &values[i]))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    s.step_rate = static_cast<std::int16_t>(values[0]);
    s.step_repeat = static_cast<std::int16_t>(values[1]);
    s.step_reset = static_cast<std::int16_t>(values[2]);
    return 0;
}

}  // namespace

StepRecord& current_step() { return step_state().record; }

StepRecord* make_step_record()
{
    StepsState& s = step_state();
    StepRecord& r = s.record;
    r = StepRecord{};
    // The text buffer stays installed: a record without text would be a
    // null for every reader of it.
    r.text = s.step_text.data();
    show_step_status("RESET");
    return &r;
}

const char* step_name(const StepSpec* spec) { return spec && spec->name ? spec->name : ""; }

void set_step_text(const char* fmt, ...)
{
    StepsState& s = step_state();
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s.step_text.data(), s.step_text.size(), fmt, ap);
    va_end(ap);
    s.record.text = s.step_text.data();
}

int beginstep()
{
    StepsState& s = step_state();
    StepRecord& step = s.record;
    // On a repeat the spec's number already has the channel offset in it and step_repeat holds the
    // count still left; going on would add the offset a second time.
    if (s.repeat_request == 1)
        return 1;
    if (!step.spec)
        return record_error("TESTERROR-> (beginstep) NO STEP SPEC");
    StepSpec& spec = *step.spec;
    // Changes the spec itself: number 10 on channel 2 with step_offset 100 becomes 210.
    spec.number = static_cast<std::int16_t>(spec.number + s.current_channel * s.step_offset);
    bool run_it = true;

    if (s.step_repeat == STEP_REPEAT_UNREAD) {
        if (read_step_info(s) == -1)
            return -1;
        // The count in STEP_INFO includes the first measurement: 3 is stored as 2 and allows two
        // repeats, 1 is stored as 0 and allows none.
        s.step_repeat = toward_zero(s.step_repeat);
    }
    if (s.step_rate > 1) {
        const std::string& test = running_test_name();
        if (!same_name(test, s.var_rate_test)) {
            s.var_rate_test = test;
            if (var_rate_load() == -1)
                return -1;
        }
    }
    if (s.var_rate_active && !var_rate_sample(s.step_rate))
        run_it = false;
    if (spec.unit && run_it) {
        std::int16_t valid = 0;
        if (isValidChannel(&valid) == -1)
            return -1;
        if (valid) {
            show_step_status(step.text);
            return 1;
        }
    }
    // The extra -1 keeps step 0 recognisable as skipped: 0 becomes -1 and 210 becomes -211, both
    // negative for endstep.
    spec.number = static_cast<std::int16_t>(-spec.number - 1);
    return 0;
}

int endstep()
{
    StepsState& s = step_state();
    StepRecord& step = s.record;
    step.status = 'P';
    if (!step.spec)
        return record_error("TESTERROR-> (endstep) NO STEP SPEC");
    if (step.spec->number >= 0) {
        if (checkspec(&s.repeat_request) == -1)
            return -1;
        if (sendCmdList("MF_UNSET_LOC", SCOPE_STEP, s.current_channel) == -1)
            return -1;
    }
    if (s.repeat_request == 1) {
        s.step_repeat = toward_zero(s.step_repeat);
        if (s.step_reset != 0 && route("RESET") == -1)
            return -1;
        if (step.text)
            step.text[0] = '\0';
        return 1;
    }
    // Marks STEP_INFO as unread, so that the next step reads its own instead of inheriting this
    // step's counts.
    s.step_repeat = STEP_REPEAT_UNREAD;
    if (step.status == 'F' && s.var_rate_enabled && s.step_rate > 1 && var_rate_update() == -1)
        return -1;
    if (step.status == 'F' && tmode_has('f')) {
        if (tmode_has('g')) {
            show_step_status("*** Stop on FAILED Step ***");
            (void)ringBell(0, 5);
        } else {
            (void)choice_box("Stop on Failed Step", {"PRESS RETURN KEY TO CONTINUE"});
            screen_redraw();
        }
    }
    if (step.text)
        step.text[0] = '\0';
    if (CntlNextStep(step.spec))
        return 1;
    // The end of the section; any other failure of the walk is an error, not
    // an end, or the steps after it would be left out unseen.
    if (std::strcmp(current_error_text(), NO_MORE_STEP) != 0)
        return -1;
    // The walk reports its normal end as an error; left in place, it would look like a failure to
    // a later reader of the error text.
    clear_error();
    return 0;
}

int endTest()
{
    const StepRecord& step = current_step();
    if (step.failed_steps != 0 && tmode_has('g') && !tmode_has('b') && run().test_mode == MODE_FULL_SEQUENCE) {
        const std::string stars(47, '*');
        const std::string edge = "*" + std::string(45, ' ') + "*";
        show_lines({" ", stars, edge, "*     THERE ARE FAILED STEPS IN THIS TEST     *", edge, stars});
        (void)ringBell(0, 5);
    }
    if (step.failed_steps != 0)
        (void)record_error("endTest(): TEST FAILED %d STEPS, %s", step.failed_steps, running_test_name().c_str());
    return step.failed_steps <= 0 ? 0 : -1;
}

}  // namespace vrx
