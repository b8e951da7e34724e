// The Wavetek 9100 multifunction calibrator in three families at once: a DC
// source (Ps: "wt9100f" its front terminals, "wt9100r" its rear scope
// output), a function generator (Fg, "wt9100r") and a levelled sine source
// (Sg, "wt9100r", with the path-loss correction of sg_cor). Its handlers only
// store what a command asks in the personality's record; once every
// statement has run, one apply step sends what the personality needs, in a
// fixed order, and the output state; then the instrument's event status is
// read and an error in it reported.
//
// The records and the mark that the instrument has been changed since its
// last reset belong to the instrument (its bus address), so two 9100s on
// one station never share a setting, and a reset that went out leaves every
// personality of that instrument in its reset state.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>

#include "instruments/inst_lang.h"

namespace vrx::wt9100 {

inline constexpr std::string_view PS_IDS[] = {"wt9100f", "wt9100r"};
inline constexpr std::string_view SOURCE_IDS[] = {"wt9100r"};
inline constexpr std::string_view DISPLAY = "Wavetek 9100";

enum Personality : std::size_t { PS = 0, SG = 1, FG = 2, PERSONALITIES = 3 };

// What a personality's commands have asked for.
struct Settings {
    double attenuation = 1.0;
    double value = 0.0;      // volts or amperes (Ps), Vpp (Sg, Fg)
    double frequency = 0.0;  // Hz
    double offset = 0.0;     // Fg; kept, not sent
    std::string mode;        // "DCV", "DCI", "SINE", "SQUARE", "EDGE", "MARKER", "DC"
    std::int16_t output = 0;
};

struct Instrument {
    std::int16_t address = 0;
    bool changed = true;  // since its last reset (a program run starts unknown)
    std::array<Settings, PERSONALITIES> records;
};

struct State {
    std::forward_list<Instrument> instruments;
    Personality current = PS;
};

int ps_wt9100(const DriverCall& call, const char* command);
int fg_wt9100(const DriverCall& call, const char* command);
int sg_wt9100(const DriverCall& call, const char* command);

inline constexpr DriverModule ps_driver{PS_IDS, DISPLAY, ps_wt9100};
inline constexpr DriverModule fg_driver{SOURCE_IDS, DISPLAY, fg_wt9100};
inline constexpr DriverModule sg_driver{SOURCE_IDS, DISPLAY, sg_wt9100};

}  // namespace vrx::wt9100
