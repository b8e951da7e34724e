// The test functions and the DUT preparation on the simulated station: a
// simulated VRX24 on board 1 (its knobs on its description line, its NV RAM
// kept in a state file of the fixture's), the shipped control file of the
// VRX24 opened (or a text of the test's), a data log, and the runner's part
// around each test: the DUT initialisation before it, the test record
// opened and closed around it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "dut_fixture.h"
#include "procedures/proc_state.h"
#include "steps/beginend.h"
#include "steps/step_state.h"
#include "ui/help.h"
#include "ui/keyboard.h"

namespace vrx::test {

inline std::string shipped_file(const char* name)
{
    std::ifstream in(std::string(VRX_SOURCE_DIR) + "/station/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `text` with the first `from` replaced by `to` (a test's own variant of a
// shipped file); fails the test when `from` is not there.
inline std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class ProcedureTest : public DutLinkTest {
protected:
    void SetUp() override
    {
        DutLinkTest::SetUp();
        for (const char* v : {"TMODE", "NO_SN", "VAR_RATE", "VAR_FILES", "VEXAREPORT", "VEXATEMP", "VEXAHYD"})
            ::unsetenv(v);
        // The readings most tests take from the settings, as ADJ20.BAT can.
        ::setenv("VEXATEMP", "23", 1);
        ::setenv("VEXAHYD", "45", 1);
        ::setenv("VRXPRINTER", (root_ / "printer.txt").c_str(), 1);
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        reset_data_log();
        set_log_sync(false);
        log_texts() = LogTexts{};
        ctl().station = "STATION4";
        ctl().operator_name = "OPERATOR ONE";
        ctl().hardcopy = "OFF";
        ctl().log_mode = LOG_NORMAL;
        reset_step_state();
        reset_proc_state();
        sequence_open_ = false;
        run().dut = DutRecord{};
        run().dut.name = "VRX24";
        run().dut_serial = "B010123";
        run().serial_standard = 1;
        run().base_dir = "\\vorevud\\";
        run().appl_revision = "1.29";
        run().test_mode = MODE_FULL_SEQUENCE;
        open_control(shipped_file("VRX24.CON"));
    }
    void TearDown() override
    {
        cntl_release();
        cntl_set_spec_type("");
        reset_data_log();
        reset_step_state();
        reset_proc_state();
        run() = vrx::Run{};
        for (const char* v : {"TMODE", "NO_SN", "VEXATEMP", "VEXAHYD", "VRXPRINTER"})
            ::unsetenv(v);
        std::filesystem::current_path(old_cwd_);
        DutLinkTest::TearDown();
    }

    // The control file of the VRX24 for this test.
    void open_control(const std::string& text)
    {
        cntl_release();
        const auto path = root_ / "VRX24.CON";
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(cntl_open_stream(std::fopen(path.c_str(), "rb"), path.string(), "VRX24"), 0)
            << current_error_text();
    }

    // The sequence chosen: its tests from the control file.
    void use_sequence(const char* label)
    {
        SequenceRecord seq;
        seq.label = label;
        seq.display_name = std::string("VRX24.") + label;
        seq.revision = cntl_revision();
        std::vector<std::string> names, functions;
        ASSERT_GE(cntl_sequence_tests(label, &names, &functions), 0) << current_error_text();
        for (const std::string& n : names)
            seq.tests.push_back(TestEntry{n, nullptr});
        run().dut.sequences = {seq};
        run().current_sequence = 0;
        cntl_set_spec_type(label);
    }

    // The simulated VRX24 with its knobs, its NV RAM kept in the fixture's
    // state file; `more` adds description lines (an operator line, say).
    void start_dut(const std::string& knobs = "", const std::string& more = "")
    {
        start("device 1 1 vrx20 model=VRX24 serial=B010123 seed=1 state=\"" + state_path().string() + "\" " +
              knobs + "\n" + more);
    }
    std::filesystem::path state_path() const { return root_ / "vrxsim.sta"; }

    // What the runner does around a test of the running sequence.
    int run_test(const char* label, int (*procedure)())
    {
        const SequenceRecord* seq = sequence_record();
        int index = -1;
        for (int i = 0; seq && i < seq->num_tests(); ++i) {
            if (seq->tests[static_cast<std::size_t>(i)].name == label)
                index = i;
        }
        EXPECT_GE(index, 0) << label;
        run().current_test_index = static_cast<std::int16_t>(index);
        if (!sequence_open_) {
            EXPECT_EQ(logsh(), 0) << current_error_text();
            sequence_open_ = true;
        }
        EXPECT_EQ(dut_init(), 0) << current_error_text();
        reset_for_dut_init();
        EXPECT_EQ(logth(label), 0) << current_error_text();
        clear_test_revision();
        const int rc = procedure();
        const std::string message = current_error_text();
        EXPECT_EQ(logtf(rc == -1 ? 0 : 1), 0);
        // The test's own message, as the runner shows it.
        if (rc == -1)
            (void)record_error("%s", message.c_str());
        return rc;
    }

    std::filesystem::path dlf_path() const { return root_ / "c" / "vorevud" / "VRX24" / "B010123.DLF"; }
    std::string dlf() const
    {
        std::ifstream in(dlf_path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The NV word (LONG, 4 bytes) the simulated DUT holds at `address`.
    std::int64_t nv_long(std::uint32_t address)
    {
        std::uint64_t raw = 0;
        EXPECT_EQ(dut()->nv().read(address, 4, &raw), sim::vrx20::NvRam::Access::ok);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    }
    int count_sent(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& m : sent_messages())
            n += m.rfind(prefix, 0) == 0;
        return n;
    }

    std::filesystem::path old_cwd_;
    bool sequence_open_ = false;
};

}  // namespace vrx::test
