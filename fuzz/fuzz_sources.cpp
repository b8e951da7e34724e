// Command lines to the signal sources on a simulated station: any text to
// the RS72, Fluke 6060, HP ESG, SMT03 and the Wavetek 9100 in each of its
// personalities is run or refused with a recorded error; nothing crashes
// or hangs, and through NATIVE the simulated instruments' own parsers get
// the same text. The first byte picks the family and unit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/run.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "routing/os_route_init.h"
#include "sim/station/station.h"

namespace {

// Runs one text through the entry function of an instrument family, on a simulated station that is
// built for the first usable call and then kept for the life of the process. set_up writes the
// configuration files below a temporary directory, installs a virtual clock, attaches the
// simulated devices and loads both configurations; later inputs just pick a row of TARGETS and
// call it. Station and driver state carry over from one input to the next, so a result can depend
// on the inputs run before it.
const char* const STATION = "board 0 setting=\"PC2A 1 7 0\"\n"
                            "device 0 19 rs72 unit=1\n"
                            "device 0 17 fl6060 model=fl6060b unit=2\n"
                            "device 0 16 hpesg unit=3\n"
                            "device 0 15 smt03 unit=4 sweep_ms=50\n"
                            "device 0 9 wt9100 reset_ms=0\n";

// The address has to agree with a device line in STATION: unit 3 with address 16 belongs to
// "device 0 16 hpesg".
std::string record(const char* family, const char* id, int unit, int address)
{
    return "CEDAT ( ISYSTEMNO \"1\" INAME \"" + std::string(family) + "\" IDDRIVER \"" + id + "\" IUNIT \"" +
           std::to_string(unit) + "\" IIDNO \"F" + std::to_string(unit) + "\" IDUEDATE \"n/a\" IADDRESS \"" +
           std::to_string(address) + "\" ISERIALNO \"S\" ICALDATE \"D\" )\n";
}

const char* const ROUTES = "# $Revision: 1.0 $\n1 SG_OUT SOURCE\n2 CH1 INPUT\n####\n####\n"
                           "SG_OUT CH1 1 2 X X O\n####\n1 1:C101\n2 1:O101\n";

std::string table(const char* id)
{
    return std::string("Serial_No S\nInst_name ") + id +
           "\nInst_cal_date D\n####\ndbm_val: -50,0,20\nPath_content:1:C101\n0.1 1 1.1 1.2\n1e6 1.1 1.2 1.3\n5e9 1.3 1.4 1.5\n";
}

struct Target {
    int (*family)(const char*, int);
    int unit;
};
// The last four rows share the one device at address 9, through wt9100r records for Sg 5, Ps 1 and
// Fg 1 and a wt9100f record for Ps 2. A new row needs a matching record in set_up.
constexpr Target TARGETS[] = {
    {vrx::Sg, 1}, {vrx::Sg, 2}, {vrx::Sg, 3}, {vrx::Sg, 4}, {vrx::Sg, 5}, {vrx::Ps, 1}, {vrx::Ps, 2}, {vrx::Fg, 1},
};

bool ready = false;

bool set_up()
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "vrx-fuzz-sources";
    std::filesystem::create_directories(root / "c" / "vorevud");
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::unsetenv("VRXDRIVE");
    ::unsetenv("VEXAFILES");
    const std::string config = "GVERSION \"$Revision: 1.0 $\"\n" + record("Sg", "rs72", 1, 19) +
                               record("Sg", "fl6060b", 2, 17) + record("Sg", "hpesg", 3, 16) +
                               record("Sg", "smt03", 4, 15) + record("Sg", "wt9100r", 5, 9) +
                               record("Ps", "wt9100r", 1, 9) + record("Ps", "wt9100f", 2, 9) +
                               record("Fg", "wt9100r", 1, 9);
    std::ofstream(root / "c" / "vorevud" / "g_config") << config;
    std::ofstream(root / "c" / "vorevud" / "r_config") << ROUTES;
    std::ofstream(root / "c" / "vorevud" / "sg1.tbl") << table("rs72");
    std::ofstream(root / "c" / "vorevud" / "sg2.tbl") << table("fl6060b");
    std::ofstream(root / "c" / "vorevud" / "sg3.tbl") << table("hpesg");
    std::ofstream(root / "c" / "vorevud" / "sg5.tbl") << table("wt9100r");
    vrx::run().station_number = 1;
    vrx::set_station_clock(std::make_unique<vrx::VirtualClock>(std::time_t{820000000}, false));
    auto st = std::make_unique<vrx::sim::Station>();
    if (st->load_text(STATION) != 0 || vrx::sim::attach_station(std::move(st)) != 0)
        return false;
    return vrx::load_r_config() == 0 && vrx::ensure_g_config(0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!ready) {
        if (!set_up())
            std::abort();
        ready = true;
    }
    // A single byte is accepted and gives an empty command.
    if (size == 0 || size > 2000)
        return 0;
    // Set again before each run, so that a call which changes the flag does not affect the next
    // input.
    vrx::inst_state().instruments_initialised = 1;
    // With eight rows, a first byte of 10 picks row 2, which is Sg unit 3.
    const Target& t = TARGETS[data[0] % std::size(TARGETS)];
    // The family function takes a C string, so a zero byte in the input ends the text there.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        (void)t.family(text.c_str(), t.unit);
    } catch (const vrx::TerminateRequest&) {
        std::abort();  // nothing a source is told may end the station
    }
    return 0;
}
