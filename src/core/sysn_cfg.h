// The `sysn_cfg` file: the names of the stations. Lines of up to 80
// characters; empty lines and lines starting with '#' (after white space)
// are skipped; any other line reads "%d%s", a station number and the
// station's name as one word. The first line of a station's number names it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vrx {

constexpr std::size_t SYSN_LINE_MAX = 80;

// The word of the first "%d%s" line whose number is `station`; `name` is
// left alone when there is none.
void read_station_name(std::FILE* file, int station, std::string& name);

// The check of a whole file for the engineers' checker: 0 with the station
// lines found, or -1 after recording why the station would not read a line
// as its writer meant it (no number and name, longer than 80 characters, a
// number named twice); *error_line is that line.
struct StationLine {
    int number;
    std::string name;
};
[[nodiscard]] int check_sysn_cfg(std::FILE* file, std::vector<StationLine>* stations, int* error_line);

}  // namespace vrx
