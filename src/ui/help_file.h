// The help files as plain text, without a screen: the index files that name
// the topics ("%s.idx"), the help files with their directive head and pages,
// and the help text line as the viewer shows it. The viewer (help.h) and
// vrxcheck read them alike.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr int TOPIC_NAME_MAX = 20;
constexpr int RELATED_MAX = 9;
constexpr int PAGE_LINES = 10;
constexpr std::size_t INDEX_LINE_MAX = 275;
constexpr std::size_t HELP_LINE_MAX = 380;
constexpr int HELP_COLUMNS = 75;
constexpr std::size_t PAGES_MAX = 2000;  // a help file is read whole; this bounds a runaway one

// ---- index files ------------------------------------------------------------
// One index line: "topic" (at most 20 characters) and the help file's name.
struct IndexLine {
    std::string topic, file;
    int line = 0;  // its line in the index file (read_help_index)
};
enum class IndexParse { skip, entry, too_long, malformed };
IndexParse parse_index_line(std::string_view line, IndexLine* out);

// The entries of an index stream named `file_name` (for the messages). 0, or
// -1 after "HELP ERROR-> TOPIC NAME TOO LONG IN %s FILE." or "HELP ERROR->
// BAD TOPIC LINE IN %s FILE." (a line that is no entry, or a help file name
// that cannot be a file name); *error_line is that line.
[[nodiscard]] int read_help_index(std::FILE* file, const std::string& file_name,
                                  std::vector<IndexLine>* entries, int* error_line = nullptr);

// ---- help files --------------------------------------------------------------
// The directive of a help-file line: 0 for a text line, else the lower-case
// letter (k, n, r, t, g), with the quoted topic (or the '#g' word) in arg.
char parse_directive(std::string_view line, std::string* arg);

struct HelpPage {
    bool graphic = false;
    std::string picture;  // a graphic page's picture file
    std::vector<std::string> lines;
};

// A help file as read: its links and its pages.
struct HelpFile {
    std::string next;                  // the NEXT topic, or ""
    std::vector<std::string> related;  // the first RELATED_MAX related topics
    int related_count = 0;             // all the related directives
    std::string topic_line;            // the '#t' topic, or ""
    std::vector<HelpPage> pages;
};

// Why a help file cannot be shown (the viewer's pop-up texts).
enum class HelpFileFault { none, multiple_next, multiple_topic, invalid_topic, no_text, bad_graphic, io_error };
const char* help_file_fault_text(HelpFileFault fault);

// Reads a help file: the directive head (every topic a directive names must
// be `known`), then the pages of up to 10 lines, a '#g' line a page of its
// own. On a fault *bad_topic gets the unknown topic and *error_line the line.
HelpFileFault read_help_file(std::FILE* file, const std::function<bool(std::string_view)>& known,
                             HelpFile* out, std::string* bad_topic = nullptr, int* error_line = nullptr);

// A help text line as shown: tabs to 8 columns, "\H" toggles highlight, cut
// at column 75 with '$'. Returns the runs of text with their highlighting.
struct HelpRun {
    std::string text;
    bool high;
};
std::vector<HelpRun> format_help_line(std::string_view line, bool* high);

}  // namespace vrx
