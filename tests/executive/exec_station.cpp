// vrxcal on a bench with nothing attached: every subsystem outside the
// executive answers success, and every test procedure logs its revision and
// then waits, so the end-to-end tests can walk a sequence and break into a
// running test. VRXBENCH_WAIT says how the tests wait: "key" (a message box
// for the operator, the default) or "delay" (ten minutes of station clock,
// reading no keys).
#include <cstdlib>
#include <cstring>

#include "datalog/datalog.h"
#include "executive/os_main.h"
#include "executive/os_run_proc.h"
#include "executive/seams.h"
#include "platform/wait.h"
#include "ui/menu_box.h"

namespace {

int bench_ok() { return 0; }

int waiting_test()
{
    if (vrx::data_header("$Revision: 1.1 $") == -1)
        return -1;
    const char* how = std::getenv("VRXBENCH_WAIT");
    vrx::show_title("BENCH TEST IS RUNNING", vrx::Funclist[vrx::current_func_index].name);
    if (how && std::strcmp(how, "delay") == 0) {
        vrx::show_line("WAITING TEN MINUTES");
        vrx::delay_ms(600'000);
    } else if (how && std::strcmp(how, "pass") == 0) {
        // passes at once
    } else {
        vrx::show_line_wait("BENCH TEST WAITS FOR THE OPERATOR");
    }
    vrx::clear_title();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    auto& s = vrx::seams();
    s.init_instr = s.dut_init = s.setupdut = s.cert_prepare = bench_ok;
    s.dut_set_clock = s.dut_delete_references = s.cal_start_identify = bench_ok;
    s.sequence_start_utility = s.sequence_end_step = s.sequence_end_utility = bench_ok;
    s.reload_instruments = s.load_routing = bench_ok;
    s.dut_send = [](const char*) { return 0; };
    for (auto& p : vrx::procedure_modules())
        p = waiting_test;
    return vrx::vrxcal_main(argc, argv);
}
