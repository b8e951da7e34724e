// The spine of vrxcal: start-up in its fixed order, the main loop over
// run_state, the interrupt path and the orderly end.
//
// The interrupt return point is the catch of BreakSignal in vrxcal_main: a
// break (F2, F1, SIGINT, another signal, a hang-up) is thrown from the next
// poll point of whatever was running, unwinds it with its destructors, and
// the loop below re-enters the documented steps 11-18 with "resumed" set.
#include "executive/os_main.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/sysfile.h"
#include "datalog/datalog.h"
#include "dut/dutintfc.h"
#include "dut/gpib/gpib.h"
#include "executive/exec_state.h"
#include "executive/os_clock.h"
#include "executive/os_env.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "routing/os_route_init.h"
#include "sim/station/station.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/unattended.h"

namespace vrx {
namespace {

constexpr std::int16_t INSTRUMENT_BUS = -1;  // board 0
constexpr std::int16_t DUT_BUS = -2;         // board 1

// VRXTIMING names a file: at the end the program writes there what the run
// cost the host, and the share of it spent in the test functions.
void write_timing_split()
{
    const char* path = std::getenv("VRXTIMING");
    if (!path || !*path)
        return;
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    const double wall = static_cast<double>(host_wall_us() - exec().started_wall_us) / 1e6;
    const double cpu = static_cast<double>(host_cpu_us() - exec().started_cpu_us) / 1e6;
    std::fprintf(f, "wall_s %.6f\ncpu_s %.6f\ntests %d\ntests_wall_s %.6f\ntests_cpu_s %.6f\n", wall, cpu,
                 exec().tests_run, static_cast<double>(exec().tests_wall_us) / 1e6,
                 static_cast<double>(exec().tests_cpu_us) / 1e6);
    std::fclose(f);
}

// UNT, UNL: no device is left addressed after an interrupt.
int unaddress_buses()
{
    static constexpr char untalk_unlisten[] = "_?";
    const int a = gpib_command(INSTRUMENT_BUS, untalk_unlisten, 2);
    const int b = gpib_command(DUT_BUS, untalk_unlisten, 2);
    return a < 0 || b < 0 ? -1 : 0;
}

// The application revision: the word after the source path of the
// "$Header: " identification string.
int find_appl_revision()
{
    const std::string& id = run().appl_rcsid;
    const auto head = id.find("$Header: ");
    if (head != std::string::npos) {
        const auto first_blank = id.find(' ', head + 9);
        if (first_blank != std::string::npos) {
            const auto end = id.find(' ', first_blank + 1);
            if (end != std::string::npos && end > first_blank + 1) {
                run().appl_revision = id.substr(first_blank + 1, end - first_blank - 1);
                return 0;
            }
        }
    }
    return record_error("LOG ERROR-> CAN'T FIND BINARY FILE REVISION NUMBER IN APPL_RCSID");
}

// Closes the open test record and the sequence with a signal's end code.
void close_log_for_signal()
{
    if (logtf(END_SIGNAL) == 0)
        (void)end_sequence(END_SIGNAL);
}

// The restore steps of the interrupt path, after which the main routine
// resumes at its interrupt return point.
void interrupt_restore()
{
    accept_breaks(false);
    key_hook_disarm();
    (void)unaddress_buses();
    if (ensure_g_config(1) == -1)
        (void)show_system_error();
    restore_frame_attrs();
    footer_init();
    if (close_all_files() == -1)
        (void)show_system_error();
}

// No operator is left to answer (the terminal went away): resuming into the
// interrupt menu would wait for keys that never come. Close the log with the
// signal end code and end.
[[noreturn]] void end_after_hangup()
{
    enter_critical();
    close_log_for_signal();
    (void)d_close_comm();
    cntl_release();
    screen_end();
    write_timing_split();
    if (unattended() && !unattended_stop_reason().empty()) {
        std::fprintf(stderr, "vrxcal: %s; the data log was closed. The screen:\n",
                     unattended_stop_reason().c_str());
        for (const std::string& row : unattended_stop_screen())
            std::fprintf(stderr, "  %s\n", row.c_str());
    } else {
        std::fprintf(stderr, "vrxcal: the terminal went away; the data log was closed.\n");
    }
    std::exit(1);
}

// Runs the interrupt path for a caught break. A hang-up while doing so ends
// the program.
void on_break(const BreakSignal& b)
{
    try {
        if (b.cause == BreakCause::hangup)
            end_after_hangup();
        if (b.cause == BreakCause::other_signal) {
            // on_other_signal: log the signal, tell the operator, then as
            // the interrupt signal.
            accept_breaks(false);
            close_log_for_signal();
            char line[40];
            std::snprintf(line, sizeof line, "SIGNAL NUMBER-> %d", b.signo);
            show_title("SYSTEM INTERRUPT", nullptr);
            show_line_wait(line);
            clear_title();
        }
        interrupt_restore();
    } catch (const BreakSignal& again) {
        // Breaks are off by now; only a hang-up can come again, and it may
        // come while the restore steps run a second time.
        if (again.cause == BreakCause::hangup)
            end_after_hangup();
        try {
            interrupt_restore();
        } catch (const BreakSignal&) {
            end_after_hangup();
        }
    }
}

// Steps 13-18 of start-up: done once per run except the flags.
void once_per_run()
{
    if (run().appl_revision.empty() && find_appl_revision() == -1) {
        (void)show_system_error();
        terminate_system(END_ERROR);
    }
    if (!exec().operator_name_asked) {
        ask_operator_name();
        exec().operator_name_asked = true;
    }
    if (!exec().routing_loaded) {
        exec().routing_loaded = true;
        if (load_r_config() == -1)
            (void)show_system_error();
    }
    if (run().station_number < 1) {
        run().station_number = 1;
        (void)station_init();
        run().run_state = SELECT_DUT;
    }
    check_pc_clock();
    exec().new_dut_type = 1;
    exec().new_unit = 1;
}

void main_loop()
{
    while (run().run_state != LEAVE) {
        int rc = 0;
        std::int16_t next = run().run_state;
        switch (run().run_state) {
        case SELECT_DUT:
            rc = select_dut();
            next = SETUP_DUT;
            break;
        case SETUP_DUT:
            rc = setup_dut();
            next = SEQ_START;
            break;
        case SEQ_START:
            rc = seq_start();
            next = PARTIAL_START;
            break;
        case PARTIAL_START: {
            int end_now = 0;
            rc = start_partial(&end_now);
            next = end_now ? SEQ_COMPLETED : RUN_TESTS;
            break;
        }
        case RUN_TESTS: {
            int stop = 0;
            rc = run_proc(&stop);
            next = (run().test_mode == MODE_SELECT && !stop) ? PARTIAL_START : SEQ_COMPLETED;
            break;
        }
        case SEQ_COMPLETED:
            next = sequence_completed();
            break;
        default:
            (void)record_error("VEXA INTERNAL ERROR-> RUN STATE %d IS INVALID", run().run_state);
            rc = -1;
            break;
        }
        if (rc != 0) {
            (void)show_system_error();
            run().run_state = interrupt_menu(END_ERROR);
        } else {
            run().run_state = next;
        }
    }
}

}  // namespace

[[noreturn]] void terminate_system(std::int16_t end_code)
{
    enter_critical();
    show_lines({"VEXA WILL NOW TERMINATE", "PLEASE WAIT FOR CLEAN UP"});
    if (logtf(end_code) == -1 || end_sequence(end_code) == -1)
        (void)show_system_error();
    (void)d_close_comm();
    cntl_release();
    screen_end();
    write_timing_split();
    std::exit(0);
}

namespace {

// Steps 2-9 of start-up; false when there is no screen to work on.
bool start_up(int argc, char** argv, bool clock_ok, bool station_ok, const std::string& station_error)
{
    // 2. The screen.
    if (screen_init() == -1)
        return false;
    if (!clock_ok)
        (void)show_system_error();
    if (!station_ok) {
        (void)record_error("%s", station_error.c_str());
        (void)show_system_error();
    }
    // Said once: the operations on the board that is not used fail later
    // with the same words.
    if (const std::string clash = gpib_board_clash(); !clash.empty()) {
        (void)record_error("VEXA ERROR-> %s", clash.c_str());
        (void)show_system_error();
    }
    // 3. Control variables.
    if (read_control_variables() == -1)
        (void)show_system_error();
    // 4. Help.
    if (help_load_index("system") == -1 || help_set_topic("Introduction to Help") == -1)
        (void)show_system_error();
    // 5. DUT types (count_duts ends the program when there is none).
    (void)count_duts();
    // 6. A drive argument moves the data log root to that drive. Only a
    // letter names one: anything else would make the log's path something
    // else than a drive root.
    if (argc > 1 && argv[1][0] != '\0') {
        const unsigned char letter = static_cast<unsigned char>(argv[1][0]);
        if (std::isalpha(letter)) {
            char root[8];
            std::snprintf(root, sizeof root, "%c:\\", letter);
            run().base_dir = root;
        } else {
            (void)record_error("VEXA ERROR-> DATA LOG DRIVE IS NOT A LETTER; THE LOG STAYS IN %s",
                               run().base_dir.c_str());
            (void)show_system_error();
        }
    }
    // 7-9. Break checking, the keyboard hook and the signal handlers are
    // in place (the key pump was registered with the screen).
    key_hook_arm();
    return true;
}

}  // namespace

int vrxcal_main(int argc, char** argv)
{
    exec().started_wall_us = host_wall_us();
    exec().started_cpu_us = host_cpu_us();
    std::setlocale(LC_CTYPE, "");
    // 1. The interrupt signal is ignored until the return point exists.
    accept_breaks(false);
    install_signal_handlers();
    install_fault_handlers();
    // VRXANSWERS makes the run unattended: the answer file types for the
    // operator, the screen is drawn for nobody (VRXSCREENS keeps a
    // transcript of it).
    if (const char* answers = std::getenv("VRXANSWERS"); answers && *answers) {
        const char* screens = std::getenv("VRXSCREENS");
        int line = 0;
        if (unattended_start(answers, screens ? screens : "", &line) == -1) {
            if (line > 0)
                std::fprintf(stderr, "vrxcal: %s:%d: %s\n", answers, line, current_error_text());
            else
                std::fprintf(stderr, "vrxcal: %s\n", current_error_text());
            return 2;
        }
    }
    const bool clock_ok = select_station_clock(unattended()) == 0;
    const bool station_ok = sim::attach_station_from_env() == 0;
    const std::string station_error = station_ok ? "" : current_error_text();

    // Breaks are not taken before the return point; only the terminal going
    // away can end start-up early.
    try {
        if (!start_up(argc, argv, clock_ok, station_ok, station_error))
            return 1;
    } catch (const BreakSignal&) {
        end_after_hangup();
    }

    bool resumed = false;
    for (;;) {
        try {
            // 10-11. The interrupt return point.
            accept_breaks(true);
            // 12.
            if (resumed) {
                key_hook_arm();
                run().run_state = interrupt_menu(END_OPERATOR);
            }
            once_per_run();
            main_loop();
            if (ensure_g_config(1) == -1)
                (void)show_system_error();
            terminate_system(END_OPERATOR);
        } catch (const BreakSignal& b) {
            on_break(b);
            resumed = true;
        } catch (const TerminateRequest& t) {
            terminate_system(t.end_code);
        }
    }
}

}  // namespace vrx
