// The instrument configuration: the records of g_config that belong to this
// station, kept in inst_list, the calibration-due check made at each load,
// and the lookups through which the drivers and procedures find an
// instrument by family name and unit number.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <map>
#include <string>
#include <vector>

#include "instruments/drivers/hp3478a.h"
#include "instruments/drivers/rv81.h"
#include "instruments/drivers/smt03.h"
#include "instruments/drivers/wt9100.h"
#include "instruments/g_config.h"
#include "instruments/sg_cor.h"
#include "routing/r_config.h"

namespace vrx {


enum PortKind : std::int16_t { PORT_GPIB = 0, PORT_RS232 = 1, PORT_VXI = 2 };

// The registry, newest record first (the reverse of file order), so a
// lookup that takes the first match finds the record standing last.
std::forward_list<InstRecord>& inst_list();

// The driver id and unit a source family last opened, for the correction
// tables and the drivers that serve several ids.
struct SourceCopy {
    std::string id;
    std::int16_t unit = 0;
};

// Calibration generator units 0 to RK61_UNITS - 1 keep a mode class.
constexpr int RK61_UNITS = 31;

// What the driver layer shares about the instrument in hand.
struct InstState {
    InstRecord* current_instrument = nullptr;  // the record the bus operations address
    std::int16_t current_address = 0;          // its address, for the bus operations
    std::int16_t programmable_flag = 1;        // 0 when the last open found a hand-operated one
    std::int16_t port_kind = PORT_GPIB;
    std::int16_t resetting_flag = 0;           // set while every instrument is reset
    std::int16_t instruments_initialised = 0;
    std::int16_t init_checked = 0;             // init_instr has made sure of g_config once
    SourceCopy sg_source, ps_source, rt_source;  // what Sg, Ps and Rt opened last
    // The calibration generator driver's mode class of each generator unit
    // ('M' time markers, 'S' slewed edge, '0' any other mode).
    std::array<char, RK61_UNITS> rk61_mode_class = [] {
        std::array<char, RK61_UNITS> classes{};
        classes.fill('0');
        return classes;
    }();
    double rn71_load_ohms = 1e6;  // the function generator's load: 50 or 1e6
    bool aps1_status_enabled = false;  // the audio analyzer's status enables were sent this run
    // What drivers keep of their instruments' settings between calls.
    std::map<std::int16_t, hp3478a::Memory> hp3478a;  // by g_config unit
    rv81::Memory rv81;
    // The routes the router loaded, handed down as it loads r_config: the
    // signal generators' PATH finds the text of a path in them.
    const RouteConfig* routes = nullptr;
    // What the signal sources keep from one call to the next: the units of
    // each driver that corrects its path losses, the Wavetek 9100s, the
    // SMT03s' sweeps.
    SgCorrection fl6060_units, hpesg_units, rs72_units, wt9100_units;
    wt9100::State wt9100;
    smt03::State smt03;
};
InstState& inst_state();

// The version ("1.3") of the g_config last read, "" before; and its path.
const std::string& g_config_version();
const std::string& g_config_path();

// force = 1 forgets the loaded state first. Loads and checks due dates only
// when not loaded; the state becomes loaded only when both succeed. A reload
// keeps the used marks of records that are still declared (same name, unit
// and pool number), so an interrupt does not lose the sequence's equipment.
[[nodiscard]] int ensure_g_config(int force);
[[nodiscard]] int load_g_config();
// The loader on an open stream: `path` is kept as the file's path.
[[nodiscard]] int load_g_config_stream(std::FILE* file, const std::string& path);
[[nodiscard]] int check_cal_due();
// The lines of the last due check's boxes (at most eleven each).
const std::vector<std::string>& due_soon_lines();
const std::vector<std::string>& past_due_lines();

// The driver id of the instrument of `family` and `unit` (unit < 0: the first
// of the family), or null after recording why.
const char* open_instrument(const char* family, int unit);

struct FoundInstrument {
    std::int16_t programmable = 0;
    std::string driver_id;
};
[[nodiscard]] int find_instrument(const char* name, int unit, FoundInstrument* out);
// The record find_instrument finds in the loaded list, or null (nothing
// recorded).
const InstRecord* declared_instrument(const char* name, int unit);

// Compares a field of the current instrument: "Serial_No", "Inst_cal_date"
// or "Inst_name". 0 when equal.
[[nodiscard]] int validate_inst(const char* key, const char* value);
const char* current_serial_number();
const char* current_cal_date();

[[nodiscard]] int select_port(const char* family, int unit);
// RESET through its family to every instrument marked dangerous (IDANGER).
void reset_danger_instruments();
void clear_used_flags();

// Marks the first record whose name (with or without its '*') begins with
// `name` and whose unit is `unit` as used; false when there is none.
bool mark_instrument_used(const char* name, int unit);



// Forgets everything loaded and the instrument in hand.
void reset_instrument_state();

}  // namespace vrx
