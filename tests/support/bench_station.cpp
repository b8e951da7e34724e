// vrxcal on a bench: every subsystem this build lacks answers success (the
// stand-ins of doubles.h), the DUT link is the real one on the simulated
// station's DUT, and every test function logs its revision and then waits,
// so the end-to-end tests can walk a sequence and break into a running test.
// VRXBENCH_WAIT says how the tests wait: "key" (a message box for the
// operator, the default), "delay" (ten minutes of station clock, reading no
// keys) or "pass" (at once).
#include <cstdlib>
#include <cstring>

#include "datalog/datalog.h"
#include "doubles.h"
#include "executive/os_main.h"
#include "platform/wait.h"
#include "ui/menu_box.h"

namespace {

int waiting_test(const char* name)
{
    if (vrx::data_header("$Revision: 1.1 $") == -1)
        return -1;
    const char* how = std::getenv("VRXBENCH_WAIT");
    vrx::show_title("BENCH TEST IS RUNNING", name);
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
    vrx::doubles().procedure = waiting_test;
    return vrx::vrxcal_main(argc, argv);
}
