/*
 * Opens the current test by name and runs the sections of its SECTIONS list through the step
 * machinery. The current step record points at the one spec kept here, so the step calls and the
 * value lookup work on the same limits and step number. Each section sets up its channels, and
 * each pass selects one and steps on while endstep answers 1. A failing call returns -1 at once,
 * without endTest.
 */
#include "bench_procedure.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "datalog/datalog.h"
#include "platform/text.h"
#include "steps/beginend.h"
#include "steps/chansel.h"
#include "steps/chkspec.h"
#include "steps/cmdlist.h"
#include "steps/testmem.h"

namespace vrx {
namespace {

// Static, because the step record still points at it after the procedure has returned.
StepSpec spec;

// The value VRXBENCH_VALUES gives test:step, or the middle of the limits.
double measured(const std::string& test, int number, const StepSpec& s)
{
    const char* values = std::getenv("VRXBENCH_VALUES");
    const std::string key = test + ":" + std::to_string(number) + "=";
    const std::string all = values ? std::string(",") + values : "";
    // The comma put in front lets the first entry match like the others and stops "gain:100=" from
    // matching inside "xgain:100=". For ",gain:100=2.0" the match is at 0 and the key has 9
    // characters, so the number is read from position 10.
    const auto at = all.find("," + key);
    if (at != std::string::npos)
        return leading_double(std::string_view(all).substr(at + 1 + key.size()));
    // Limits of 0 and 1 give 0.5, a value that passes.
    const Limits l = effective_limits(s);
    return (l.low + l.high) / 2.0;
}

}  // namespace

int bench_stepping_test(const char*)
{
    if (data_header("$Revision: 1.1 $") == -1)
        return -1;
    const SequenceRecord* seq = sequence_record();
    const int index = run().current_test_index;
    if (!seq || index < 0 || index >= seq->num_tests())
        return -1;
    const std::string test = seq->tests[static_cast<std::size_t>(index)].name;
    if (CntlBegin(test.c_str()) == -1)
        return -1;
    StepRecord& step = current_step();
    step.CMP_DEF = 1;
    step.precision = 3;
    step.limit_precision = 3;
    step.spec = &spec;
    std::vector<std::string> sections;
    if (read_text_list("SECTIONS", SCOPE_TEST, &sections) == -1)
        return -1;
    for (const std::string& section : sections) {
        if (!selectSection(section.c_str()))
            continue;
        if (!CntlFirstStep(section.c_str(), &spec) || sectionChannels() == -1)
            return -1;
        const auto passes = static_cast<std::int16_t>(step_state().section_channels.size());
        for (std::int16_t pass = 0; pass < passes; ++pass) {
            const int chosen = selectChannel(&pass, section.c_str());
            if (chosen == -1)
                return -1;
            if (chosen == 0)
                break;
            // The first pass uses the step loaded before the channels were set up; later passes
            // must go back to the section's first step, since the pass before has walked to the
            // end.
            if (pass > 0 && !CntlFirstStep(section.c_str(), &spec))
                return -1;
            int more = 1;
            while (more == 1) {
                // The name goes through "%s" so that a percent sign in it is not read as a format.
                set_step_text("%s", step_name(&spec));
                const int run_it = beginstep();
                if (run_it == -1)
                    return -1;
                if (run_it == 1)
                    step.value = measured(test, spec.number, spec);
                // A step that beginstep skips with 0 is ended as well, or the walk would not move
                // on.
                more = endstep();
                if (more == -1)
                    return -1;
            }
        }
    }
    return endTest();
}

}  // namespace vrx
