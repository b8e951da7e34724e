// A station for the step tests: the data-log station of the data log's
// tests with a control file of steps opened, sequence PV of a VRX28 with the
// tests gain and offs, a fresh step record, and the DUT link and router of
// the stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "doubles.h"
#include "log_fixture.h"
#include "steps/beginend.h"
#include "steps/step_state.h"
#include "ui/keyboard.h"

namespace vrx::test {

inline std::string steps_fixture_path(const char* name)
{
    return std::string(VRX_SOURCE_DIR) + "/tests/steps/fixtures/" + name;
}

class StepsFixture : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        for (const char* v : {"TMODE", "VAR_RATE", "VAR_FILES", "VEXAREPORT", "DEBUG", "MODE_FULL"})
            ::unsetenv(v);
        reset_doubles();
        reset_step_state();
        clear_queued_keys();
        run().dut.sequences[0].tests = {TestEntry{"gain", nullptr}, TestEntry{"offs", nullptr}};
        run().current_test_index = 0;
        cntl_set_spec_type("PV");
        ASSERT_EQ(cntl_open_stream(std::fopen(steps_fixture_path("steps.con").c_str(), "rb"), "steps.con",
                                   "VRX28"),
                  0)
            << current_error_text();
        new_test("gain");
    }
    void TearDown() override
    {
        cntl_release();
        cntl_set_spec_type("");
        clear_queued_keys();
        for (const char* v : {"TMODE", "VAR_RATE", "VAR_FILES", "VEXAREPORT", "DEBUG", "MODE_FULL"})
            ::unsetenv(v);
        reset_step_state();
        reset_doubles();
        StationFixture::TearDown();
    }

    // What the DUT initialisation before a test does, then the test record.
    void new_test(const char* name)
    {
        make_step_record();
        initRunState();
        current_step().spec = &spec;
        current_step().CMP_DEF = 1;
        current_step().precision = 3;
        current_step().limit_precision = 2;
        if (!sequence_open_) {
            ASSERT_EQ(logsh(), 0);
            sequence_open_ = true;
        }
        ASSERT_EQ(logth(name), 0);
        ASSERT_EQ(data_header("$Revision: 1.1 $"), 0);
        ASSERT_EQ(CntlBegin(name), 0) << current_error_text();
        log_mark_ = dlf().size();
    }

    struct Walk {
        int rc = 0;                       // the walk's last answer (0 done, -1 error)
        std::vector<int> measured;        // the step numbers measured, in order
        std::vector<int> seen;            // every step number endstep saw
    };
    // The procedure pattern over one section; `value` gives each measured
    // step its value (by its number).
    Walk walk(const char* section, const std::function<double(int number)>& value)
    {
        Walk w;
        if (!CntlFirstStep(section, &spec)) {
            w.rc = -1;
            return w;
        }
        for (int guard = 0; guard < 1000; ++guard) {
            set_step_text("%s", step_name(&spec));
            const int b = beginstep();
            if (b == -1) {
                w.rc = -1;
                return w;
            }
            if (b == 1) {
                w.measured.push_back(spec.number);
                current_step().value = value(spec.number);
            }
            w.seen.push_back(spec.number);
            const int e = endstep();
            if (e != 1) {
                w.rc = e;
                return w;
            }
        }
        ADD_FAILURE() << "the walk does not end";
        return w;
    }

    // The data log written since the test record opened.
    std::string logged() const { return dlf().substr(log_mark_); }

    StepSpec spec{};
    std::size_t log_mark_ = 0;
    bool sequence_open_ = false;
};

}  // namespace vrx::test
