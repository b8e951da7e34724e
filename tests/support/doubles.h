// Stand-ins for the subsystems this build does not have yet: the DUT link,
// the instrument families, the router, the DUT preparation and the test
// functions. A test program
// links the stand-ins of the folders it needs (doubles_rdutlib.cpp in place
// of src/dut/not_built.cpp, and so on) instead of their "not in this build"
// answers; each answers success unless a test sets it otherwise. A stand-in
// goes when its subsystem lands, and its tests then run on the simulated
// station. The DUT link has landed; doubles_dut.cpp stays for the tests of
// the executive that look at its calls without a DUT.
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
