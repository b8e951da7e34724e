// The g_config file: the instrument records of every station, read with
// the control-file lexer. Only the parsing lives here; the station's
// registry and its calibration-due check are inst_config.
#pragma once

#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <optional>
#include <string>

namespace vrx {

// One instrument declared in g_config. Text fields are absent when the
// record does not give them.
struct InstRecord {
    std::optional<std::string> name;           // INAME; a leading '*' marks a hand-operated one
    std::optional<std::string> driver_id;      // IDDRIVER
    std::int16_t unit = 0;                     // IUNIT
    std::optional<std::string> pool_number;    // IIDNO
    std::optional<std::string> due_date;       // IDUEDATE, m/d/y or "n/a"
    std::int16_t address = 0;                  // IADDRESS
    std::int16_t secondary_address = -1;       // ISADDRESS
    std::optional<std::string> model;          // IMODELOPTION
    std::optional<std::string> serial_number;  // ISERIALNO
    std::optional<std::string> type_id;        // ITYPEID
    std::optional<std::string> cal_date;       // ICALDATE
    std::optional<std::string> version;        // IVERSION
    std::optional<std::string> path;           // IPATH
    std::optional<std::string> port_name;      // IPNAME
    std::optional<std::string> danger;         // IDANGER: reset on an operator interrupt
    std::int16_t used = 0;
    bool has_unit = false, has_address = false;  // for the required-item check
};

constexpr int ALL_STATIONS = -1;

// Reads the records of `station` (ALL_STATIONS: every station's) into *out,
// newest first (the reverse of file order). *out is emptied only once the
// version has been read, so a file without one leaves it as it was. 0, or
// -1 after recording the documented message (with the line where it has one).
[[nodiscard]] int parse_g_config(std::FILE* file, int station, std::forward_list<InstRecord>* out,
                                 std::string* version);

// Reads a due date "m/d/y". Two-digit years before 70 are of the 2000s,
// other two-digit years of the 1900s; a year of 1900 or more is taken as
// written. The result counts years from 1900, as the clock does.
bool read_due_date(const std::string& text, int* month, int* day, int* year);

// vrxcheck's view of a g_config file: every record, of whichever station, is
// read as the loader reads this station's (the due dates are not judged and
// the loaded list is left alone). 0 with "version V, N records" in *message,
// or -1 with the line number (0 when the message names none) and the message.
[[nodiscard]] int check_g_config_file(const char* path, int* line, std::string* message);

}  // namespace vrx
