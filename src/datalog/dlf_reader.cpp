/*
 * Checks the text of a data log line by line against fixed block and tag rules, and turns the
 * result into a screen summary, CSV rows or JSON records. read_dlf cuts the content into lines and
 * feeds them in order to one Reader, whose state decides which lines may come next. What it
 * accepts goes into the DlfLog, what it objects to into that log's findings. Warnings let reading
 * go on; the first error stops it and keeps the sequences gathered so far. The exporters work from
 * the DlfLog alone and look tags up with dlf_get.
 */
#include "datalog/dlf_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrx {
namespace {

// The position in a table is part of the rule: take_field compares positions to enforce tag order,
// so a new tag goes where it is written, not at the end.
struct TagRule {
    const char* tag;
    // Counted in bytes between the quotes; a value exactly this long still passes.
    std::size_t max;  // 0: no limit
};

// Every block's tags in their written order.
constexpr TagRule SQHDR_TAGS[] = {
    {"SINNM", 11}, {"SINOP", 11}, {"SSRLN", 20}, {"SIDTN", 20}, {"SIDTY", 10}, {"SIDDC", 8},
    {"SCLSD", 8},  {"SCLDD", 8},  {"SCLIS", 21}, {"SIDCL", 50}, {"SSQNM", 20}, {"SSQVN", 0},
    {"SSQTM", 0},  {"SSPTY", 10}, {"SMSPR", 80}, {"SCLVN", 7},  {"SCLPA", 127}, {"SGCVN", 0},
    {"SGCPA", 127}, {"SRCVN", 7}, {"SRCPA", 127}, {"SSTSN", 20}, {"SSYMN", 0},  {"SSYSN", 20},
    {"SBIVN", 7},  {"SCLFN", 50}, {"SCLMR", 50}, {"SCLA1", 50}, {"SCLA2", 50}, {"SCLA3", 50},
    {"SJONN", 9},  {"SCRTN", 20}, {"SCUNM", 50}, {"SCUA1", 50}, {"SCUA2", 50}, {"SCUA3", 50},
    {"SCNNM", 50}, {"SCNA1", 50}, {"SCNA2", 50}, {"SCNA3", 50}, {"SCNPH", 12}, {"SUSER", 50},
    {"SSSDT", 0},
};
constexpr TagRule TSHDR_TAGS[] = {{"TTSNM", 0}, {"TTSDT", 0}, {"TTSBL", 0}, {"TTSHD", 0}};
constexpr TagRule SEDAT_TAGS[] = {{"ESSBL", 0}};
// PSPTY must stay first, because check_value looks it up among the fields already stored when it
// judges PLASV, PHASV and PLASU.
constexpr TagRule SPDAT_TAGS[] = {
    {"PSPTY", 0},  {"PRSLT", 1},  {"PSTPN", 10}, {"PMSVL", 24}, {"PMSVU", 10}, {"PLWSV", 24},
    {"PLWSU", 10}, {"PHISV", 24}, {"PHISU", 10}, {"PSTPD", 60}, {"PLASV", 24}, {"PHASV", 24},
    {"PLASU", 10}, {"PCMST", 512}, {"PCLRT", 1}, {"PCLRA", 0}, {"PCLCM", 256},
};
constexpr TagRule TSFTR_TAGS[] = {{"TTSES", 0}, {"TTSVN", 0}, {"TTEDT", 0}};
constexpr TagRule CEDAT_TAGS[] = {{"CEQNM", 0}, {"CMDOP", 0}, {"CSRLN", 0}, {"CIDTN", 0},
                                  {"CIDTY", 0}, {"CIDDD", 0}, {"CACHD", 0}, {"CCLDD", 0},
                                  {"CGCVN", 0}, {"CGCPA", 0}};
constexpr TagRule SQFTR_TAGS[] = {{"SENTP", 7}, {"SENHD", 5}, {"SCORC", 0}, {"SCMRC", 0},
                                  {"SCORT", 0}, {"SCMRT", 0}, {"SSQES", 0}, {"SSEDT", 0}};

// Reader tells blocks apart by the address of their rule, so the objects below are passed by
// pointer and a copy would not be recognized.
struct BlockRule {
    const char* name;
    const TagRule* tags;
    std::size_t count;
    // Spare slots are null and close_block skips them; a fifth required tag needs a larger array.
    std::array<const char*, 4> required;
};
// N is deduced from the table, so the count follows when a tag is added or removed.
template <std::size_t N>
constexpr BlockRule rule(const char* name, const TagRule (&tags)[N], std::array<const char*, 4> req)
{
    return {name, tags, N, req};
}
const BlockRule SQHDR = rule("SQHDR", SQHDR_TAGS, {"SSQVN", "SSQTM", "SGCVN", "SSSDT"});
const BlockRule TSHDR = rule("TSHDR", TSHDR_TAGS, {"TTSNM", "TTSDT", nullptr, nullptr});
const BlockRule SEDAT = rule("SEDAT", SEDAT_TAGS, {"ESSBL", nullptr, nullptr, nullptr});
const BlockRule SPDAT = rule("SPDAT", SPDAT_TAGS, {"PSPTY", nullptr, nullptr, nullptr});
const BlockRule TSFTR = rule("TSFTR", TSFTR_TAGS, {"TTSES", "TTSVN", "TTEDT", nullptr});
// Nothing is required here, so even a CEDAT block without fields closes without complaint.
const BlockRule CEDAT = rule("CEDAT", CEDAT_TAGS, {nullptr, nullptr, nullptr, nullptr});
const BlockRule SQFTR = rule("SQFTR", SQFTR_TAGS, {"SSQES", "SSEDT", nullptr, nullptr});
// The blocks written three spaces in, inside a sequence. SQHDR and SQFTR stand at the margin and
// are matched separately, in line and take.
const BlockRule* const INNER_BLOCKS[] = {&TSHDR, &SEDAT, &SPDAT, &TSFTR, &CEDAT};

// Tests the shape only: "99/99/99 999999" passes. The ranges of month, day and time are tested in
// dlf_iso_date.
bool is_date(std::string_view v)
{
    // mm/dd/yy hhmmss, the year counted from 1900 (three digits from 2000)
    auto digits = [&v](std::size_t from, std::size_t n) {
        if (v.size() < from + n)
            return false;
        return std::all_of(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // Has to come first: it keeps the subtraction below from wrapping and the indexing of v inside
    // the text.
    if (v.size() != 15 && v.size() != 16)
        return false;
    // The 13 other characters are "mm/dd/", the space and six time digits, so a length of 15 gives
    // 2 and 16 gives 3.
    const std::size_t y = v.size() - 13;  // year digits: 2 or 3
    return digits(0, 2) && v[2] == '/' && digits(3, 2) && v[5] == '/' && digits(6, y) &&
           v[6 + y] == ' ' && digits(7 + y, 6);
}

bool all_digits(std::string_view s)
{
    // all_of is true for an empty range, so emptiness is refused separately.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field line at the given indentation: TAG "value". False when the line
// is not one.
bool parse_field(std::string_view line, std::size_t indent, std::string* tag, std::string* value)
{
    // Eight is the tag (5), the space and two quotes. The shortest field thus has an empty value,
    // and the opening and closing quotes tested below are sure to be two different characters.
    if (line.size() < indent + 8 || line.substr(0, indent).find_first_not_of(' ') != std::string_view::npos)
        return false;
    const std::string_view t = line.substr(indent, 5);
    if (!std::all_of(t.begin(), t.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }) ||
        !(t[0] >= 'A' && t[0] <= 'Z'))
        return false;
    if (line[indent + 5] != ' ' || line[indent + 6] != '"' || line.back() != '"')
        return false;
    // For the line SSQVN "3" indented by 3, the size is 12, the value starts at 10 and its length
    // is 12 - 3 - 8 = 1.
    const std::string_view v = line.substr(indent + 7, line.size() - indent - 8);
    // The format as read here has no escape for a quote, so one inside the value makes the line no
    // field at all.
    if (v.find('"') != std::string_view::npos)
        return false;
    *tag = std::string(t);
    *value = std::string(v);
    return true;
}

// A sequence runs outside, sq_header, body, then back and forth between body and block, then
// sq_footer and outside again. A new SQHDR line leads to sq_header from whichever state is
// current.
enum class State { outside, sq_header, body, block, sq_footer };

// The state machine behind read_dlf. It fills the caller's log by reference, so the log must
// outlive it, and its lines must arrive in file order.
class Reader {
public:
    explicit Reader(DlfLog& log) : log_(log) {}

    // Handles one whole line. The following line is passed along only to tell a record torn by an
    // interrupted run from a real format error.
    void line(int number, std::string_view text, std::string_view next, bool has_next)
    {
        number_ = number;
        // Tested before the state is consulted, so a new run is picked up even when the previous
        // one stopped in the middle of a block.
        if (text == "SQHDR (") {
            // The warning names the line where the old sequence began, so it must be given before
            // start_sequence makes seq() mean the new one.
            if (state_ != State::outside)
                warn_incomplete(number);
            start_sequence();
            return;
        }
        if (!take(text)) {
            // The torn end of a record, left by a run that was cut short and
            // followed by the next run's sequence, is no fault of the format.
            if (has_next && next == "SQHDR (") {
                // The state is left as it was; if a sequence is still open, the SQHDR line that
                // follows adds the warning that it is incomplete.
                warn(number, "broken record of a sequence that was cut short");
                return;
            }
            if (error_.empty())
                error_ = "unexpected line";
            error(number, error_);
        }
    }

    // Called once after the last line. A sequence still open has no footer and gets a warning,
    // unless an error already explains why reading stopped.
    void end(int last_line)
    {
        if (state_ != State::outside && !failed_)
            warn_incomplete(last_line);
    }

    bool failed() const { return failed_; }

private:
    void warn(int line, std::string text) { log_.findings.push_back({line, std::move(text), true}); }
    void error(int line, std::string text)
    {
        log_.findings.push_back({line, std::move(text), false});
        failed_ = true;
    }
    void warn_incomplete(int line)
    {
        warn(line, "incomplete sequence (begun at line " + std::to_string(seq().line) + ")");
    }

    // Needs a sequence to exist. That holds in every state but the initial one, since only
    // start_sequence leaves State::outside.
    DlfSequence& seq() { return log_.sequences.back(); }

    // Resets everything that belongs to one sequence, so that a test left open by an interrupted
    // run does not make the next TSHDR fail.
    void start_sequence()
    {
        log_.sequences.push_back({});
        seq().line = number_;
        state_ = State::sq_header;
        open_ = &SQHDR;
        // Adding a sequence can move the earlier ones in memory, so the pointer is taken anew
        // after push_back.
        fields_ = &seq().header;
        last_tag_ = -1;
        test_open_ = false;
        equipment_seen_ = false;
        section_.clear();
    }

    // Returns false so that a check can record its reason and give up in one statement; line turns
    // the reason into a finding.
    bool fail(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    // A field of the open block, in order, within its width.
    bool take_field(std::string_view text, std::size_t indent)
    {
        std::string tag, value;
        if (!parse_field(text, indent, &tag, &value))
            return fail(std::string("expected a field of ") + open_->name + " or its closing line");
        int index = -1;
        for (std::size_t i = 0; i < open_->count; ++i) {
            if (tag == open_->tags[i].tag)
                index = static_cast<int>(i);
        }
        if (index < 0)
            return fail("tag " + tag + " does not belong in " + open_->name);
        // Tags may be skipped but not go back. In SPDAT, PMSVL (3) may follow PSPTY (0), but after
        // PSTPD (9) it is refused, as is a second PSTPD.
        if (index <= last_tag_)
            return fail("tag " + tag + " repeated or out of order in " + open_->name);
        const std::size_t max = open_->tags[index].max;
        if (max && value.size() > max)
            return fail("value of " + tag + " longer than " + std::to_string(max));
        // Runs before the field is stored, so fields_ holds just the earlier fields of the block
        // at that moment.
        if (!check_value(tag, value))
            return false;
        last_tag_ = index;
        fields_->emplace_back(tag, value);
        return true;
    }

    // Checks the content of the tags that have a fixed form or a fixed set of values; other tags
    // pass with whatever text they hold.
    bool check_value(const std::string& tag, const std::string& v)
    {
        if ((tag == "SSSDT" || tag == "SSEDT" || tag == "TTSDT" || tag == "TTEDT") && !is_date(v))
            return fail("bad date in " + tag);
        if (tag == "SSQTM" && v != "FULL" && v != "PARTIAL" && v != "SELECT")
            return fail("bad run mode in SSQTM");
        if (tag == "PSPTY" && v != "D" && v != "C" && v != "I")
            return fail("bad record type in PSPTY");
        if (tag == "PRSLT" && v != "P" && v != "F" && v != "R")
            return fail("bad result in PRSLT");
        if ((tag == "PSTPN" || tag == "SSYMN") && !all_digits(v))
            return fail("non-numeric " + tag);
        if ((tag == "PCLRT") && v != "P" && v != "F")
            return fail("bad result in PCLRT");
        // Relies on PSPTY having been read already. If it was left out, dlf_get gives "" and the
        // field is refused too.
        if ((tag == "PLASV" || tag == "PHASV" || tag == "PLASU") && dlf_get(*fields_, "PSPTY") != "C")
            return fail(tag + " in a record that is not of type C");
        return true;
    }

    // Makes sure the required tags are present before the block counts as closed. Presence is
    // enough here; an empty value was already judged by check_value.
    bool close_block()
    {
        for (const char* req : open_->required) {
            if (req && std::none_of(fields_->begin(), fields_->end(),
                                    [req](const auto& f) { return f.first == req; }))
                return fail(std::string("required tag ") + req + " missing in " + open_->name);
        }
        return true;
    }

    // Checks that the block is allowed at this point, adds its entry to the sequence and aims
    // fields_ at it, so that take_field need not know which block it fills.
    bool open_inner(const BlockRule* b)
    {
        if (b == &TSHDR) {
            if (test_open_)
                return fail("TSHDR inside a test without TSFTR");
            // Equipment blocks come after the tests, so once one has been seen no further test may
            // begin.
            if (equipment_seen_)
                return fail("TSHDR after the equipment blocks");
            seq().tests.push_back({});
            seq().tests.back().line = number_;
            test_open_ = true;
            // A section label holds within its test; steps before the first SEDAT of the new test
            // get an empty section.
            section_.clear();
            fields_ = &seq().tests.back().header;
        } else if (b == &SEDAT || b == &SPDAT || b == &TSFTR) {
            if (!test_open_)
                return fail(std::string(b->name) + " outside a test");
            DlfTest& t = seq().tests.back();
            if (b == &SEDAT) {
                // The log keeps just the label text of a section, so its fields go to a scratch
                // list that is emptied for each SEDAT.
                section_fields_.clear();
                fields_ = &section_fields_;
            } else if (b == &SPDAT) {
                t.steps.push_back({});
                t.steps.back().line = number_;
                // Each step carries its own copy of the label, as section_ changes with the next
                // SEDAT.
                t.steps.back().section = section_;
                fields_ = &t.steps.back().fields;
            } else {
                fields_ = &t.footer;
            }
        } else {  // CEDAT
            if (test_open_)
                return fail("CEDAT inside a test");
            equipment_seen_ = true;
            seq().equipment.push_back({});
            fields_ = &seq().equipment.back();
        }
        open_ = b;
        last_tag_ = -1;
        state_ = State::block;
        return true;
    }

    // Advances the state by one line and returns false with error_ set when the line does not fit.
    // Indentation tells the levels apart: 3 spaces for header and footer fields and inner blocks,
    // 6 for the fields inside those blocks.
    bool take(std::string_view text)
    {
        switch (state_) {
        case State::outside:
            return fail("expected \"SQHDR (\"");
        case State::sq_header:
            if (text == ")") {
                if (!close_block())
                    return false;
                state_ = State::body;
                return true;
            }
            return take_field(text, 3);
        case State::body:
            for (const BlockRule* b : INNER_BLOCKS) {
                if (text == std::string("   ") + b->name + " (")
                    return open_inner(b);
            }
            if (text == "SQFTR (") {
                if (test_open_)
                    return fail("SQFTR inside a test");
                state_ = State::sq_footer;
                open_ = &SQFTR;
                fields_ = &seq().footer;
                last_tag_ = -1;
                return true;
            }
            return fail("expected a block of the sequence");
        case State::block:
            if (text == "   )") {
                if (!close_block())
                    return false;
                if (open_ == &SEDAT) {
                    // The label takes effect when its block closes, and from then on marks the
                    // steps that follow.
                    section_ = dlf_get(section_fields_, "ESSBL");
                    seq().tests.back().sections.push_back(section_);
                } else if (open_ == &TSFTR) {
                    // Set at the closing line, not at the opening one, so a test cut off inside
                    // its footer still counts as not ended.
                    seq().tests.back().ended = true;
                    test_open_ = false;
                }
                state_ = State::body;
                return true;
            }
            return take_field(text, 6);
        case State::sq_footer:
            if (text == ")") {
                if (!close_block())
                    return false;
                // Reached only through a footer that closed with its required tags, which is what
                // the summary reports as ended.
                seq().complete = true;
                state_ = State::outside;
                return true;
            }
            return take_field(text, 3);
        }
        return false;
    }

    DlfLog& log_;
    State state_ = State::outside;
    const BlockRule* open_ = nullptr;
    // Where take_field stores: a list inside the newest entry of the log, or section_fields_. It
    // is set again whenever a block opens, because growing the vectors can move the entries.
    DlfFields* fields_ = nullptr;
    DlfFields section_fields_;
    std::string section_;
    // Table position of the last tag accepted in the open block, or -1 so that position 0 is
    // allowed first.
    int last_tag_ = -1;
    bool test_open_ = false;
    bool equipment_seen_ = false;
    bool failed_ = false;
    // Number of the line being handled, counted from 1; new sequences, tests and steps record it
    // as their place in the file.
    int number_ = 0;
    std::string error_;
};

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: 5" becomes "5""".
std::string csv_cell(std::string_view v)
{
    if (v.find_first_of(",\"\n\r") == std::string_view::npos)
        return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string json_string(std::string_view v)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and print as eight hex digits.
    for (unsigned char c : v) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The columns of an exported step: name, and where the value comes from.
struct Column {
    const char* name;
    const char* tag;  // a step tag, or null for the context columns
};
// The order here is the order of the cells in the records and of the names in dlf_csv_header, as
// both walk this table.
constexpr Column STEP_COLUMNS[] = {
    {"type", "PSPTY"},        {"result", "PRSLT"},     {"step", "PSTPN"},
    {"value", "PMSVL"},       {"unit", "PMSVU"},       {"low", "PLWSV"},
    {"low_unit", "PLWSU"},    {"high", "PHISV"},       {"high_unit", "PHISU"},
    {"description", "PSTPD"}, {"adv_low", "PLASV"},    {"adv_high", "PHASV"},
    {"adv_unit", "PLASU"},    {"comment", "PCMST"},    {"cal_result", "PCLRT"},
    {"cal_ratio", "PCLRA"},   {"cal_comment", "PCLCM"},
};

struct StepRecord {
    std::vector<std::pair<std::string, std::string>> cells;
};

// Calls fn once per step, in file order, with 13 context cells and then the 17 of STEP_COLUMNS.
// Absent tags become empty cells, so every record has the same 30. A sequence without steps yields
// nothing.
template <class Fn>
void for_each_step(const DlfLog& log, std::string_view file_name, Fn&& fn)
{
    int seq_number = 0;
    for (const DlfSequence& s : log.sequences) {
        // Counts from 1 and includes incomplete sequences.
        ++seq_number;
        for (const DlfTest& t : s.tests) {
            for (const DlfStep& st : t.steps) {
                StepRecord r;
                // The names and order of these cells are repeated in dlf_csv_header; change both
                // together or the CSV columns shift against their titles.
                r.cells = {
                    {"file", std::string(file_name)},
                    {"line", std::to_string(st.line)},
                    {"sequence_number", std::to_string(seq_number)},
                    {"dut_type", dlf_get(s.header, "SINNM")},
                    {"serial", dlf_get(s.header, "SSRLN")},
                    {"sequence", dlf_get(s.header, "SSQNM")},
                    {"spec_type", dlf_get(s.header, "SSPTY")},
                    {"sequence_start", dlf_get(s.header, "SSSDT")},
                    {"sequence_start_iso", dlf_iso_date(dlf_get(s.header, "SSSDT"))},
                    {"test", dlf_get(t.header, "TTSNM")},
                    {"test_label", dlf_get(t.header, "TTSBL")},
                    {"test_status", dlf_get(t.footer, "TTSES")},
                    {"section", st.section},
                };
                for (const Column& c : STEP_COLUMNS)
                    r.cells.emplace_back(c.name, dlf_get(st.fields, c.tag));
                fn(r);
            }
        }
    }
}

}  // namespace

// Converts a log date to ISO form, or gives "" when its shape or a range is wrong. "03/15/124
// 093000" has year digits 124, so 1900 + 124 gives 2024-03-15T09:30:00.
std::string dlf_iso_date(std::string_view date)
{
    if (!is_date(date))
        return "";
    const std::size_t y = date.size() - 13;
    auto number = [&date](std::size_t from, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v * 10 + (date[from + i] - '0');
        return v;
    };
    const int year = number(6, y);
    const std::string_view t = date.substr(7 + y, 6);
    const int month = number(0, 2), day = number(3, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || number(7 + y, 2) > 23 || number(9 + y, 2) > 59 ||
        number(11 + y, 2) > 59)
        return "";
    char text[32];
    // The pieces are not null-terminated; the precision in %.2s is what stops each read after two
    // characters.
    std::snprintf(text, sizeof text, "%04d-%.2s-%.2sT%.2s:%.2s:%.2s", 1900 + year, date.data(), date.data() + 3,
                  t.data(), t.data() + 2, t.data() + 4);
    return text;
}

// Returns the first match. An absent tag and one with an empty value look the same to the caller.
std::string dlf_get(const DlfFields& fields, std::string_view tag)
{
    for (const auto& [t, v] : fields) {
        if (t == tag)
            return v;
    }
    return "";
}

// Warnings do not count: a log with interrupted runs or a torn last line is still well formed, and
// so is an empty one.
bool DlfLog::malformed() const
{
    return std::any_of(findings.begin(), findings.end(), [](const DlfFinding& i) { return !i.warning; });
}

std::string DlfLog::first_error() const
{
    for (const DlfFinding& i : findings) {
        if (!i.warning)
            return "line " + std::to_string(i.line) + ": " + i.text;
    }
    return "";
}

// Parses a whole log held in memory. Empty content gives a log without sequences or findings.
DlfLog read_dlf(std::string_view content)
{
    DlfLog log;
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    bool torn = false;
    while (pos < content.size()) {
        const auto nl = content.find('\n', pos);
        // Text after the last newline is taken for a record whose writing was interrupted; it is
        // kept in lines so that its number can be reported.
        if (nl == std::string_view::npos) {
            torn = true;
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The torn line is not parsed. The subtraction cannot wrap, since torn implies that at least
    // one line was added.
    const std::size_t whole = torn ? lines.size() - 1 : lines.size();
    Reader reader(log);
    for (std::size_t i = 0; i < whole && !reader.failed(); ++i) {
        const bool has_next = i + 1 < whole;
        reader.line(static_cast<int>(i + 1), lines[i], has_next ? lines[i + 1] : "", has_next);
    }
    if (torn && !reader.failed())
        log.findings.push_back({static_cast<int>(lines.size()), "last line is cut short (ignored)", true});
    // Comes after the torn-line warning, so the findings stay in the order of the file.
    reader.end(static_cast<int>(lines.size()));
    return log;
}

// Returns 0, or -1 when the file cannot be opened or read; then *out is left untouched and the
// reason goes to why, which may be null. Format errors still return 0 and are found in the log's
// findings.
int read_dlf_file(const std::string& path, DlfLog* out, std::string* why)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (why)
            *why = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        if (why)
            *why = "cannot read " + path + ": " + std::strerror(err);
        return -1;
    }
    *out = read_dlf(text);
    return 0;
}

std::string dlf_summary(const DlfSequence& s)
{
    // 22 lines at most, so that with vrxlog's title and a blank line one
    // sequence fills no more than a 24-line screen.
    constexpr int MAX_TESTS = 6;
    // The limits make up the 22 lines: 4 up to the test count, 6 + 1 for tests, 1 + 4 + 1 for
    // failed steps, 1 + 3 + 1 for instruments.
    constexpr int MAX_FAILED = 4;
    constexpr int MAX_EQUIPMENT = 3;
    std::string out;
    // Cutting at 79 characters keeps a long value from wrapping and using up a second screen line.
    auto line = [&out](const std::string& text) { out += text.substr(0, 79) + "\n"; };
    line("DUT " + dlf_get(s.header, "SINNM") + "  serial " + dlf_get(s.header, "SSRLN") +
         "  sequence " + dlf_get(s.header, "SSQNM") + " rev " + dlf_get(s.header, "SSQVN") + " (" +
         dlf_get(s.header, "SSQTM") + ")");
    line("  started " + dlf_get(s.header, "SSSDT") + "  by " + dlf_get(s.header, "SUSER") +
         "  on " + dlf_get(s.header, "SSTSN"));
    line(s.complete ? "  ended " + dlf_get(s.footer, "SSEDT") + "  status " + dlf_get(s.footer, "SSQES")
                    : std::string("  INCOMPLETE: the sequence has no footer"));

    line("  tests: " + std::to_string(s.tests.size()));
    int shown = 0;
    for (const DlfTest& t : s.tests) {
        // With 8 tests, six are listed and the seventh pass prints "... and 2 more" and stops.
        if (shown++ == MAX_TESTS) {
            line("    ... and " + std::to_string(s.tests.size() - MAX_TESTS) + " more");
            break;
        }
        int failed = 0;
        for (const DlfStep& st : t.steps)
            failed += dlf_get(st.fields, "PRSLT") == "F";
        char text[160];
        // Width and precision are equal, so names are both padded and cut and the columns stay
        // aligned.
        std::snprintf(text, sizeof text, "    %-20.20s %-24.24s steps %3zu  failed %3d",
                      dlf_get(t.header, "TTSNM").c_str(),
                      t.ended ? dlf_get(t.footer, "TTSES").c_str() : "(no end)", t.steps.size(), failed);
        line(text);
    }

    // Every failed step is collected, though few are shown, because the total is printed first.
    std::vector<std::string> failed;
    for (const DlfTest& t : s.tests) {
        for (const DlfStep& st : t.steps) {
            if (dlf_get(st.fields, "PRSLT") != "F")
                continue;
            failed.push_back("    " + dlf_get(t.header, "TTSNM") + " " + st.section + " #" +
                             dlf_get(st.fields, "PSTPN") + " " + dlf_get(st.fields, "PSTPD") + ": " +
                             dlf_get(st.fields, "PMSVL") + " " + dlf_get(st.fields, "PMSVU") + " [" +
                             dlf_get(st.fields, "PLWSV") + " .. " + dlf_get(st.fields, "PHISV") + "]");
        }
    }
    line("  failed steps: " + std::to_string(failed.size()));
    for (std::size_t i = 0; i < failed.size() && i < MAX_FAILED; ++i)
        line(failed[i]);
    if (failed.size() > MAX_FAILED)
        line("    ... and " + std::to_string(failed.size() - MAX_FAILED) + " more");

    line("  instruments used: " + std::to_string(s.equipment.size()));
    for (std::size_t i = 0; i < s.equipment.size() && i < MAX_EQUIPMENT; ++i) {
        const DlfFields& e = s.equipment[i];
        line("    " + dlf_get(e, "CEQNM") + " " + dlf_get(e, "CIDDD") + "  pool " + dlf_get(e, "CIDTN") +
             "  serial " + dlf_get(e, "CSRLN") + "  due " + dlf_get(e, "CCLDD"));
    }
    if (s.equipment.size() > MAX_EQUIPMENT)
        line("    ... and " + std::to_string(s.equipment.size() - MAX_EQUIPMENT) + " more");
    return out;
}

// The title row for dlf_csv, kept separate so that the rows of several logs can follow one header.
std::string dlf_csv_header()
{
    std::string out;
    const char* context[] = {"file", "line", "sequence_number", "dut_type", "serial", "sequence",
                             "spec_type", "sequence_start", "sequence_start_iso", "test", "test_label",
                             "test_status", "section"};
    for (const char* c : context)
        out += std::string(out.empty() ? "" : ",") + c;
    for (const Column& c : STEP_COLUMNS)
        out += std::string(",") + c.name;
    return out + "\n";
}

std::string dlf_csv(const DlfLog& log, std::string_view file_name)
{
    std::string out;
    for_each_step(log, file_name, [&out](const StepRecord& r) {
        bool first = true;
        for (const auto& [name, value] : r.cells) {
            if (!first)
                out += ',';
            first = false;
            out += csv_cell(value);
        }
        out += "\n";
    });
    return out;
}

// Writes the records without the enclosing brackets, which are left to the caller. *first must be
// true before the first log and is carried from call to call, so commas fall correctly between the
// records of several logs.
std::string dlf_json_records(const DlfLog& log, std::string_view file_name, bool* first)
{
    std::string out;
    for_each_step(log, file_name, [&](const StepRecord& r) {
        // The separator goes before a record, so no comma trails after the last one, and a log
        // without steps adds nothing and leaves *first as it was.
        out += *first ? "\n  {" : ",\n  {";
        *first = false;
        bool first_cell = true;
        for (const auto& [name, value] : r.cells) {
            out += first_cell ? "" : ", ";
            first_cell = false;
            out += json_string(name) + ": " + json_string(value);
        }
        out += "}";
    });
    return out;
}

}  // namespace vrx
