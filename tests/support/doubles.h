// Stand-ins for the subsystems the tests of the executive look at without
// them: the DUT link, the instrument families, the router, the DUT
// preparation and calibration status, and the test functions. A test
// program links the stand-ins of the folders it needs instead of the real
// modules or their "not in this build" answers; each answers success unless
// a test sets it otherwise. The DUT link, the measurement library and the
// first procedures have landed and have their tests on the simulated
// station; their stand-ins stay for the executive's tests, which look at
// the calls without a DUT, and for the bench programs, whose tests wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vrx {

struct Doubles {
    // Every call, in order: its name, and the command text where it has one
    // ("DutWrite :ERRLOG CLEAR").
    std::vector<std::string> calls;

    // The DUT link (src/dut/) and the DUT measurement library.
    std::function<int()> dut_init;
    std::function<int(const char* command)> dut_write;
    std::function<int(const char* command, std::string* reply)> dut_query;
    std::function<int()> set_dut_clock;
    // The instrument families (src/instruments/): every entry point's call.
    std::function<int()> init_instr;
    std::function<int(const char* family, const char* command, int unit)> family;
    // The router (src/routing/).
    std::function<int()> load_r_config;
    std::function<int(const char* command)> route;
    // DUT preparation and calibration status (src/procedures/).
    std::function<int()> setupdut, cal_start, cal_end;
    std::function<int(int mode)> err_log_check;
    // Every test function; `name` is its Funclist name.
    std::function<int(const char* name)> procedure;
    // The bar-code reader (src/ui/barcode).
    std::function<int(std::string* text)> read_bar_code;
};

Doubles& doubles();
// Every stand-in back to answering success, the call list empty.
void reset_doubles();

// The answer of a stand-in that has no function set: 0, after noting the call.
int note(const std::string& call);

}  // namespace vrx
