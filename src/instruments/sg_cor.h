// The path-loss correction of the signal generators that drive the DUT
// through cables, relays and pads (Fluke 6060, HP ESG, RS72, Wavetek 9100 as
// a sine source). Once a test names the path ("PATH SG_OUT CH1"), every
// amplitude it asks for is the amplitude wanted at the DUT: the driver
// multiplies it by the path's attenuation and by the factor the generator
// unit's correction table (sg<unit>.tbl, see sg_table.h) gives for the
// frequency and level, and programs the generator with the result.
//
// Each driver keeps its own units (an SgCorrection of its own in
// inst_state()) and says how its copy differs (an SgDriver).
#pragma once

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>

#include "instruments/inst_lang.h"
#include "instruments/sg_table.h"

namespace vrx {

// One generator unit, created on its first use and kept for the program run.
struct SgUnitState {
    std::int16_t unit = 0;
    std::int16_t path_on = 0;
    std::int16_t attenuation = 1;         // what the wanted amplitude is multiplied by
    std::int16_t manual_attenuation = 1;  // ATTEN's factor, in force while no path is on
    std::int16_t table_attenuation = 1;   // the table header's
    double frequency = 0.0;               // Hz
    double amplitude = 0.0;               // dBm at the generator output
    std::optional<std::string> path_text;  // of the selected path
    std::optional<std::size_t> block;      // the selected block of *table
    std::optional<SgTable> table;          // read at the unit's first PATH
};

// A driver's units and its settings counter.
struct SgCorrection {
    std::forward_list<SgUnitState> units;
    int settings = 0;  // frequency and amplitude statements left in the command
};

// How a driver's copy differs.
struct SgDriver {
    SgLookup lookup;
    double volts_divisor;     // Vpp to the unit the driver programs: 1, or 2.8284271 for V rms
    double reset_frequency;   // Hz
    double reset_amplitude;   // dBm
    const char* name;         // in the PATH and ATTEN messages: "SG"
};

constexpr double VPP_PER_VRMS = 2.8284271;

// The unit's state, created with the driver's reset values when missing.
SgUnitState& sg_unit(SgCorrection& c, const SgDriver& d, int unit);
// What a generator RESET does to its unit: the driver's frequency and
// amplitude, no path, attenuation 1; the table is kept.
void sg_reset_unit(SgUnitState& u, const SgDriver& d);

// Before a command's statements run: how many of them set a frequency or an
// amplitude (FREQ, DBM, VPP, VRMS, VOLTS), so that the last of them, which
// sees both the new frequency and the new amplitude, is the one corrected.
void sg_count_settings(SgCorrection& c, const char* command);

// PATH label1 label2 selects the block of the path's text (the table is read
// at the first PATH); PATH OFF switches the correction off, and the
// attenuation back to what ATTEN last gave without a path.
[[nodiscard]] int sg_path(SgCorrection& c, const SgDriver& d, const Args& args, int unit);
// ATTEN n (1 or more): the attenuation while no path is on; with a path on,
// the table's holds and n is ignored.
[[nodiscard]] int sg_atten(SgCorrection& c, const SgDriver& d, const Args& args, int unit);

enum class SgSetting { amplitude, frequency };

struct SgRange {
    double low, high;  // the generator's amplitude range, in the unit it programs
};

// A frequency (Hz) or a wanted amplitude (Vpp at the DUT) into the unit's
// state, and *out := the amplitude to program, corrected when a path is on
// and this is the command's last setting. A correction that cannot be
// given, or an amplitude outside `range` ("DRIVER ERROR-> %g AMPL WOULD
// EXCEED SG RANGE"), leaves the state as it was: -1.
[[nodiscard]] int sg_apply(SgCorrection& c, const SgDriver& d, SgUnitState& u, double value, SgSetting kind,
                           SgRange range, double* out);

// The wanted peak-to-peak volts of an amplitude statement: DBM v (a sine of
// v dBm into 50 ohms), VPP v, VRMS v and VOLTS v (v rms). A missing or
// unreadable v is refused naming "<name> <word>", a negative one as out of
// the generator's range.
[[nodiscard]] int sg_wanted_vpp(const Args& args, const char* name, double* vpp);

// Reads "sg<unit>.tbl" through the system-file search and checks that it was
// measured with the instrument in hand (serial number, driver id and
// calibration date of its g_config record). Null after recording why.
[[nodiscard]] std::optional<SgTable> load_sg_table(int unit, std::int16_t* table_attenuation);

}  // namespace vrx
