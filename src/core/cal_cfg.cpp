#include "core/cal_cfg.h"

#include <utility>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx {

void read_cal_lines(std::FILE* file, CalLines* lines)
{
    for (auto& line : *lines)
        line.clear();
    std::string text;
    for (std::size_t i = 0; i < lines->size() && read_text_line(file, &text, CAL_LINE_MAX); ++i) {
        // The text of a line ends at a NUL, as the C string it was read into
        // did, and loses one carriage return there as at the line's end
        // (where read_text_line has taken it already).
        std::string kept = text;
        if (const auto nul = kept.find('\0'); nul != std::string::npos) {
            kept.resize(nul);
            if (!kept.empty() && kept.back() == '\r')
                kept.pop_back();
        }
        (*lines)[i] = std::move(kept);
    }
}

int check_cal_cfg(std::FILE* file, CalLines* lines, int* error_line)
{
    for (auto& line : *lines)
        line.clear();
    std::string text;
    int line_no = 0;
    while (read_text_line(file, &text, CAL_LINE_MAX + 1)) {
        ++line_no;
        *error_line = line_no;
        if (static_cast<std::size_t>(line_no) > CAL_LINES)
            return record_error("VEXA ERROR-> MORE THAN %zu LINES IN THE CALIBRATION FILE; ONLY %zu ARE KEPT",
                                CAL_LINES, CAL_LINES);
        if (text.size() > CAL_LINE_MAX)
            return record_error("VEXA ERROR-> LINE LONGER THAN %zu CHARACTERS IN THE CALIBRATION FILE",
                                CAL_LINE_MAX);
        (*lines)[static_cast<std::size_t>(line_no - 1)] = text;
    }
    *error_line = 0;
    return 0;
}

}  // namespace vrx
