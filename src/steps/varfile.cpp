/*
 * Validates the text of a variable test rate list and matches single lines against a test name.
 * check_var_text first splits the whole text, then walks the lines once, counting listed tests and
 * removed blocks. It stops at the first error with the 1-based line number and a message; *summary
 * is written only on success, when *line is 0. An empty text passes with no tests.
 */
#include "steps/varfile.h"

#include <vector>

namespace vrx {
namespace {

constexpr std::string_view REMOVED_START = "****** Test Removed";
constexpr std::string_view REMOVED_END = "******";
constexpr int REMOVED_LINES = 7;

}  // namespace

bool var_line_lists(std::string_view line, std::string_view test)
{
    // An empty name would match every line, as it is a prefix of all of them.
    return !test.empty() && line.substr(0, test.size()) == test;
}

int check_var_text(std::string_view text, int* line, std::string* message, std::string* summary)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            *line = static_cast<int>(lines.size()) + 1;
            *message = "last line has no line end (the file was cut short)";
            return -1;
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    int listed = 0, removed = 0;
    std::string names;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        // The carriage return goes first, since the control character test below would refuse it.
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        *line = static_cast<int>(i) + 1;
        for (unsigned char c : l) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) {
                *message = "control character in the line";
                return -1;
            }
        }
        if (l.size() > VAR_LINE_MAX) {
            *message = "line longer than " + std::to_string(VAR_LINE_MAX) + " characters";
            return -1;
        }
        if (l.substr(0, REMOVED_START.size()) == REMOVED_START) {
            // REMOVED_LINES counts the opening and closing lines too: a block that opens at index
            // 10 must close at index 16, with five lines starting with '*' between.
            const std::size_t last = i + REMOVED_LINES - 1;
            if (last >= lines.size() || lines[last] != REMOVED_END) {
                *message = "\"Test Removed\" block without its closing \"******\" line";
                return -1;
            }
            for (std::size_t j = i + 1; j < last; ++j) {
                if (lines[j].empty() || lines[j][0] != '*') {
                    *line = static_cast<int>(j) + 1;
                    *message = "line inside a \"Test Removed\" block does not begin with '*'";
                    return -1;
                }
            }
            ++removed;
            // The loop's own increment then moves past the closing line, so a block is counted
            // once.
            i = last;
            continue;
        }
        // The test name ends at the first blank or tab. A line that begins with one has an empty
        // name and is skipped like comments and empty lines.
        const std::string_view trimmed = l.substr(0, l.find_first_of(" \t"));
        if (l.empty() || l[0] == '*' || l[0] == '#' || trimmed.empty())
            continue;
        ++listed;
        // The length is tested before the name is added, so the last one may carry the text past
        // 60 characters. Later tests are counted but not named.
        if (names.size() < 60)
            names += (names.empty() ? "" : ",") + std::string(trimmed);
    }
    *line = 0;
    *summary = "variable test rate list, " + std::to_string(listed) + " tests listed" +
               (listed ? " (" + names + ")" : std::string()) + ", " + std::to_string(removed) + " removed";
    return 0;
}

}  // namespace vrx
