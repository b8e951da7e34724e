// vrxcheck FILE... — checks the station's text files as the station reads
// them, for the engineers who write them. Each file gives one line:
//     FILE:LINE: message          (the first error, as the station shows it)
//     FILE: ok <what was found>
//     FILE: unknown kind (use --kind)
// The exit status is 0 only when every file is ok.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/cntl_parse.h"
#include "core/cal_cfg.h"
#include "core/dutlist.h"
#include "core/sysn_cfg.h"
#include "instruments/inst_config.h"
#include "instruments/sg_table.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/procedures.h"
#include "routing/r_config.h"
#include "sim/station/station.h"
#include "sim/world/wiring.h"
#include "steps/qconfig_parse.h"
#include "steps/varfile.h"
#include "ui/answers.h"
#include "ui/help_file.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

// main makes a new one for every file and hands it to the checker. The checker's return value
// decides which part is printed: the summary after 0, otherwise the message, with the line in
// front of it when that is above 0.
struct CheckOutcome {
    int line = 0;          // 0: the error has no line (the file did not open)
    std::string message;   // the recorded error
    std::string summary;   // what an ok file holds
};

// Whether a file is of a kind, from its name and its first bytes.
using Detector = bool (*)(std::string_view path, std::string_view head);
// 0 when the file is ok (summary filled), -1 with line and message.
using Checker = int (*)(const std::string& path, CheckOutcome* out);

// The detector sees the path and at most the first 512 bytes of the file; the checker is given the
// path alone and opens the file again itself.
struct FileKind {
    const char* kind;
    Detector detect;
    Checker check;
};

// Covers the ASCII letters only, so the result does not depend on the locale and a negative char
// passes through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ends_with_nocase(std::string_view text, std::string_view end)
{
    // Without this test the index below would wrap around for a text shorter than the ending. A
    // text equal to the ending passes, so a file called just ".CON" counts as having that
    // extension.
    if (text.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        if (upper(text[text.size() - end.size() + i]) != upper(end[i]))
            return false;
    }
    return true;
}

// Only '/' separates directories here. A path without one is returned whole, and a path that ends
// in one gives an empty name. The view points into the caller's path and must not outlive it.
std::string_view base_name(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file whose name, without regard to case, is `name`: the station's own
// files are found as DOS finds them.
bool named(std::string_view path, std::string_view name)
{
    // Equal lengths turn the comparison of endings into one of whole names: "old_dutlist" ends in
    // "dutlist" but has 11 characters against 7, so it is refused.
    const std::string_view base = base_name(path);
    return base.size() == name.size() && ends_with_nocase(base, name);
}

// The first word of the text after blanks and '#' comments.
std::string_view first_word(std::string_view head)
{
    std::size_t i = 0;
    for (;;) {
        // strchr also finds the terminator of its own list, so a NUL byte in the head would pass
        // for a blank without the last test. The '|' is skipped like a blank.
        while (i < head.size() && std::strchr(" \t\r\n\v\f|", head[i]) && head[i] != '\0')
            ++i;
        if (i < head.size() && head[i] == '#') {
            while (i < head.size() && head[i] != '\n')
                ++i;
            // More blanks or another comment may follow, so the skipping starts over. A comment
            // that runs to the end of the head leaves an empty word.
            continue;
        }
        break;
    }
    std::size_t j = i;
    while (j < head.size() && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '_'))
        ++j;
    return head.substr(i, j - i);
}

// Opens a file for one of the checkers; the message of a file that does
// not open, as the other checkers give it.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_text(const std::string& path, const char* mode,
                                                          CheckOutcome* out)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), mode), std::fclose);
    // The message is written straight into the outcome and not recorded as the current error.
    // Callers therefore return -1 at once and do not go through failed(), which would replace it.
    // The line stays 0, and the path is cut to 60 characters.
    if (!f)
        out->message = "VEXA ERROR-> CAN'T OPEN " + path.substr(0, 60);
    return f;
}

// Fails the outcome with the recorded error at `line`.
int failed(CheckOutcome* out, int line)
{
    // Takes whatever error is current, so the error has to be recorded before this call, either by
    // the parser that failed or by record_error just above. Returning -1 lets a checker end with
    // "return failed(...)".
    out->line = line;
    out->message = current_error_text();
    return -1;
}

// `text` turns one item into the string to show, which lets the same loop serve labels, topics and
// stations. An empty list gives "(none)", so a summary has no gap in it.
template <class T, class Text>
std::string joined(const std::vector<T>& list, Text text)
{
    std::string out;
    for (const T& item : list) {
        if (!out.empty())
            out += ',';
        out += text(item);
    }
    return out.empty() ? "(none)" : out;
}

// ---- control files ----------------------------------------------------------

bool is_control_file(std::string_view path, std::string_view head)
{
    // The extension settles it without a look at the contents. Otherwise the first word decides,
    // and it needs at least three characters before it is looked up, so an empty head does not
    // claim the file.
    if (ends_with_nocase(path, ".CON"))
        return true;
    const std::string_view word = first_word(head);
    return word.size() >= 3 && keyword_index(word) == KW_CONTROL;
}

int check_control(const std::string& path, CheckOutcome* out)
{
    ControlIndex index;
    // The syntax comes first, since the two tests below work on the index that a successful parse
    // has filled.
    if (check_control_file(path, &index) != 0)
        return failed(out, index.line);
    // What the station refuses once a sequence is chosen: a test bound to a
    // name of no test function, and a file without a revision.
    for (const SequenceEntry& e : index.entries) {
        if (test_function_row(e.function) < 0) {
            (void)record_error(NO_FUNCTION_MESSAGE, e.function.substr(0, 40).c_str());
            // The line is the entry's own, where the function name stands. Entries are in file
            // order, so the first unknown function in the file is the one reported.
            return failed(out, e.line);
        }
    }
    // A file that defines no sequences may do without a revision, and its summary then shows
    // "(none)". Something absent has no line, hence the 0.
    if (index.revision.empty() && !index.sequences.empty()) {
        (void)record_error("VEXA ERROR-> CAN'T FIND SEQUENCE VERSION NUMBER");
        return failed(out, 0);
    }
    auto label = [](const LabelNode& n) { return n.label; };
    out->summary = "control file, revision " +
                   (index.revision.empty() ? std::string("(none)") : index.revision) +
                   ", sequences " + joined(index.sequences, label) + ", tests " + joined(index.tests, label);
    return 0;
}

// ---- g_config -------------------------------------------------------------------

bool is_g_config(std::string_view path, std::string_view head)
{
    if (named(path, "G_CONFIG"))
        return true;
    const std::string_view word = first_word(head);
    return word.size() >= 3 && keyword_index(word) == KW_GVERSION;
}

int check_g_config(const std::string& path, CheckOutcome* out)
{
    std::string text;
    // The text serves both results: it is the error message after a failure and the rest of the
    // summary after success. The line goes directly into the outcome, so failed() is not used
    // here.
    if (check_g_config_file(path.c_str(), &out->line, &text) != 0) {
        out->message = text;
        return -1;
    }
    out->summary = "instrument configuration, " + text;
    return 0;
}

// ---- dutlist, sysn_cfg, cal_cfg -------------------------------------------------

bool is_dutlist(std::string_view path, std::string_view) { return named(path, "dutlist"); }

int check_dutlist(const std::string& path, CheckOutcome* out)
{
    auto f = open_text(path, "r", out);
    if (!f)
        return -1;
    std::vector<std::string> names;
    int line = 0;
    // Only a negative result is a failure of the parse. A file that parses but names no DUT type
    // is caught by the separate test below, which has no line to point to.
    if (parse_dutlist(f.get(), &names, &line) < 0)
        return failed(out, line);
    if (names.empty()) {
        (void)record_error("VEXA ERROR-> NO DUTS EITHER IN dutlist FILE OR IN DutList STRUCTURE");
        return failed(out, 0);
    }
    out->summary = "DUT types " + joined(names, [](const std::string& s) { return s; });
    return 0;
}

bool is_sysn_cfg(std::string_view path, std::string_view) { return named(path, "sysn_cfg"); }

int check_sysn(const std::string& path, CheckOutcome* out)
{
    auto f = open_text(path, "r", out);
    if (!f)
        return -1;
    std::vector<StationLine> stations;
    int line = 0;
    if (check_sysn_cfg(f.get(), &stations, &line) != 0)
        return failed(out, line);
    // Each station shows as its number and name, and commas separate the stations.
    out->summary = "station names " +
                   joined(stations, [](const StationLine& s) { return std::to_string(s.number) + " " + s.name; });
    return 0;
}

bool is_cal_cfg(std::string_view path, std::string_view) { return named(path, "cal_cfg"); }

int check_cal(const std::string& path, CheckOutcome* out)
{
    auto f = open_text(path, "r", out);
    if (!f)
        return -1;
    CalLines lines;
    int line = 0;
    if (check_cal_cfg(f.get(), &lines, &line) != 0)
        return failed(out, line);
    int used = 0;
    // Empty lines are left out of the count, so two filled lines give "2 of 4 lines". Fewer than
    // four is not an error at this point.
    for (const auto& l : lines)
        used += l.empty() ? 0 : 1;
    out->summary = "calibration configuration, " + std::to_string(used) + " of 4 lines";
    return 0;
}

// ---- help ------------------------------------------------------------------------

// An entry of `dir` named `name` without regard to case, or "".
fs::path find_nocase(const fs::path& dir, std::string_view name)
{
    std::error_code ec;
    // The exact spelling is tried first, which saves reading the directory and prefers that file
    // when two names differ only in case. The error code keeps this test, and the opening of the
    // directory below, from throwing; a directory that can't be opened gives an empty result.
    if (fs::exists(dir / name, ec))
        return dir / name;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string base = entry.path().filename().string();
        if (base.size() == name.size() && ends_with_nocase(base, name))
            return entry.path();
    }
    return {};
}

fs::path directory_of(const std::string& path)
{
    const fs::path dir = fs::path(path).parent_path();
    // A bare file name has an empty parent path, which can't be listed as a directory, so "."
    // takes its place.
    return dir.empty() ? fs::path(".") : dir;
}

// The entries of an index file; -1 with the outcome failed.
int index_entries(const fs::path& path, std::vector<IndexLine>* entries, CheckOutcome* out)
{
    // Shared by the check of an index and by the gathering of topics for a help file. On failure
    // the outcome is already filled, so a caller just returns or adds to the message.
    auto f = open_text(path.string(), "r", out);
    if (!f)
        return -1;
    int line = 0;
    if (read_help_index(f.get(), path.filename().string(), entries, &line) != 0)
        return failed(out, line);
    return 0;
}

bool is_help_index(std::string_view path, std::string_view) { return ends_with_nocase(path, ".idx"); }

int check_help_index(const std::string& path, CheckOutcome* out)
{
    std::vector<IndexLine> entries;
    if (index_entries(path, &entries, out) != 0)
        return -1;
    const fs::path dir = directory_of(path);
    for (const IndexLine& e : entries) {
        // The index names its files without the extension: an entry for "abc" needs abc.hlp, in
        // any mix of case, in the directory of the index itself. The first entry lacking its file
        // ends the check at that entry's line.
        if (find_nocase(dir, e.file + ".hlp").empty()) {
            (void)record_error("HELP ERROR-> NO HELP FILE %.20s.hlp FOR TOPIC (%s)", e.file.c_str(), e.topic.c_str());
            return failed(out, e.line);
        }
    }
    out->summary = "help index, topics " + joined(entries, [](const IndexLine& e) { return e.topic; });
    return 0;
}

bool is_help_file(std::string_view path, std::string_view) { return ends_with_nocase(path, ".hlp"); }

// The topics a help file may name: the system's, and those of every other
// index beside it that lists this file (a DUT type's topics are loaded on
// top of the system's when its help is shown).
int topics_for(const std::string& path, std::vector<std::string>* topics, CheckOutcome* out)
{
    const fs::path dir = directory_of(path);
    const fs::path system = find_nocase(dir, "system.idx");
    if (system.empty()) {
        out->message = "HELP ERROR-> CAN'T OPEN system.idx FILE BESIDE IT";
        return -1;
    }
    std::vector<IndexLine> entries;
    if (index_entries(system, &entries, out) != 0) {
        // The line in the outcome is now one of the index, while main prints the path of the help
        // file before it. Naming the index in the message tells the reader which file the line
        // belongs to.
        out->message = system.filename().string() + ": " + out->message;
        return -1;
    }
    for (const auto& e : entries)
        topics->push_back(e.topic);
    // The stem has no extension, like the file names held in an index, so the two can be compared
    // directly.
    const std::string own = fs::path(path).stem().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // The system's topics are already in the list, so its index is passed over here. The paths
        // can be compared because both start from the same `dir`.
        if (!ends_with_nocase(entry.path().string(), ".idx") || entry.path() == system)
            continue;
        std::vector<IndexLine> dut;
        CheckOutcome ignored;
        // A broken index of another DUT type is no fault of this help file. It adds no topics, and
        // its error stays in `ignored`.
        if (index_entries(entry.path(), &dut, &ignored) != 0)
            continue;
        bool lists_it = false;
        for (const auto& e : dut)
            lists_it |= e.file.size() == own.size() && ends_with_nocase(e.file, own);
        if (lists_it) {
            // Every topic of that index is added, not just the one for this file. Repeats do no
            // harm, as the list is only searched for a match.
            for (const auto& e : dut)
                topics->push_back(e.topic);
        }
    }
    return 0;
}

int check_help_file(const std::string& path, CheckOutcome* out)
{
    std::vector<std::string> topics;
    if (topics_for(path, &topics, out) != 0)
        return -1;
    // Binary mode hands the reader the bytes as they are in the file, without any translation of
    // line ends.
    auto f = open_text(path, "rb", out);
    if (!f)
        return -1;
    HelpFile file;
    std::string bad_topic;
    int line = 0;
    // The reader asks about topics through the callback, so the list must be complete before this
    // call. Topics are compared exactly, case included, unlike the file names above.
    const HelpFileFault fault = read_help_file(
        f.get(),
        [&topics](std::string_view t) {
            for (const auto& known : topics)
                if (known == t)
                    return true;
            return false;
        },
        &file, &bad_topic, &line);
    // The fault comes back as a value and not as a recorded error, so the outcome is filled by
    // hand. The offending topic, cut to 40 characters, is added only for the fault that concerns
    // one.
    if (fault != HelpFileFault::none) {
        out->line = line;
        out->message = help_file_fault_text(fault);
        if (fault == HelpFileFault::invalid_topic)
            out->message += " (TOPIC -> '" + bad_topic.substr(0, 40) + "')";
        return -1;
    }
    // The reader has accepted the file by now, yet more than RELATED_MAX directives still fail it,
    // although the message is worded as a warning. No line is given.
    if (file.related_count > RELATED_MAX) {
        out->message = "WARNING - TOO MANY RELATED DIRECTIVES";
        return -1;
    }
    out->summary = "help file" + (file.topic_line.empty() ? std::string() : ", topic " + file.topic_line) +
                   ", " + std::to_string(file.pages.size()) + " page" + (file.pages.size() == 1 ? "" : "s");
    return 0;
}

// ---- the simulated station's description ------------------------------------------

bool is_station_description(std::string_view path, std::string_view) { return ends_with_nocase(path, ".sim"); }

int check_station(const std::string& path, CheckOutcome* out)
{
    sim::Station station;
    // The station is a local object, loaded just for this check and gone at the end of it. It
    // keeps the line of its own error.
    if (station.load_file(path) != 0)
        return failed(out, station.error_line);
    std::string boards;
    std::size_t devices = 0;
    // Unused boards are skipped, so the list can have gaps: with boards 0 and 2 in use it reads
    // "0,2". The device count is the sum over the used boards.
    for (int n = 0; n < GPIB_BOARDS; ++n) {
        if (!station.board(n).used)
            continue;
        boards += (boards.empty() ? "" : ",") + std::to_string(n);
        devices += station.bus(n).device_count();
    }
    out->summary = "station description, boards " + (boards.empty() ? std::string("(none)") : boards) +
                   ", " + std::to_string(devices) + " device" + (devices == 1 ? "" : "s") + ", seed " +
                   std::to_string(station.seed);
    return 0;
}

// ---- q_config and the variable-rate list ----------------------------------------

// The whole file, or false with out->message set.
bool read_whole(const std::string& path, std::string* text, CheckOutcome* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        out->message = "CAN'T OPEN " + path;
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. It
    // has to be asked before fclose, after which the stream is gone. When this fails, *text may
    // hold the part already read.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        out->message = "CAN'T READ " + path;
    return !failed;
}

bool is_q_config(std::string_view path, std::string_view head)
{
    const std::string_view base = base_name(path);
    if (base.size() == 8 && ends_with_nocase(base, "Q_CONFIG"))
        return true;
    // The first line that is not a comment opens a section.
    std::size_t i = 0;
    while (i < head.size()) {
        const auto nl = head.find('\n', i);
        const std::string_view line = head.substr(i, nl == std::string_view::npos ? head.size() - i : nl - i);
        const auto first = line.find_first_not_of(" \t\r");
        // The first line that is neither blank nor a comment decides, whatever it holds; a section
        // further down is not searched for. The head may stop in the middle of a line.
        if (first != std::string_view::npos && line[first] != '#')
            return line.starts_with(".HEADER") || line.starts_with(".FOOTER");
        if (nl == std::string_view::npos)
            break;
        i = nl + 1;
    }
    return false;
}

int check_q_config(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (!read_whole(path, &text, out))
        return -1;
    // The parser fills the line, the message and the summary itself, and its result is passed on
    // unchanged.
    return check_qconfig_text(text, &out->line, &out->message, &out->summary);
}

bool is_var_file(std::string_view path, std::string_view) { return ends_with_nocase(path, ".VAR"); }

int check_var_file(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (!read_whole(path, &text, out))
        return -1;
    return check_var_text(text, &out->line, &out->message, &out->summary);
}

// ---- the simulated station's wiring ---------------------------------------------

bool is_wiring(std::string_view path, std::string_view) { return named(path, "wiring"); }

int check_wiring(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (!read_whole(path, &text, out))
        return -1;
    sim::Wiring wiring;
    if (sim::parse_wiring(text, "WIRING", &wiring) != 0) {
        // The message names its line: "SIM ERROR-> WIRING LINE 3: ...".
        const std::string message = current_error_text();
        // Five is the length of "LINE ", so the number is read from the characters right after it.
        // A message without that word gives 0, and main then prints no line.
        const auto at = message.find("LINE ");
        return failed(out, at == std::string::npos ? 0 : static_cast<int>(leading_long(message.substr(at + 5))));
    }
    out->summary = "wiring, " + std::to_string(wiring.ports.size()) + " ports, " +
                   std::to_string(wiring.relays.size()) + " relays, " + std::to_string(wiring.cables.size()) +
                   " cables, " + std::to_string(wiring.binds.size()) + " terminals";
    return 0;
}

// ---- the route configuration ---------------------------------------------------

// r_config by its name ("r_config", "r_config.draft"), or a file that
// begins with a comment and has a "####" section line in its first bytes.
bool is_r_config(std::string_view path, std::string_view head)
{
    const std::string_view base = base_name(path);
    // Eight characters are the whole of "r_config"; a longer name needs a dot right after them. So
    // "r_config.draft" is accepted and "r_config2" is not.
    if ((base.size() == 8 || (base.size() > 8 && base[8] == '.')) && ends_with_nocase(base.substr(0, 8), "R_CONFIG"))
        return true;
    if (head.empty() || head[0] != '#')
        return false;
    // `at` moves from one line start to the next, so "####" counts only at the beginning of a
    // line. A section line beyond the head is not seen.
    for (std::size_t at = 0; at < head.size();) {
        if (head.compare(at, 4, "####") == 0)
            return true;
        const std::size_t nl = head.find('\n', at);
        if (nl == std::string_view::npos)
            break;
        at = nl + 1;
    }
    return false;
}

int check_r_config(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (check_r_config_file(path.c_str(), &out->line, &text) != 0) {
        out->message = text;
        return -1;
    }
    out->summary = "route configuration, " + text;
    return 0;
}

// ---- the answer files of unattended runs ------------------------------------------

bool is_answer_file(std::string_view path, std::string_view) { return ends_with_nocase(path, ".ans"); }

int check_answer_file(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (!read_whole(path, &text, out))
        return -1;
    AnswerFile file;
    int line = 0;
    if (parse_answers(text, &file, &line) != 0)
        return failed(out, line);
    // An answer is either one for always or one for once, so the second count is the remainder: 5
    // answers with 2 for always show as "3 once and 2 always".
    std::size_t always = 0;
    for (const Answer& a : file.answers)
        always += a.always ? 1 : 0;
    out->summary = "answer file, " + std::to_string(file.keys_ahead.size()) + " keys ahead, " +
                   std::to_string(file.answers.size() - always) + " once and " + std::to_string(always) +
                   " always";
    return 0;
}

// ---- the signal generators' correction tables ------------------------------------

// sg<unit>.tbl, as the drivers open it.
bool is_sg_table(std::string_view path, std::string_view)
{
    const std::string_view base = base_name(path);
    // "sg" and ".tbl" alone make 6 characters, so more than 6 means that something stands between
    // them: "sg1.tbl" passes and "sg.tbl" does not. The size test comes first because it makes
    // base[0] and base[1] valid.
    return base.size() > 6 && upper(base[0]) == 'S' && upper(base[1]) == 'G' && ends_with_nocase(base, ".TBL");
}

int check_sg_table(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (check_sg_table_file(path.c_str(), &out->line, &text) != 0) {
        out->message = text;
        return -1;
    }
    out->summary = text;
    return 0;
}

// ---- the kinds ---------------------------------------------------------------------

// One row per kind of file; the first whose detector accepts a file checks
// it. A file no detector claims is not checked: its kind must be given.
constexpr FileKind FILE_KINDS[] = {
    {"control", is_control_file, check_control},
    {"g_config", is_g_config, check_g_config},
    {"q_config", is_q_config, check_q_config},
    {"var", is_var_file, check_var_file},
    {"dutlist", is_dutlist, check_dutlist},
    {"sysn_cfg", is_sysn_cfg, check_sysn},
    {"cal_cfg", is_cal_cfg, check_cal},
    {"help_index", is_help_index, check_help_index},
    {"help", is_help_file, check_help_file},
    {"station", is_station_description, check_station},
    {"wiring", is_wiring, check_wiring},
    {"sg_table", is_sg_table, check_sg_table},  // before r_config, whose comment and "####" it has too
    {"r_config", is_r_config, check_r_config},
    {"answers", is_answer_file, check_answer_file},
};

// The name must match a row exactly, case included. The result points into the constant table, so
// there is nothing to free.
const FileKind* kind_named(std::string_view name)
{
    for (const FileKind& k : FILE_KINDS) {
        if (name == k.kind)
            return &k;
    }
    return nullptr;
}

const FileKind* kind_of(const std::string& path)
{
    char head[512];
    std::size_t n = 0;
    // A file that can't be opened leaves n at 0, and the detectors still run on the name with an
    // empty head. A missing "dutlist" thus reaches its checker, which reports that it can't be
    // opened, while a missing file with no telling name ends as an unknown kind.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    for (const FileKind& k : FILE_KINDS) {
        if (k.detect(path, std::string_view(head, n)))
            return &k;
    }
    return nullptr;
}

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: vrxcheck [--kind=KIND] FILE...\n"
                 "Checks station text files the way the station reads them and prints,\n"
                 "for each file, its first error as FILE:LINE: message, or FILE: ok and\n"
                 "what it holds. The exit status is 0 only when every file is ok.\n"
                 "Kinds (found from the name and the first word when not given):");
    // The kinds are printed from the table, so a new row appears in the help without a change
    // here.
    for (const FileKind& k : FILE_KINDS)
        std::fprintf(to, " %s", k.kind);
    std::fprintf(to, "\n");
}

}  // namespace
}  // namespace vrx

int main(int argc, char** argv)
{
    using namespace vrx;
    // Holds for the files that follow the option, until another --kind replaces it, so one command
    // can check files of several kinds.
    const FileKind* forced = nullptr;
    int files = 0, failed = 0;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && (arg == "--help" || arg == "-h")) {
            usage(stdout);
            return 0;
        }
        // Everything after "--" is taken as a file, which is the way to name one that begins with
        // '-'.
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && arg.starts_with("--kind=")) {
            // Seven is the length of "--kind=", here and in the message below.
            forced = kind_named(arg.substr(7));
            if (!forced) {
                std::fprintf(stderr, "vrxcheck: unknown kind '%s'\n", argv[i] + 7);
                usage(stderr);
                return 2;
            }
            continue;
        }
        // A lone "-" is not an option: it goes on as the name of a file, not as standard input.
        if (!options_done && arg.starts_with("-") && arg.size() > 1) {
            std::fprintf(stderr, "vrxcheck: unknown option '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
        const std::string path(arg);
        ++files;
        const FileKind* kind = forced ? forced : kind_of(path);
        if (!kind) {
            ++failed;
            std::printf("%s: unknown kind (use --kind)\n", path.c_str());
            continue;
        }
        CheckOutcome out;
        // The current error is shared by the whole program. Clearing it keeps the message of an
        // earlier file from turning up in the outcome of this one.
        clear_error();
        if (kind->check(path, &out) == 0) {
            std::printf("%s: ok %s\n", path.c_str(), out.summary.c_str());
        } else {
            // A bad file is counted and the loop goes on, so one run reports on all the files
            // named.
            ++failed;
            if (out.line > 0)
                std::printf("%s:%d: %s\n", path.c_str(), out.line, out.message.c_str());
            else
                std::printf("%s: %s\n", path.c_str(), out.message.c_str());
        }
    }
    // Options without a file, such as a single --kind=var, count as wrong usage and not as a
    // successful run.
    if (files == 0) {
        usage(stderr);
        return 2;
    }
    std::fflush(stdout);
    // Status 1 means that at least one file was bad or of unknown kind; 2 is kept for a wrong
    // command line.
    return failed == 0 ? 0 : 1;
}
