// The manual sources: at a station whose generators or DC reference are set
// by hand, or whose connections are made by hand, the calibrations call this
// layer instead of the instrument and route commands. It chooses the mode at
// a calibration's entry, tells the operator which connection to make, guides
// the setting of a generator or the reference, and checks on the DUT's own
// measurements that the source is right before the calibration goes on.
#pragma once

#include <cstdint>
#include <string>

namespace vrx {

enum ManualSourceMode : std::int16_t {
    SOURCE_AUTOMATIC = 0,
    SOURCE_HAND_GENERATORS = 1,  // rs31/rs41 set by hand
    SOURCE_RS72_HAND_ROUTES = 2, // the rs72 on the bus, connections by hand
    SOURCE_HAND_RV81 = 3,        // the rv81 set by hand
    SOURCE_RV81_HAND_ROUTES = 4, // the rv81 on the bus, connections by hand
};

enum SourceKind { SOURCE_GENERATOR = 0, SOURCE_DC = 1 };

// The hand-operated generators.
enum HandGenerator : std::int16_t { GEN_RS31 = 1, GEN_RS41 = 2 };
constexpr double RS41_FROM_HZ = 245000000.0;
constexpr double RS41_HIGH_RANGE_HZ = 550000000.0;
// What sgManCheck checks: the reference signal at the wanted level (2),
// level and frequency (3), frequency only (4).
enum ManCheckKind { CHECK_REFERENCE = 2, CHECK_LEVEL_AND_FREQUENCY = 3, CHECK_FREQUENCY = 4 };
// How often the operator may try before the calibration ends.
constexpr int MANUAL_TRIES = 4;
// psCvrCal accepts the DUT's mean within this fraction of the set voltage.
constexpr double MANUAL_DC_TOLERANCE = 0.05;

// What the layer keeps between its calls; part of the procedures' state.
struct ManualSourceState {
    std::int16_t mode = SOURCE_AUTOMATIC;
    std::string source;                  // the route name: "RS72", "RV81", or "" for the rs31/rs41 pair
    std::string last_label, last_second; // the connection asked for last
    std::int16_t last_generator = 0;     // HandGenerator used last, 0 none
    bool rs41_high_asked = false, rs41_low_asked = false;
    double saved_time_per_div = 0.0;     // what sgManCheck found before it changed them
    double saved_averages = 0.0;
};

// The mode for a calibration that drives a generator or a DC source:
// automatic without TMODE letter m; otherwise from the bus flag of "Sg" 1 or
// "Ps" 1. 0 or -1 (the instrument is not declared).
[[nodiscard]] int chooseSourceMode(int kind);
std::int16_t manual_source_mode();
// Whether the operator, not a bus command, sets the level.
bool source_set_by_hand();

// The generator for a frequency: the rs41 from 245 MHz, else the rs31.
HandGenerator generator_for(double hz);

// The manual counterpart of a route to `label` (and `second`, or ""), for a
// signal at `hz` (modes 1). 0 or -1.
[[nodiscard]] int manRoute(const char* label, const char* second, double hz);
// The route of a hand-operated generator to the label(s), with the note on
// the rs41 head's attenuators.
[[nodiscard]] int manGenRoute(HandGenerator g, const char* label, const char* second);

// Guides the operator to the signal `command` ("FREQ %e; VPP %e") describes
// on `channel`, `divisions` high, and checks it within `tolerance`
// (ManCheckKind `kind`). 0, or -1: "CANNOT SETUP SIGNAL CORRECTLY" /
// "CANNOT SETUP FREQUENCY CORRECTLY" after the fourth try.
[[nodiscard]] int sgManCheck(const char* command, HandGenerator g, const char* channel, int divisions, int kind,
                             double tolerance);

// The hand-set DC level of the voltage-reference calibration: "RESET" asks
// for 0 V unchecked; "VOLTS %e" is asked for and checked on the channel's
// mean, four tries, then "CANNOT SETUP DC LEVEL CORRECTLY". 0 or -1.
[[nodiscard]] int psCvrCal(const char* command, const char* channel);

// What a generator operation changes, for the operator who sets a hand
// generator: nothing (0), the output off (1), the generator's reference
// signal at the wanted level (2), level and frequency (3), frequency only (4).
enum GeneratorChange {
    GEN_NO_CHANGE = 0,
    GEN_OUTPUT_OFF = 1,
    GEN_REFERENCE = CHECK_REFERENCE,
    GEN_LEVEL_AND_FREQUENCY = CHECK_LEVEL_AND_FREQUENCY,
    GEN_FREQUENCY = CHECK_FREQUENCY,
};

// How a calibration's hand-set signal is checked on the DUT: the channel it
// reaches, the divisions it fills and the tolerance of the check.
struct GeneratorCheck {
    const char* channel = "CH1";
    int divisions = 6;
    double tolerance = 0.1;
};

// One generator operation, by the mode chosen at entry: the command to "Sg"
// 1 in the automatic and the rs72 mode; in the rs31/rs41 mode the operator
// makes the `change` (output off: the signal removed from the DUT; a
// generator by the command's frequency, connected again where the last one
// was when the frequency needs the other) and the signal is checked as
// `check` says, the DUT's time per division and averages restored after.
// 0 or -1.
[[nodiscard]] int sgOperation(const char* command, int change, const GeneratorCheck& check);
// The pulse calibrations' hand-set generator for a width: level and
// frequency checked on `check.channel` at twice its volts/div (the trace
// fills the cursors there), which is put back after. 0 or -1.
[[nodiscard]] int sgOperationAtTwiceTheScale(const char* command, const GeneratorCheck& check);
// The generator to `label` (and `second`, or ""), for a signal at `hz`: the
// route "CLOSE SG_OUT:..." in the automatic mode, else the manual
// connection. 0 or -1.
[[nodiscard]] int connectGenerator(const char* label, const char* second, double hz);

// The width at which the glitch trigger changes state, found by the
// operator on a hand generator: he turns its frequency until the trigger
// indicator toggles, the DUT measures the frequency on channel 1, the width
// is half its period. The DUT's settings from `restore` (a command list of
// the section) after. 0 or -1.
[[nodiscard]] int manFindWidth(const char* restore, double* width);

// The notice after a calibration step failed in a manual mode.
void calFailedNotice(const char* test);

// The value after `word` in a command text ("VOLTS 1.5; OUT ON"), or false.
bool command_value(const std::string& command, const char* word, double* value);

}  // namespace vrx
