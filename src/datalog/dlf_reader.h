// Reading a data log back: the checker of vrxlog (block names, nesting, tags
// and their order, quoting, widths), the one-screen summary of a sequence,
// and the export of every step as CSV or JSON.
//
// A station that is killed or loses power leaves a file that ends after its
// last whole record, or inside the record being written. The reader accepts
// that: a last line without its newline is ignored with a warning, and a
// sequence that the file leaves open (at its end, or because the next run's
// "SQHDR (" follows) is reported as an incomplete sequence, also a warning.
// Only a line that breaks the format anywhere else makes the file malformed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrx {

using DlfFields = std::vector<std::pair<std::string, std::string>>;

// The value of a tag, "" when absent.
std::string dlf_get(const DlfFields& fields, std::string_view tag);

struct DlfStep {
    int line = 0;
    std::string section;  // the ESSBL in force, "" before the first section
    DlfFields fields;
};

struct DlfTest {
    int line = 0;
    DlfFields header;  // TTSNM, TTSDT, TTSBL, TTSHD
    std::vector<std::string> sections;
    std::vector<DlfStep> steps;
    DlfFields footer;  // TTSES, TTSVN, TTEDT
    bool ended = false;
};

struct DlfSequence {
    int line = 0;
    DlfFields header;
    std::vector<DlfTest> tests;
    std::vector<DlfFields> equipment;
    DlfFields footer;
    bool complete = false;
};

struct DlfFinding {
    int line = 0;
    std::string text;
    bool warning = false;
};

struct DlfLog {
    std::vector<DlfSequence> sequences;
    std::vector<DlfFinding> findings;
    bool malformed() const;
    // The first error, "" when none.
    std::string first_error() const;
};

DlfLog read_dlf(std::string_view content);
// -1 when the file cannot be read (the reason in *why).
[[nodiscard]] int read_dlf_file(const std::string& path, DlfLog* out, std::string* why);

// At most 24 lines: DUT, serial, sequence, tests with their end status,
// failed steps, instruments used.
std::string dlf_summary(const DlfSequence& seq);
// A date as the log writes it ("mm/dd/yy hhmmss", the year counted from
// 1900: "12/22/126 082357") in ISO 8601 local time ("2026-12-22T08:23:57"),
// or "" when it is no such date.
std::string dlf_iso_date(std::string_view date);
// One record per step, with its sequence and test context; each date field
// is followed by the same date in ISO 8601 (`<field>_iso`).
std::string dlf_csv_header();
std::string dlf_csv(const DlfLog& log, std::string_view file_name);
// The same records as JSON objects, comma-separated without the array's
// brackets, so several files join into one array; *first says whether no
// record has been written yet.
std::string dlf_json_records(const DlfLog& log, std::string_view file_name, bool* first);

}  // namespace vrx
