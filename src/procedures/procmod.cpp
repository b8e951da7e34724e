/*
 * Runs a test described by a ProcedureShape, whose flags and optional hooks decide what is read,
 * sent and called. Control passes from run_procedure through run_section and walk_channels to
 * walk_steps, where one_step labels, measures and judges a single step. The step being walked is
 * proc_state().walk_spec, which the step record points to, so CntlFirstStep has to fill it before
 * a walk begins. A section that ends in -1 stops the run before the calibration frame and endTest.
 * The remaining functions are helpers that procedures use to read control values and build
 * commands.
 */
#include "procedures/procmod.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/calstat.h"
#include "procedures/proc_state.h"
#include "routing/os_route.h"
#include "steps/beginend.h"
#include "steps/chansel.h"
#include "steps/cmdlist.h"
#include "steps/resultsm.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "ui/help.h"

namespace vrx {
namespace {

int read_delay(const char* name, std::int16_t* out)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    // Clamped because the delay is kept in 16 bits: 12.9 gives 12, -5 gives 0 and 40000 gives
    // 32767.
    const double ms = std::trunc(v.value);
    *out = static_cast<std::int16_t>(ms < 0 ? 0 : ms > 32767 ? 32767 : ms);
    return 0;
}

// Reads what the shape says the entry reads, into the run state.
int read_test_variables(const ProcedureShape& shape)
{
    StepsState& s = step_state();
    // READS_OFFSET_DELAY wins if both flags are set, and ACQ_DELAY then goes to second_delay
    // instead of first_delay.
    if (shape.reads & READS_OFFSET_DELAY) {
        if (read_delay("OFFSET_DELAY", &s.first_delay) == -1 || read_delay("ACQ_DELAY", &s.second_delay) == -1)
            return -1;
    } else if (shape.reads & READS_ACQ_DELAY) {
        if (read_delay("ACQ_DELAY", &s.first_delay) == -1)
            return -1;
    }
    if (shape.reads & READS_STEP_OFFSET) {
        VarRecord v{};
        if (CntlVar("SEC_STEP_OFFSET", &v, SCOPE_TEST) == -1)
            return -1;
        const double n = std::trunc(v.value);
        s.step_offset = static_cast<std::int16_t>(n < -32768 ? -32768 : n > 32767 ? 32767 : n);
    }
    return 0;
}

// One step of the walk: labelled, measured (when beginstep says so for the
// channel walks), judged. 1 another step follows, 0 the section is done.
int one_step(const ProcedureShape& shape, bool unasked)
{
    StepsState& s = step_state();
    if (shape.label_step && shape.walk != StepWalk::every_step)
        shape.label_step();
    else if (shape.walk == StepWalk::per_channel)
        set_step_text("%-4s %s", s.channel_label.c_str(), step_name(&proc_state().walk_spec));
    else
        set_step_text("%s", step_name(&proc_state().walk_spec));
    if (shape.walk == StepWalk::every_step || unasked) {
        show_step_status(current_step().text);
        if (shape.run_step() == -1)
            return -1;
    } else {
        const int run_it = beginstep();
        if (run_it == -1)
            return -1;
        // Without a 1 from beginstep the step goes unmeasured, but endstep still runs, since its
        // result decides whether the walk goes on.
        if (run_it == 1 && shape.run_step() == -1)
            return -1;
    }
    return endstep();
}

int walk_steps(const ProcedureShape& shape, bool unasked = false)
{
    for (;;) {
        const int more = one_step(shape, unasked);
        if (more != 1)
            return more;
    }
}

int walk_channels(const ProcedureShape& shape, const std::string& section);

int run_section(const ProcedureShape& shape, const std::string& section)
{
    proc_state().section = section;
    if (!CntlFirstStep(section.c_str(), &proc_state().walk_spec))
        return -1;
    // section_end's own result replaces the section's, so a 0 from it lets the next section run
    // even after a failure. It is called with -1 when section_begin fails, but not at all when the
    // first step could not be loaded.
    if (shape.section_begin && shape.section_begin(section) == -1)
        return shape.section_end ? shape.section_end(-1) : -1;
    const int rc = walk_channels(shape, section);
    return shape.section_end ? shape.section_end(rc) : rc;
}

int walk_channels(const ProcedureShape& shape, const std::string& section)
{
    // With no channels to visit, this walk returns without reaching the before_pass and
    // after_section hooks.
    if (shape.walk == StepWalk::every_step) {
        if (shape.send_sec && sendCmdList("MF_SET_SEC", SCOPE_SECTION, -1) == -1)
            return -1;
        return walk_steps(shape);
    }
    if (sectionChannels() == -1)
        return -1;
    const bool unasked = shape.unasked_sections && containsText(section.c_str(), shape.unasked_sections);
    StepsState& s = step_state();
    std::string chan_reset;
    if (shape.reads & READS_CHAN_RESET) {
        if (cntl_text("CHAN_RESET", &chan_reset) == -1)
            return -1;
        if (containsText(chan_reset.c_str(), "NONE"))
            chan_reset.clear();
    }
    for (std::int16_t pass = 0; pass < static_cast<std::int16_t>(s.section_channels.size()); ++pass) {
        const int chosen = selectChannel(&pass, section.c_str());
        if (chosen == -1)
            return -1;
        // A 0 ends the section at once, without calling after_section.
        if (chosen == 0)
            return 0;
        // run_section loaded the first step for pass 0; later passes must go back to it, as the
        // previous walk used the same walk_spec.
        if (pass > 0 && !CntlFirstStep(section.c_str(), &proc_state().walk_spec))
            return -1;
        if (!chan_reset.empty()) {
            std::string command;
            if (!format_channel(chan_reset, s.current_channel, &command))
                return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
            if (DutWrite(command.c_str()) == -1)
                return -1;
        }
        if (shape.before_pass && shape.before_pass(section) == -1)
            return -1;
        if (shape.send_sec && sendCmdList("MF_SET_SEC", SCOPE_SECTION, s.current_channel) == -1)
            return -1;
        if (walk_steps(shape, unasked) == -1)
            return -1;
    }
    return shape.after_section ? shape.after_section(section) : 0;
}

// After the last section of a calibration: its status, its constants, and
// the DUT's store of its working constants.
int calibration_frame(const ProcedureShape& shape, const std::string& test)
{
    const bool complete = !shape.results_complete || shape.results_complete();
    // This return comes before a final status or the constants are written.
    if (!complete && shape.incomplete_message) {
        (void)testError(shape.incomplete_where, shape.incomplete_message);
        return -1;
    }
    const bool passed = current_step().failed_steps == 0 && complete;
    if (passed) {
        // Constants go first, so a failed write cannot leave the calibration marked as passed
        // here.
        if (shape.write_constants && shape.write_constants() == -1)
            return -1;
        if (setCalStatus(test.c_str(), CAL_PASS) == -1)
            return -1;
    } else if (setCalStatus(test.c_str(), CAL_NOT_PASSED) == -1 || (shape.not_passed && shape.not_passed() == -1)) {
        return -1;
    }
    // Reached after a failed calibration too. A stores hook that returns false skips finish as
    // well as the store.
    if (shape.stores && !shape.stores())
        return 0;
    double stored = 0.0;
    if (readDutNum("CALIBRATE:STORE?", &stored) == -1)
        return -1;
    if (std::trunc(stored) != 0.0) {
        (void)testError("CALIBRATE:STORE? Failed", "Inst. requires Repair");
        return -1;
    }
    return shape.finish ? shape.finish() : 0;
}

}  // namespace

const std::string& running_test()
{
    // Callers get a reference, so the empty name has to outlive the call.
    static const std::string none;
    const SequenceRecord* seq = sequence_record();
    const int i = run().current_test_index;
    return seq && i >= 0 && i < seq->num_tests() ? seq->tests[static_cast<std::size_t>(i)].name : none;
}

int run_procedure(const ProcedureShape& shape)
{
    if (data_header(shape.revision) == -1)
        return -1;
    // A copy, so the final status is written under the name the run began with.
    const std::string test = running_test();
    if (CntlBegin(test.c_str()) == -1)
        return -1;
    // Marked before the sections run, so an early return leaves this status in place of an earlier
    // pass.
    if (shape.calibration && setCalStatus(test.c_str(), CAL_IN_PROGRESS) == -1)
        return -1;
    StepRecord& step = current_step();
    step.CMP_DEF = shape.result_kind;
    step.precision = shape.precision;
    step.limit_precision = shape.limit_precision;
    step.spec = &proc_state().walk_spec;

    const HelpTopicKeeper keep;
    std::string topic;
    if (cntl_text("HELPTOPIC", &topic) == -1)
        return -1;
    if (!containsText(topic.c_str(), "NONE") && help_set_topic(topic.c_str()) == -1)
        return -1;
    // This reset comes before the section list is read; the one under reset_routes waits until the
    // enter hook and MF_SET_GLO are done.
    if (shape.reset_routes_first && route("RESET") == -1)
        return -1;
    std::vector<std::string> sections;
    const int found = read_text_list("SECTIONS", SCOPE_TEST, &sections);
    if (found == -1)
        return -1;
    if (found == 0)
        return record_error("CONTROL ERROR-> TEXT BLOCK SECTIONS NOT FOUND, CntlMText() FAILED");
    if (read_test_variables(shape) == -1)
        return -1;
    // Variables are read before the unlock, the enter hook and MF_SET_GLO, so a bad one stops the
    // test ahead of those steps.
    if (shape.read_variables && shape.read_variables() == -1)
        return -1;
    if (shape.unlock && DutWrite(":PASSWORD HARPOON") == -1)
        return -1;
    if (shape.enter && shape.enter() == -1)
        return -1;
    if (shape.send_glo && sendCmdList("MF_SET_GLO", SCOPE_TEST, -1) == -1)
        return -1;
    if (shape.reset_routes && route("RESET") == -1)
        return -1;

    for (const std::string& section : sections) {
        // The list ends at its first empty entry.
        if (section.empty())
            break;
        if (shape.choose_sections && !selectSection(section.c_str()))
            continue;
        if (run_section(shape, section) == -1)
            return -1;
    }
    if (shape.calibration && calibration_frame(shape, test) == -1)
        return -1;
    return endTest();
}

int test_delay(const char* name, std::int16_t* ms) { return read_delay(name, ms); }

std::string command_text(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // The first pass only measures, and it uses up ap, hence the copy for the second. "CH%d" with
    // 2 gives n = 3, and the closing null lands on the string's own terminator. A format error
    // makes n negative and the result empty.
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

int read_ptable(std::size_t expected, std::vector<std::string>* entries)
{
    const int found = read_text_list("PTABLE", SCOPE_STEP, entries);
    if (found == -1)
        return -1;
    // The exact count lets callers index the entries without checking, as pnp_step does with its
    // three.
    if (found == 0 || entries->size() != expected)
        return record_error("CONTROL FILE ERROR: WRONG NUMBER OF TABLE CONTROL VARIABLES");
    for (const std::string& e : *entries) {
        if (trim(e).empty())
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    }
    return 0;
}

int step_number(const char* name, double* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_STEP) == -1)
        return -1;
    *value = v.value;
    return 0;
}

int step_text(const char* name, std::string* text)
{
    // A null text becomes an empty string, as a std::string cannot be assigned from a null
    // pointer.
    char* t = nullptr;
    if (CntlText(name, &t, SCOPE_STEP) == -1)
        return -1;
    *text = t ? t : "";
    return 0;
}

int dut_wait_seconds(double ms)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(ms > 0.0))
        return 0;
    // Rounds up so that, below the one-day cap, the wait is not shorter than asked: 1500 ms gives
    // 2 s. The cap also keeps the conversion to int in range.
    const double s = std::ceil(ms / 1000.0);
    return s > 86400.0 ? 86400 : static_cast<int>(s);
}

// Remembers whether the hook was armed, so a nested object, which finds it disarmed, does not arm
// it again while the outer one still lives.
InterruptKeyOff::InterruptKeyOff() : was_armed_(key_hook_armed()) { key_hook_disarm(); }

InterruptKeyOff::~InterruptKeyOff()
{
    if (was_armed_)
        key_hook_arm();
}

}  // namespace vrx
