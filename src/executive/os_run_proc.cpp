/*
 * Runs the tests of the run list, pass after pass, and settles how the sequence ended.
 * lookup_function notes which Funclist row serves each test; run_proc sets the current row from
 * that map, which entry() dispatches on, and calls the test's procedure from the sequence record.
 * The cursor, loop counter and statuses live in exec(), where interrupt_menu changes them too, so
 * a new call of run_proc goes on from the cursor. Afterwards sequence_result turns the statuses
 * into an end code and end_sequence closes the sequence with it.
 */
#include "executive/os_run_proc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/cntl_interface.h"
#include "control/cntl_misc.h"
#include "core/sysfile.h"
#include "core/trace.h"
#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "executive/os_sel_seq.h"
#include "instruments/families.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/app_hooks.h"
#include "steps/qconfig.h"
#include "steps/step_state.h"
#include "steps/tmode.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_select.h"

namespace vrx {

namespace {

// These are the positions of the items in ask_what_next; run_proc also uses them for the answers
// it gives without asking.
constexpr int CHOICE_RERUN = 0;
constexpr int CHOICE_NEXT = 1;
constexpr int CHOICE_ABORT = 2;

int ask_what_next(int rc)
{
    if (rc == -1)
        (void)show_error("APPLICATION TEST RETURNED ERROR");
    show_title("WHAT DO YOU WANT TO DO NEXT?", nullptr);
    const HelpTopicKeeper keep;
    (void)help_set_topic("What to Do Next");
    const std::vector<std::string> items = {" RE-RUN TEST", " RUN NEXT TEST", " ABORT SEQUENCE"};
    const int choice = select_item(items, CHOICE_NEXT);
    clear_title();
    return choice;
}

// Only a status still at 1 can change, so a result of 0 or 2 sticks: a test that fails in pass 1
// and passes in pass 2 stays at 0.
void settle_status(std::size_t test, bool passed)
{
    if (test < exec().test_status.size() && exec().test_status[test] == 1)
        exec().test_status[test] = passed ? 1 : 0;
}

constexpr long long MEGABYTE = 1024 * 1024;

// The disk check before pass `pass`. `pass_start` holds the log's size when
// the last pass began (-1: unknown). True, with the note kept for the end
// of the sequence, when the pass must not run.
bool disk_too_full_for_pass(int pass, long long* pass_start)
{
    LogSpace space;
    if (!log_space(&space)) {
        *pass_start = -1;
        // Without a measurement the pass is allowed, and the next one has no growth to compare
        // with.
        return false;
    }
    // The growth of the log since the last pass began, or 0 for the first pass and for a log that
    // did not grow.
    const long long last_pass =
        *pass_start >= 0 && space.log_bytes > *pass_start ? space.log_bytes - *pass_start : 0;
    *pass_start = space.log_bytes;
    if (!log_disk_too_full(space.free_bytes, last_pass, log_free_floor_bytes()))
        return false;
    char line[128];
    std::snprintf(line, sizeof line, "LOG ERROR-> %lld MB LEFT FOR THE DATA LOG: LOOP STOPPED BEFORE PASS %d",
                  space.free_bytes / MEGABYTE, pass);
    exec().loop_stop_note = {line, "THE SEQUENCE IS CLOSED IN ITS DATA LOG.",
                             "FREE SOME DISK SPACE BEFORE RUNNING IT AGAIN."};
    return true;
}

// Adds what one test function cost the host to the runner's clock split,
// also when a break leaves the test.
class TestClockSplit {
public:
    TestClockSplit() : wall_(host_wall_us()), cpu_(host_cpu_us()) {}
    ~TestClockSplit()
    {
        exec().tests_wall_us += host_wall_us() - wall_;
        exec().tests_cpu_us += host_cpu_us() - cpu_;
        // A re-run of the same test counts again.
        ++exec().tests_run;
    }
    // A copy would add the same stretch of time twice.
    TestClockSplit(const TestClockSplit&) = delete;
    TestClockSplit& operator=(const TestClockSplit&) = delete;

private:
    Micros wall_, cpu_;
};

// Ends the run list as the operator's ABORT SEQUENCE does.
void abort_run(int* stop_out)
{
    (void)reset_all();
    // Both loop conditions of run_proc are now false, so calling it again would run nothing.
    exec().run_cursor = exec().run_list.size();
    exec().loop_counter = 0;
    clear_work();
    *stop_out = 1;
}

}  // namespace

// ---- the test-function table -----------------------------------------------

int entry()
{
    // run_proc sets the index to -1 when a test has no entry in the map, and that is caught here.
    if (run().current_func_index < 0 || run().current_func_index >= FUNCLIST_ROWS)
        return record_error("entry(): UNRECOGNIZED FUNCTION IN Funclist");
    return Funclist[run().current_func_index].module();
}

int lookup_function(int test_index, std::string_view function_name, Procedure* out)
{
    // The table ends at the row with an empty name.
    for (int row = 0; Funclist[row].name[0] != '\0'; ++row) {
        if (function_name == Funclist[row].name) {
            CriticalSection cs;
            *out = Funclist[row].procedure;
            // Put in front because run_proc takes the first match: a later lookup for the same
            // test index replaces the earlier one.
            exec().func_index_map.push_front(
                {static_cast<std::int16_t>(test_index), static_cast<std::int16_t>(row)});
            return 0;
        }
    }
    // The copy also supplies the terminating null for the message, which a string_view need not
    // have.
    const std::string name(function_name.substr(0, 40));
    return record_error(NO_FUNCTION_MESSAGE, name.c_str());
}

void clear_func_index_map()
{
    CriticalSection cs;
    exec().func_index_map.clear();
}

// ---- the runner --------------------------------------------------------------

bool log_disk_too_full(long long free_bytes, long long last_pass_bytes, long long floor_bytes)
{
    // Asks for room for twice the last pass. If that wrote 120 MB, less than 240 MB free stops the
    // loop even when the floor is met. Halving the free space avoids an overflow from doubling the
    // other side.
    return free_bytes < floor_bytes || free_bytes / 2 < last_pass_bytes;
}

long long log_free_floor_bytes()
{
    long mb = 0;
    const char* setting = std::getenv("VRXLOGFREE");
    // The setting is in megabytes. Its limit of 1 << 40 keeps the product at 2^60, within 64 bits.
    // A setting of 0 removes the floor, but the last-pass test still holds.
    if (setting && parse_long(setting, 10, 0, 1L << 40, &mb))
        return static_cast<long long>(mb) * MEGABYTE;
    return LOG_FREE_MIN_MB * MEGABYTE;
}

int reset_all()
{
    trace_monitor("reset_all()");
    if (init_instr() == -1 || dut_init() == -1)
        return -1;
    // The end of the DUT initialisation that belongs to the steps: the next
    // test starts with no allocation, a fresh step record and run state.
    reset_for_dut_init();
    return 0;
}

// Returns -1 when the runner itself fails, not when a test does. *stop_out becomes 1 only through
// abort_run, and the cursor is not rewound on entry.
int run_proc(int* stop_out)
{
    *stop_out = 0;
    int pass = 0;
    const SequenceRecord* seq = sequence_record();
    long long pass_start = -1;
    while (exec().loop_counter != 0) {
        ++pass;
        if (disk_too_full_for_pass(pass, &pass_start)) {
            abort_run(stop_out);
            return 0;
        }
        while (!exec().run_cursor_done()) {
            // Between tests the interrupt and help keys, signals and a
            // hang-up reach the loop even when its tests read no keys and
            // take no time.
            break_poll();
            clear_work();
            clear_error();
            const int test_number = exec().run_list[exec().run_cursor];
            run().current_test_index = static_cast<std::int16_t>(test_number - 1);
            const std::size_t test = static_cast<std::size_t>(run().current_test_index);
            run().current_func_index = -1;
            for (const auto& node : exec().func_index_map) {
                if (node.test_index == run().current_test_index) {
                    run().current_func_index = node.row;
                    break;
                }
            }
            show_looping(pass);
            if (reset_all() == -1)
                return -1;
            const std::string name =
                seq && test < seq->tests.size() ? seq->tests[test].name : std::string();
            header_set(7, name.c_str());
            if (logth(name.c_str()) == -1)
                return -1;

            clear_test_revision();
            Procedure proc = seq && test < seq->tests.size() ? seq->tests[test].procedure : nullptr;
            const TestClockSplit split;
            const int rc = proc ? proc() : record_error("VEXA ERROR-> TEST %d HAS NO FUNCTION", test_number);

            // From here the runner undoes what a test may have left behind, such as help switched
            // off, critical sections still held or files open, before it logs the result.
            help_enable();
            leave_all_critical();
            dutSrqRST();
            cntl_free();
            if (close_all_files() == -1)
                return -1;

            // A test that set no revision number fails whatever it returned. Its logtf call is
            // made here, and the condition on the next one prevents a second.
            if (!test_revision()) {
                (void)record_error("LOG ERROR-> NO TEST REVISION NUMBER");
                if (test < exec().test_status.size())
                    exec().test_status[test] = 0;
                if (logtf(END_ERROR_TEXT) == -1)
                    return -1;
            }
            const bool passed = rc != -1;
            if (test_revision() && logtf(passed ? END_PASS : END_ERROR_TEXT) == -1)
                return -1;

            // Only a result equal to stop_on brings in the action; any other result is settled and
            // the run moves on.
            if (rc != exec().looping_criteria.stop_on) {
                settle_status(test, passed);
                if (rc == -1)
                    (void)show_error("APPLICATION TEST RETURNED ERROR");
                ++exec().run_cursor;
                continue;
            }
            int choice = CHOICE_NEXT;
            switch (exec().looping_criteria.action) {
            case 1: choice = CHOICE_NEXT; break;
            case 2: choice = CHOICE_ABORT; break;
            default: choice = ask_what_next(rc); break;
            }
            // Neither the cursor nor the status is touched, so the inner loop runs the same test
            // again in the same pass.
            if (choice == CHOICE_RERUN)
                continue;
            settle_status(test, passed);
            if (choice == CHOICE_ABORT) {
                abort_run(stop_out);
                return 0;
            }
            ++exec().run_cursor;
        }
        // A negative counter is never lowered and loops until something stops it. A counter of 3
        // gives three passes, and after the last the cursor stays at the end.
        if (exec().loop_counter > 0)
            --exec().loop_counter;
        if (exec().loop_counter == 0)
            break;
        exec().run_cursor = 0;
    }
    (void)reset_all();
    return 0;
}

std::int16_t sequence_result()
{
    // The first status other than 1 decides: 1, 0, 2 gives END_FAIL and 1, 2, 0 gives
    // END_OPERATOR. An empty list passes.
    for (std::uint8_t s : exec().test_status) {
        if (s != 1)
            return s == 2 ? END_OPERATOR : END_FAIL;
    }
    return END_PASS;
}

// ---- the end of a sequence ------------------------------------------------------

int end_sequence(std::int16_t end_code)
{
    const int rc = seq_end(end_code, log_app_sf_data);
    if (exec().sequence_started) {
        trace_monitor("seq_end()");
        // Cleared before the hook, so the hook runs once per started sequence even if it is cut
        // short. Its failure is shown but not returned; rc is that of seq_end in the data log.
        exec().sequence_started = false;
        if (seq_end_hook(end_code) == -1) {
            // What failed is shown first: the summary would take its place.
            (void)show_system_error();
            (void)record_error("ERROR RETURNED BY 'seq_end()'");
            (void)show_system_error();
        }
    }
    return rc;
}

}  // namespace vrx
