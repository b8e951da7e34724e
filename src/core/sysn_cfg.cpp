#include "core/sysn_cfg.h"

#include <cstring>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

// One line as the station reads it: false for a line it skips (empty, a
// comment) with *entry untouched; true with *ok telling whether it reads as
// "%d%s". Over-large numbers are held at their limit, never wrapped.
bool station_line(const std::string& line, bool* ok, StationLine* entry)
{
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0' || *p == '#' || *p == '\r')
        return false;
    const char* end = p;
    int n = 0;
    char word[SYSN_LINE_MAX + 2];
    *ok = scan_int(&end, &n) && std::sscanf(end, "%81s", word) == 1;
    if (*ok)
        *entry = StationLine{n, word};
    return true;
}

}  // namespace

void read_station_name(std::FILE* file, int number, std::string& name)
{
    std::string line;
    while (read_text_line(file, &line, SYSN_LINE_MAX)) {
        bool ok = false;
        StationLine entry{};
        if (station_line(line, &ok, &entry) && ok && entry.number == number) {
            name = entry.name;
            return;
        }
    }
}

int check_sysn_cfg(std::FILE* file, std::vector<StationLine>* stations, int* error_line)
{
    stations->clear();
    *error_line = 0;
    std::string line;
    int line_no = 0;
    while (read_text_line(file, &line, SYSN_LINE_MAX + 1)) {
        ++line_no;
        *error_line = line_no;
        if (line.size() > SYSN_LINE_MAX)
            return record_error("VEXA ERROR-> LINE LONGER THAN %zu CHARACTERS IN sysn_cfg FILE",
                                SYSN_LINE_MAX);
        bool ok = false;
        StationLine entry{};
        if (!station_line(line, &ok, &entry))
            continue;
        if (!ok)
            return record_error("VEXA ERROR-> LINE IS NO STATION NUMBER AND NAME IN sysn_cfg FILE (%.30s)",
                                line.c_str());
        for (const StationLine& s : *stations) {
            if (s.number == entry.number)
                return record_error("VEXA ERROR-> STATION %d IS NAMED TWICE IN sysn_cfg FILE", entry.number);
        }
        stations->push_back(entry);
    }
    *error_line = 0;
    return 0;
}

}  // namespace vrx
