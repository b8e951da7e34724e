/*
 * Turns index files and help files into plain structures, and a help text line into highlighted
 * runs, without touching a screen. read_help_index hands lines to parse_index_line and delivers
 * either the full set of entries or none. read_help_file goes through its stream once in two
 * phases: the directive head gives the links, then the line that ended the head starts the pages,
 * with parse_directive deciding in both. format_help_line stands apart and takes one line at a
 * time, while its caller carries the highlight state between lines.
 */
#include "ui/help_file.h"

#include <algorithm>
#include <cctype>

#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {


// Works on views and copies only once the line is accepted, so *out changes only for an entry. For
// example, "Main Menu" main x gives topic Main Menu and file main; anything after the file name is
// ignored.
IndexParse parse_index_line(std::string_view line, IndexLine* out)
{
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == line.size() || line[i] == '#')
        return IndexParse::skip;
    // One character (the opening quote), the topic up to the next quote,
    // that quote, then the file name as one word.
    if (line[i] != '"')
        return IndexParse::malformed;
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos)
        return IndexParse::malformed;
    const std::string_view topic = line.substr(i + 1, close - i - 1);
    std::size_t j = close + 1;
    while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j])))
        ++j;
    std::size_t k = j;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k])))
        ++k;
    const std::string_view file = line.substr(j, k - j);
    // Tested before the empty checks, so a 21-character topic without a file name counts as
    // too_long, not malformed.
    if (topic.size() > static_cast<std::size_t>(TOPIC_NAME_MAX))
        return IndexParse::too_long;
    if (topic.empty() || file.empty())
        return IndexParse::malformed;
    if (out)
        *out = IndexLine{std::string(topic), std::string(file)};
    return IndexParse::entry;
}

// Only the letter after '#' decides, in either case: #Next "Setup" gives 'n' with Setup. A missing
// quote leaves the topic empty but the line is still a directive. When the result is 0, *arg keeps
// its old value.
char parse_directive(std::string_view line, std::string* arg)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i + 1 >= line.size() || line[i] != '#' || !std::isalpha(static_cast<unsigned char>(line[i + 1])))
        return 0;
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i + 1])));
    std::string a;
    if (d == 'g') {
        std::size_t j = i + 2;
        while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j])))
            ++j;
        std::size_t k = j;
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k])))
            ++k;
        a = line.substr(j, k - j);
    } else if (d == 'n' || d == 'r' || d == 't') {
        const std::size_t open = line.find('"', i + 2);
        const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
        if (close != std::string_view::npos)
            a = line.substr(open + 1, close - open - 1);
    } else if (d != 'k') {
        return 0;  // not a directive: shown as text
    }
    if (arg)
        *arg = a;
    return d;
}

// *high is read at the start and written back at the end, so a highlight left on continues into
// the next line. With a null high the line starts unhighlighted.
std::vector<HelpRun> format_help_line(std::string_view line, bool* high)
{
    bool h = high ? *high : false;
    std::vector<HelpRun> runs;
    int col = 0;
    bool cut_off = false;
    // Appends characters that take one column each, up to the cut.
    auto add = [&](std::string_view text) {
        if (cut_off || text.empty())
            return;
        // col never passes HELP_COLUMNS, so room cannot go negative. Exactly 75 characters fit
        // without a cut; a 76th sets cut_off and is dropped.
        const std::size_t room = static_cast<std::size_t>(HELP_COLUMNS - col);
        const std::size_t n = std::min(text.size(), room);
        cut_off = n < text.size();
        if (n == 0)
            return;
        if (runs.empty() || runs.back().high != h)
            runs.push_back(HelpRun{"", h});
        runs.back().text.append(text.data(), n);
        col += static_cast<int>(n);
    };
    auto plain = [](char c) { return c != '\\' && c != '\t' && std::isprint(static_cast<unsigned char>(c)); };
    std::size_t i = 0;
    while (i < line.size()) {
        // A run of plain characters goes in whole.
        std::size_t j = i;
        while (j < line.size() && plain(line[j]))
            ++j;
        add(line.substr(i, j - i));
        if (j == line.size())
            break;
        const char c = line[j];
        i = j + 1;
        if (c == '\\' && i < line.size() && line[i] == 'H') {
            // Past the cut the switches still count for the lines that follow.
            h = !h;
            ++i;
        } else if (cut_off) {
            continue;
        } else if (c == '\t') {
            do
                add(" ");
            while (col % 8 != 0 && !cut_off);
        } else {
            add(c == '\\' ? "\\" : "?");
        }
    }
    if (cut_off)
        runs.push_back(HelpRun{"$", false});
    if (high)
        *high = h;
    return runs;
}

int read_help_index(std::FILE* file, const std::string& file_name, std::vector<IndexLine>* entries,
                    int* error_line)
{
    entries->clear();
    std::string line;
    int line_no = 0;
    int rc = 0;
    while (rc == 0 && read_text_line(file, &line, INDEX_LINE_MAX)) {
        ++line_no;
        IndexLine entry;
        const IndexParse p = parse_index_line(line, &entry);
        // Skipped lines have already been counted, so the stored numbers match the lines of the
        // file.
        if (p == IndexParse::skip)
            continue;
        if (p == IndexParse::too_long)
            rc = record_error("HELP ERROR-> TOPIC NAME TOO LONG IN %s FILE.", file_name.c_str());
        else if (p == IndexParse::malformed || !is_safe_path_name(entry.file))
            rc = record_error("HELP ERROR-> BAD TOPIC LINE IN %s FILE.", file_name.c_str());
        else {
            entry.line = line_no;
            entries->push_back(std::move(entry));
        }
    }
    if (error_line)
        *error_line = rc == 0 ? 0 : line_no;
    // One bad line discards the entries read before it, so a caller never sees a partial index.
    if (rc != 0)
        entries->clear();
    return rc;
}

const char* help_file_fault_text(HelpFileFault fault)
{
    switch (fault) {
    case HelpFileFault::none: return "";
    case HelpFileFault::multiple_next: return "ERROR - MULTIPLE NEXT DIRECTIVES";
    case HelpFileFault::multiple_topic: return "ERROR - MULTIPLE TOPIC DIRECTIVES";
    case HelpFileFault::invalid_topic: return "FILE DIRECTIVE USING INVALID TOPIC NAME";
    case HelpFileFault::no_text: return "ERROR - FILE HAS NO TEXT";
    case HelpFileFault::bad_graphic: return "INVALID GRAPHIC FILE NAME";
    case HelpFileFault::io_error: return "FILE I/O ERROR";
    }
    return "";
}

HelpFileFault read_help_file(std::FILE* file, const std::function<bool(std::string_view)>& known,
                             HelpFile* out, std::string* bad_topic, int* error_line)
{
    *out = HelpFile{};
    std::string line, arg;
    int line_no = 0;
    auto fault = [&](HelpFileFault f) {
        if (error_line)
            *error_line = line_no;
        return f;
    };
    bool have_text = false;
    while (read_text_line(file, &line, HELP_LINE_MAX)) {
        ++line_no;
        const char d = parse_directive(line, &arg);
        if (d == 0 || d == 'g') {
            have_text = true;
            break;
        }
        if (d == 'k')
            continue;
        // A non-empty link marks the directive as already seen. A second one is refused before its
        // topic is checked.
        if (d == 'n' && !out->next.empty())
            return fault(HelpFileFault::multiple_next);
        if (d == 't' && !out->topic_line.empty())
            return fault(HelpFileFault::multiple_topic);
        // Applies to related topics beyond RELATED_MAX too: they are not stored, but an unknown
        // name still fails the file. With 11 valid ones, related_count is 11 and related holds 9.
        if (!known(arg)) {
            if (bad_topic)
                *bad_topic = arg;
            return fault(HelpFileFault::invalid_topic);
        }
        if (d == 'n')
            out->next = arg;
        else if (d == 't')
            out->topic_line = arg;
        else if (++out->related_count <= RELATED_MAX)
            out->related.push_back(arg);
    }
    // The stream ended within the head. ferror tells a failed read from a file that holds
    // directives only.
    if (!have_text)
        return fault(std::ferror(file) ? HelpFileFault::io_error : HelpFileFault::no_text);

    // The pages: up to 10 lines each; a '#g' line is a page of its own.
    HelpPage page;
    // Closes the page being built, if it has content, and starts an empty one. Calling it twice
    // adds nothing, so a text page of exactly 10 lines leaves no blank page behind.
    auto flush = [&] {
        if (!page.lines.empty() || page.graphic)
            out->pages.push_back(std::move(page));
        page = HelpPage{};
    };
    bool first = true;
    // The first pass uses the line that ended the head, still held in line; reading at once would
    // lose it. Twelve text lines, a '#g' line and three more give pages of 10 and 2 lines, the
    // picture, and a page of 3.
    while (first || read_text_line(file, &line, HELP_LINE_MAX)) {
        if (!first)
            ++line_no;
        first = false;
        // Reaching the limit ends reading without a fault, and the pages so far are kept.
        if (out->pages.size() >= PAGES_MAX)
            break;
        // Past the head only '#g' is acted on; other directives are stored as ordinary text lines.
        if (parse_directive(line, &arg) == 'g') {
            if (arg.empty() || !is_safe_path_name(arg))
                return fault(HelpFileFault::bad_graphic);
            flush();
            page.graphic = true;
            page.picture = arg;
            flush();
            continue;
        }
        page.lines.push_back(line);
        if (page.lines.size() == static_cast<std::size_t>(PAGE_LINES))
            flush();
    }
    if (std::ferror(file))
        return fault(HelpFileFault::io_error);
    flush();
    if (out->pages.empty())
        return fault(HelpFileFault::no_text);
    if (error_line)
        *error_line = 0;
    return HelpFileFault::none;
}

}  // namespace vrx
