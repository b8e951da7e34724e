// The Rohde&Schwarz SMT03 signal generator (family Sg, id smt03): SCPI,
// 5 kHz to 3 GHz, -144 to +16 dBm, no path correction; a frequency sweep
// (DWELL, FREQ_STEP, SWEEP) that the driver waits out, polling the
// operation status register's sweeping bit, within a time limit worked out
// from the sweep it set up. Before each command one poll: bit 1 of the
// status byte is the generator's error.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::smt03 {

inline constexpr std::string_view IDS[] = {"smt03"};
inline constexpr std::string_view DISPLAY = "Rohde&Schwarz SMT03";

// What a unit's sweep is as far as the driver has set it up (the
// generator's reset values until then), for the sweep's time limit.
struct Sweep {
    std::int16_t unit = 0;
    double dwell_s = 0.01;
    bool log_spacing = false;
    double step = 1e6;  // Hz, or percent of the frequency with log spacing
    double start = 100e6, stop = 500e6;
};
struct State {
    std::forward_list<Sweep> units;
};

int sg_smt03(const DriverCall& call, const char* command);

inline constexpr DriverModule driver{IDS, DISPLAY, sg_smt03};

}  // namespace vrx::smt03
