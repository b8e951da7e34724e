/*
 * Picks type names out of a text stream, one from each line that is neither empty nor a comment.
 * Counting and parsing share dutlist_naming_line, so they agree on which lines matter. Parsing
 * also requires a first word that can serve as a path name, and it gives up at the first line that
 * fails.
 */
#include "core/dutlist.h"

#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

constexpr const char* BLANKS = " \t\r\f\v";

std::string first_word(std::string_view line)
{
    const auto start = line.find_first_not_of(BLANKS);
    if (start == std::string_view::npos)
        return {};
    const auto end = line.find_first_of(BLANKS, start);
    // The second argument is a length: for "  VRX24 x" start is 2 and end is 7, so five characters
    // are taken.
    return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

// A line of blanks counts as naming, so that parse_dutlist reports it instead of passing over it.
bool dutlist_naming_line(std::string_view line)
{
    if (line.empty())
        return false;
    const auto first = line.find_first_not_of(BLANKS);
    return first == std::string_view::npos || line[first] != '#';
}

int count_dutlist_types(std::FILE* file)
{
    int count = 0;
    std::string line;
    while (read_text_line(file, &line, DUTLIST_LINE_MAX)) {
        if (dutlist_naming_line(line))
            ++count;
    }
    return count;
}

int parse_dutlist(std::FILE* file, std::vector<std::string>* names, int* error_line)
{
    names->clear();
    std::string line;
    int line_no = 0;
    int rc = 0;
    while (rc == 0 && read_text_line(file, &line, DUTLIST_LINE_MAX)) {
        ++line_no;
        if (!dutlist_naming_line(line))
            continue;
        const std::string name = first_word(line);
        if (name.empty())
            rc = record_error("VEXA ERROR-> MISSING INSTRUMENT NAME IN DUTLIST FILE (%s)", line.c_str());
        else if (check_path_name(name, "DUT NAME") != 0)
            rc = -1;
        else
            names->push_back(name);
    }
    // The loop stops as soon as rc is set, so line_no still stands at the failing line.
    if (error_line)
        *error_line = rc == 0 ? 0 : line_no;
    if (rc != 0) {
        names->clear();
        return -1;
    }
    return static_cast<int>(names->size());
}

}  // namespace vrx
