#include "executive/os_run_proc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/cntl_interface.h"
#include "control/cntl_misc.h"
#include "datalog/datalog.h"
#include "executive/help.h"
#include "executive/os_env.h"
#include "executive/os_main.h"
#include "executive/os_stubs.h"
#include "executive/seams.h"
#include "executive/syserr.h"
#include "platform/brk.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_select.h"

namespace vrx {

std::int16_t current_func_index = -1;
std::int16_t current_test_index = 0;
std::forward_list<FuncIndexNode> func_index_map;
LoopingCriteria looping_criteria;
std::int16_t loop_counter = 1;
std::vector<std::int16_t> run_list;
std::size_t run_cursor = 0;
std::vector<std::uint8_t> test_status;

namespace {

// A procedure module that this build does not contain yet.
int procedure_not_built()
{
    const char* name = current_func_index >= 0 && current_func_index < FUNCLIST_ROWS
                           ? Funclist[current_func_index].name
                           : "?";
    return record_error("VEXA ERROR-> TEST FUNCTION %s() IS NOT IN THIS BUILD", name);
}

constexpr int CHOICE_RERUN = 0;
constexpr int CHOICE_NEXT = 1;
constexpr int CHOICE_ABORT = 2;

int ask_what_next(int rc)
{
    if (rc == -1)
        (void)show_error("APPLICATION TEST RETURNED ERROR");
    show_title("WHAT DO YOU WANT TO DO NEXT?", nullptr);
    const std::string previous_topic = help_current_topic();
    (void)help_set_topic("What to Do Next");
    const std::vector<std::string> items = {" RE-RUN TEST", " RUN NEXT TEST", " ABORT SEQUENCE"};
    const int choice = select_item(items, CHOICE_NEXT);
    (void)help_set_topic(previous_topic.c_str());
    clear_title();
    return choice;
}

void settle_status(std::size_t test, bool passed)
{
    if (test < test_status.size() && test_status[test] == 1)
        test_status[test] = passed ? 1 : 0;
}

}  // namespace

// ---- the test-function table -----------------------------------------------

const FuncRow Funclist[FUNCLIST_ROWS + 1] = {
    {"spc", entry},               {"vert_balance", entry},     {"vert_gain", entry},
    {"vert_dcaccur", entry},      {"vert_offset", entry},      {"clk_acc", entry},
    {"random_noise", entry},      {"bandwidth_limit", entry},  {"ac_coupling_cutoff", entry},
    {"vert_hfstep", entry},       {"vert_lfstep", entry},      {"effective_bits", entry},
    {"channel_isolation", entry}, {"trig_msens", entry},       {"trig_dsens", entry},
    {"trig_accur", entry},        {"vert_bandwidth", entry},   {"trig_pos_check", entry},
    {"trig_jitter", entry},       {"io_signals", entry},       {"probe_comp_check", entry},
    {"cold_start", entry},        {"glitch_trig_cal", entry},  {"probe_comp_cal", entry},
    {"trig_pos_cal", entry},      {"pnp_latency_cal", entry},  {"cvr_cal", entry},
    {"hf_cal", entry},            {"input_overload", entry},   {"glitch_trig_acc", entry},
    {"input_resistance", entry},  {"pf_check", entry},         {"pmsCheck", entry},
    {"diags", entry},             {"", nullptr},
};

ProcedureTable& procedure_modules()
{
    static ProcedureTable table = [] {
        ProcedureTable t{};
        t.fill(procedure_not_built);
        return t;
    }();
    return table;
}

int entry()
{
    if (current_func_index < 0 || current_func_index >= FUNCLIST_ROWS)
        return record_error("entry(): UNRECOGNIZED FUNCTION IN Funclist");
    return procedure_modules()[static_cast<std::size_t>(current_func_index)]();
}

int lookup_function(int test_index, std::string_view function_name, Procedure* out)
{
    for (int row = 0; Funclist[row].name[0] != '\0'; ++row) {
        if (function_name == Funclist[row].name) {
            CriticalSection cs;
            *out = Funclist[row].procedure;
            func_index_map.push_front(
                {static_cast<std::int16_t>(test_index), static_cast<std::int16_t>(row)});
            return 0;
        }
    }
    const std::string name(function_name.substr(0, 40));
    return record_error("VEXA ERROR-> NO FUNCTION FOR (%s) INSIDE THE FuncList", name.c_str());
}

void clear_func_index_map()
{
    CriticalSection cs;
    func_index_map.clear();
}

// ---- the runner --------------------------------------------------------------

int reset_all()
{
    trace_monitor("reset_all()");
    if (seams().init_instr() == -1)
        return -1;
    return seams().dut_init();
}

int run_proc(int* stop_out)
{
    *stop_out = 0;
    int pass = 0;
    const SequenceRecord* seq = sequence_record();
    while (loop_counter != 0) {
        ++pass;
        while (!run_cursor_done()) {
            clear_work();
            clear_error();
            const int test_number = run_list[run_cursor];
            current_test_index = static_cast<std::int16_t>(test_number - 1);
            const std::size_t test = static_cast<std::size_t>(current_test_index);
            current_func_index = -1;
            for (const auto& node : func_index_map) {
                if (node.test_index == current_test_index) {
                    current_func_index = node.row;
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
            const int rc = proc ? proc() : record_error("VEXA ERROR-> TEST %d HAS NO FUNCTION", test_number);

            help_enable();
            leave_all_critical();
            seams().dut_srq_reset();
            cntl_free();
            if (close_all_files() == -1)
                return -1;

            if (!test_revision()) {
                (void)record_error("LOG ERROR-> NO TEST REVISION NUMBER");
                if (test < test_status.size())
                    test_status[test] = 0;
                if (logtf(END_ERROR_TEXT) == -1)
                    return -1;
            }
            const bool passed = rc != -1;
            if (test_revision() && logtf(passed ? END_PASS : END_ERROR_TEXT) == -1)
                return -1;

            if (rc != looping_criteria.stop_on) {
                settle_status(test, passed);
                if (rc == -1)
                    (void)show_error("APPLICATION TEST RETURNED ERROR");
                ++run_cursor;
                continue;
            }
            int choice = CHOICE_NEXT;
            switch (looping_criteria.action) {
            case 1: choice = CHOICE_NEXT; break;
            case 2: choice = CHOICE_ABORT; break;
            default: choice = ask_what_next(rc); break;
            }
            if (choice == CHOICE_RERUN)
                continue;
            settle_status(test, passed);
            if (choice == CHOICE_ABORT) {
                (void)reset_all();
                run_cursor = run_list.size();
                loop_counter = 0;
                clear_work();
                *stop_out = 1;
                return 0;
            }
            ++run_cursor;
        }
        if (loop_counter > 0)
            --loop_counter;
        if (loop_counter == 0)
            break;
        run_cursor = 0;
    }
    (void)reset_all();
    return 0;
}

std::int16_t sequence_result()
{
    for (std::uint8_t s : test_status) {
        if (s != 1)
            return s == 2 ? END_OPERATOR : END_FAIL;
    }
    return END_PASS;
}

// ---- stubbed-out functions and application hooks ----------------------------

int stub_call(const char* function_name)
{
    show_line_wait(stub_message(function_name).c_str());
    return -1;
}

int seq_start_hook()
{
    if (seams().dut_set_clock() == -1 || seams().dut_delete_references() == -1 ||
        seams().cal_start_identify() == -1)
        return -1;
    if (!tmode_has('b') && seams().sequence_start_utility() == -1)
        return -1;
    sequence_started = true;
    return 0;
}

int seq_end_hook(std::int16_t end_code)
{
    if (seams().sequence_end_step() == -1)
        return -1;
    if (!tmode_has('b') && seams().sequence_end_utility() == -1)
        return -1;
    if (end_code == END_PASS) {
        if (seams().dut_send(":PASSWORD HARPOON") == -1 || seams().dut_send(":ERRLOG CLEAR") == -1)
            return -1;
    }
    if (tmode_has('b'))
        seams().print_result_banner(end_code);
    return 0;
}

void event_text_hook(const char* reply, int* code, const char** message)
{
    *code = 0;
    const char* quote = std::strchr(reply, '"');
    if (!quote) {
        *message = reply;
        return;
    }
    *message = quote;
    if (std::strchr(reply, ',') != nullptr) {
        // The code is the decimal number before the first comma of the reply.
        *code = static_cast<int>(std::strtol(reply, nullptr, 10));
    }
}

}  // namespace vrx
