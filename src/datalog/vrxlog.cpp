// vrxlog: checks data log files and shows or exports what they hold.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datalog/dlf_reader.h"

namespace {

const char* const HELP =
    "usage: vrxlog [--check | --summary | --csv | --json] [--quiet] FILE.DLF...\n"
    "\n"
    "Checks the structure of each data log (block names and nesting, tags and\n"
    "their order, quoting, field widths, dates) and then\n"
    "  --summary  (default) prints each sequence on one screen: DUT, serial,\n"
    "             sequence, tests with their end status, failed steps and the\n"
    "             instruments used;\n"
    "  --csv      prints one CSV record per step (SPDAT) with its sequence and\n"
    "             test context, after one header line; beside each date as the\n"
    "             log writes it (mm/dd/yy hhmmss, the year counted from 1900) the\n"
    "             same date in ISO 8601 (sequence_start_iso: 2026-12-22T08:23:57);\n"
    "  --json     prints the same records as one JSON array;\n"
    "  --check    prints only the findings.\n"
    "  --quiet    leaves out the warnings.\n"
    "\n"
    "A station that is killed or loses power leaves a file that ends after its\n"
    "last whole record or inside the record it was writing. That is not a\n"
    "malformed file:\n"
    "  - a last line without its newline is ignored (warning);\n"
    "  - a sequence that the file leaves open, at its end or because the next\n"
    "    run's \"SQHDR (\" follows, is an incomplete sequence (warning);\n"
    "  - one broken line directly before such a \"SQHDR (\" is the torn end of\n"
    "    the record being written (warning).\n"
    "Anything else that breaks the format makes the file malformed.\n"
    "\n"
    "Findings go to standard error as FILE:LINE: message.\n"
    "Exit status: 0 all files well formed (warnings allowed), 1 a file is\n"
    "malformed, 2 a file could not be read or the command line is wrong.\n";

enum class Output { check, summary, csv, json };

}  // namespace

// Reads the whole command line before opening a file, then handles the files in the order given.
// Records and summaries go to standard output and findings to standard error, so exported data can
// be redirected without messages mixed in.
int main(int argc, char** argv)
{
    // When several output options are given, the last one wins.
    Output output = Output::summary;
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Acts at once, whatever follows; an unknown option earlier on the line has already ended
        // the program with 2.
        if (a == "--help" || a == "-h") {
            std::fputs(HELP, stdout);
            return 0;
        }
        if (a == "--check")
            output = Output::check;
        else if (a == "--summary")
            output = Output::summary;
        else if (a == "--csv")
            output = Output::csv;
        else if (a == "--json")
            output = Output::json;
        else if (a == "--quiet" || a == "-q")
            quiet = true;
        else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "vrxlog: unknown option %s\n%s", a.c_str(), HELP);
            return 2;
        } else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fputs(HELP, stderr);
        return 2;
    }

    int status = 0;
    // Shared by all files: dlf_json_records uses it to tell whether a record came before, so the
    // files join into one array.
    bool first_json = true;
    // Written once ahead of the loop, so that several files make one table under a single header
    // line.
    if (output == Output::csv)
        std::fputs(vrx::dlf_csv_header().c_str(), stdout);
    if (output == Output::json)
        std::fputs("[", stdout);
    for (const std::string& file : files) {
        vrx::DlfLog log;
        std::string why;
        // A file that cannot be read does not stop the run: the others are still checked and
        // shown, and the exit status is 2 whatever they hold.
        if (vrx::read_dlf_file(file, &log, &why) != 0) {
            std::fprintf(stderr, "vrxlog: %s\n", why.c_str());
            status = 2;
            continue;
        }
        for (const vrx::DlfFinding& finding : log.findings) {
            // Quiet only hides the warnings; the exit status is the same with or without them.
            if (finding.warning && quiet)
                continue;
            std::fprintf(stderr, "%s:%d: %s%s\n", file.c_str(), finding.line,
                         finding.warning ? "warning: " : "", finding.text.c_str());
        }
        // The worse status is kept. A malformed file followed by an unreadable one gives 1 and
        // then 2; in the reverse order the 2 stays, because 1 is set only over 0.
        if (log.malformed() && status == 0)
            status = 1;
        // Reached for malformed files too, so whatever sequences the reader kept are still shown
        // or exported.
        switch (output) {
        case Output::check: break;
        case Output::summary:
            for (std::size_t i = 0; i < log.sequences.size(); ++i) {
                std::printf("%s: sequence %zu of %zu (line %d)\n", file.c_str(), i + 1,
                            log.sequences.size(), log.sequences[i].line);
                std::fputs(vrx::dlf_summary(log.sequences[i]).c_str(), stdout);
                std::fputs("\n", stdout);
            }
            break;
        case Output::csv: std::fputs(vrx::dlf_csv(log, file).c_str(), stdout); break;
        case Output::json: std::fputs(vrx::dlf_json_records(log, file, &first_json).c_str(), stdout); break;
        }
    }
    // With no record written the output is "[]"; otherwise the closing bracket goes on a line of
    // its own.
    if (output == Output::json)
        std::fputs(first_json ? "]\n" : "\n]\n", stdout);
    return status;
}
