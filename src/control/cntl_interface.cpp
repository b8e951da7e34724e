/*
 * Keeps one checked control file open and answers queries for its tests, variables, texts, tables,
 * steps and sequences by seeking back into it. Opening runs the checker, which fills an index of
 * labels with their offsets and lines; later calls seek to a stored place and confirm that the
 * expected tokens are still there. The calls share the one record cf: CntlBegin or CntlUtil has to
 * choose a test first, and a first-step call sets the section and step that scoped lookups and
 * CntlNextStep work from. A failed seek or a mismatch closes the file until it is opened again.
 */
#include "control/cntl_interface.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "core/trace.h"
#include "datalog/datalog.h"
#include "platform/brk.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/menu_box.h"
#include "ui/menu_init.h"

namespace vrx {

namespace {

constexpr const char* CHECKING_TITLE = "CHECKING CONTROL FILE  - PLEASE WAIT";
// Longer test headers are cut to this many characters before they are logged.
constexpr std::size_t HEADER_MAX = 60;

// An offset below zero means that no place is noted. The line travels with the offset because a
// seek alone cannot tell the lexer which line it landed on.
struct Position {
    long offset = -1;
    int line = 1;
};

struct OpenFile {
    std::FILE* file = nullptr;
    std::unique_ptr<CntlStream> stream;
    std::string path;
    std::string dut_type;
    ControlIndex index;
    // An index into index.tests, or -1 while no test is chosen.
    int current_test = -1;
    // section, step and next_step stand on the block's keyword, while next_table stands on the
    // last number handed out, which CntlTabNext reads again to go on from there.
    Position section, step, next_step, next_table;
    std::string spec_type;
    // When false, open_cntlfile accepts a missing control file.
    bool types_from_file = true;
    // The arrays of get_proc and get_test, owned here until the next call.
    std::vector<std::string> proc_labels;
    // The pointers lead into the strings of proc_labels, so a change to those strings calls for a
    // new array; the test arrays below follow the same rule.
    std::vector<char*> proc_array;
    std::vector<std::string> test_names, test_functions;
    std::vector<char*> names_array, functions_array;
};
OpenFile cf;

int not_opened()
{
    return record_error("CONTROL ERROR-> CONTROL FILE '%s%s' NOT OPENED", cf.dut_type.c_str(),
                        ".CON");
}

// The index, the path and the current test stay as they are. That is why get_proc can still answer
// after a failed seek, and why not_opened can still name the DUT.
void close_file()
{
    if (cf.file)
        std::fclose(cf.file);
    cf.file = nullptr;
    cf.stream.reset();
}

// A position that cannot be reached, its message recorded: the file is no
// longer trusted, so it is closed and every later query reports it as not
// opened.
int seek_failed()
{
    close_file();
    // Only an operator at the screen can acknowledge it; a tool has none.
    // Shown last: the wait for the key is where a break may arrive.
    if (screen_is_up())
        popup_warning("FILE I/O ERROR");
    return -1;
}
// The tokens at a checked offset are not what the check saw: the file was
// changed under the station.
int file_changed()
{
    (void)record_error("CONTROL ERROR-> CONTROL FILE '%s%s' CHANGED SINCE ITS CHECK",
                       cf.dut_type.c_str(), ".CON");
    return seek_failed();
}

// Seeks and reads the token there. 0, 1 when the offset cannot be reached,
// -1 after a lexer error.
int seek_token(TokenState& ts, const Position& at)
{
    // No message is recorded here, because the callers name the block they were looking for.
    if (!cf.stream || cf.stream->seek(at.offset) != 0)
        return 1;
    // Set before the read, so that the lexer counts on from the line of the block and not from
    // wherever ts was before.
    ts.line = at.line;
    return get_token(ts, 1) == 0 ? 0 : -1;
}

// Reads the next token and tells whether it has the class.
bool expect(TokenState& ts, TokenClass cls) { return get_token(ts, 0) == 0 && ts.cls == cls; }

// Positions ts on the first token inside the block of the scope.
int position(TokenState& ts, std::int16_t scope)
{
    if (!cf.stream)
        return not_opened();
    if (cf.current_test < 0)
        return record_error("CONTROL ERROR-> ROUTINE CntlBegin() MUST BE CALLED");
    ts.stream = cf.stream.get();
    if (scope == SCOPE_TEST) {
        // The index is in range: make_current took it from this same list, and cntl_setup resets
        // the list and current_test together.
        const LabelNode& node = cf.index.tests[static_cast<std::size_t>(cf.current_test)];
        const int r = seek_token(ts, Position{node.offset, node.line});
        if (r > 0) {
            (void)record_error("CONTROL ERROR-> %s TEST OFFSET NOT FOUND", node.label.c_str());
            return seek_failed();
        }
        if (r < 0)
            return -1;
        // A seek can succeed in an edited file, so the label found there is compared with the
        // indexed one. The last get_token moves past the "(" to the first token inside.
        if (!ts.is(TOK_LABEL) || ts.view() != node.label || !expect(ts, TOK_LPAREN) ||
            get_token(ts, 0) != 0)
            return file_changed();
        return 0;
    }
    if (scope != SCOPE_SECTION && scope != SCOPE_STEP)
        return record_error("CONTROL ERROR-> INVALID VARIABLE TYPE PASSED");
    const bool section = scope == SCOPE_SECTION;
    const Position& at = section ? cf.section : cf.step;
    if (at.offset < 0)
        return record_error(section ? "CONTROL ERROR-> NO CURRENT SECTION BLOCK"
                                    : "CONTROL ERROR-> NO CURRENT STEP BLOCK");
    const int r = seek_token(ts, at);
    if (r > 0) {
        (void)record_error(section ? "CONTROL ERROR-> SECTION OFFSET NOT FOUND"
                                   : "CONTROL ERROR-> STEP OFFSET NOT FOUND");
        return seek_failed();
    }
    if (r < 0)
        return -1;
    // A section reads "SECTION = label (" and a step "STEP = number (", which is why the token
    // class asked for depends on the scope.
    if (!ts.is_keyword(section ? KW_SECTION : KW_STEP) || !expect(ts, TOK_EQUAL) ||
        !expect(ts, section ? TOK_LABEL : TOK_NUMBER) || !expect(ts, TOK_LPAREN) ||
        get_token(ts, 0) != 0)
        return file_changed();
    return 0;
}

// From the current token, the next keyword `kw` at this depth: 0 there, 1 at
// the end of the block, -1 after a lexer error.
int next_keyword(TokenState& ts, Keyword kw)
{
    for (;;) {
        switch (ts.cls) {
        // The end of the file ends the search like a closing parenthesis, with no error recorded.
        case TOK_EOF: return 1;
        case TOK_LPAREN:
            // A nested block holds nothing of this level.
            if (skip_checked_block(ts) != 0)
                return file_changed();
            break;
        case TOK_RPAREN: return 1;
        case TOK_KEYWORD:
            if (ts.kind == kw)
                return 0;
            break;
        default: break;
        }
        if (get_token(ts, 0) != 0)
            return -1;
    }
}

// Walks the blocks of keyword `kw` from the current token at this depth:
// `match` is called on each, right after its keyword, and answers -1 (an
// error, recorded), 1 (this is the one: stop) or 0 (go on). 1 when one was
// found, 0 when none was, -1 on error.
template <class Match>
int scan_blocks(TokenState& ts, Keyword kw, Match&& match)
{
    for (;;) {
        const int r = next_keyword(ts, kw);
        if (r != 0)
            return r < 0 ? -1 : 0;
        // match must have moved ts past the keyword before it answers 0; otherwise next_keyword
        // would stop on the same keyword again and the loop would not end.
        if (const int m = match(); m != 0)
            return m;
    }
}

// The labelled block `kw = label ( ... )` from the current token: 1 with
// ts on its "(" and *at on its keyword, 0 when there is none, -1 on error.
int find_labelled_block(TokenState& ts, Keyword kw, std::string_view label, Position* at)
{
    // The position is noted before anything more is read, while ts still stands on the keyword.
    // *at is overwritten for each candidate, so it is meaningful to the caller when the result is
    // 1.
    return scan_blocks(ts, kw, [&] {
        *at = Position{ts.offset, ts.line};
        if (!expect(ts, TOK_EQUAL) || !expect(ts, TOK_LABEL))
            return file_changed();
        // Kept in a local because the next expect replaces the token that view() shows.
        const bool match = ts.view() == label;
        if (!expect(ts, TOK_LPAREN))
            return file_changed();
        if (match)
            return 1;
        // The skip ends on the block's own ")". Without the extra read next_keyword would take
        // that for the end of the enclosing block and miss the blocks behind it.
        if (skip_checked_block(ts) || get_token(ts, 0))
            return file_changed();
        return 0;
    });
}

// Compares labels exactly, case included, and the first of two equal labels wins.
int find_test(std::string_view label)
{
    for (std::size_t i = 0; i < cf.index.tests.size(); ++i) {
        if (cf.index.tests[i].label == label)
            return static_cast<int>(i);
    }
    return -1;
}

// The positions belong to one test. If they outlived a change of test, a step or section lookup
// would read from the block of the earlier one.
void forget_positions()
{
    cf.section = cf.step = cf.next_step = cf.next_table = Position{};
}

// On failure the earlier test stays current with its positions, since nothing is changed until the
// label has been found.
int make_current(const char* label)
{
    if (!cf.stream)
        return record_error("CONTROL ERROR-> CONTROL FILE '%s%s' NOT FOUND", cf.dut_type.c_str(),
                            ".CON");
    const int i = label ? find_test(label) : -1;
    if (i < 0)
        return record_error("CONTROL ERROR-> TEST '%s' NOT FOUND", label ? label : "");
    cf.current_test = i;
    forget_positions();
    return 0;
}

// The strings of the TEXT block `label` in the scope: 1 found, 0 not there,
// -1 on a failure (recorded).
int search_text(const char* label, std::vector<std::string>* strings, std::int16_t scope)
{
    TokenState ts;
    if (position(ts, scope))
        return -1;
    return scan_blocks(ts, KW_TEXT, [&] {
        bool matched = false;
        // Emptied for each block, so that strings gathered from one block do not run into those of
        // the next.
        strings->clear();
        if (extract_text(ts, label, &matched, strings))
            return -1;
        return matched ? 1 : 0;
    });
}

// Turns "not there" into a recorded error that names the calling routine. Unlike search_text, it
// answers 0 when the block is found.
int find_text(const char* label, std::vector<std::string>* strings, std::int16_t scope,
              const char* routine)
{
    const int found = search_text(label, strings, scope);
    if (found != 0)
        return found > 0 ? 0 : -1;
    return record_error("CONTROL ERROR-> TEXT BLOCK %s NOT FOUND, %s() FAILED", label, routine);
}

// The record is emptied before the stream is checked, so after a failure the caller finds null
// pointers and not the previous step's texts.
bool clear_spec(StepSpec* spec)
{
    if (!spec) {
        (void)record_error("CONTROL ERROR-> NO STEP RECORD PASSED");
        return false;
    }
    *spec = StepSpec{0, nullptr, {0, 0, 0, 0}, {0, 0, 0, 0}, nullptr, nullptr};
    if (!cf.stream) {
        (void)not_opened();
        return false;
    }
    return true;
}

// Copies an extracted step into the caller's spec, the texts into the
// memory list.
bool fill_spec(const StepValues& v, StepSpec* spec)
{
    spec->number = static_cast<std::int16_t>(v.number);
    if (v.has_name && !(spec->name = cntl_strdup(v.name)))
        return false;
    if (v.has_spec) {
        std::copy(v.spec.tolerance.begin(), v.spec.tolerance.end(), spec->tolerance);
        std::copy(v.spec.absolute.begin(), v.spec.absolute.end(), spec->absolute);
        // A spectype block without a unit is still a spec: an empty unit, not
        // the null that stands for "no limits for this sequence".
        if (!(spec->unit = cntl_strdup(v.spec.has_unit ? v.spec.unit : std::string())))
            return false;
    }
    if (v.has_advertised) {
        auto* adv = static_cast<AdvertisedSpec*>(cntl_alloc(sizeof(AdvertisedSpec)));
        if (!adv)
            return false;
        std::copy(v.advertised.tolerance.begin(), v.advertised.tolerance.end(), adv->tolerance);
        std::copy(v.advertised.absolute.begin(), v.advertised.absolute.end(), adv->absolute);
        // Set here because no copy follows when the unit is absent. Unlike spec->unit, a missing
        // advertised unit stays null.
        adv->unit = nullptr;
        if (v.advertised.has_unit && !(adv->unit = cntl_strdup(v.advertised.unit)))
            return false;
        // Attached last, so a failed copy of the unit leaves spec->advertised null and not half
        // filled.
        spec->advertised = adv;
    }
    return true;
}

// Parses the step at the current STEP keyword into spec and notes where the
// next step is, when one follows at once.
StepSpec* read_step(TokenState& ts, StepSpec* spec)
{
    // Noted before the step is parsed, so step-scope lookups refer to this step even when the
    // extraction fails.
    cf.step = Position{ts.offset, ts.line};
    cf.next_step = Position{};
    StepValues values;
    if (extract_step(ts, cf.spec_type, &values))
        return nullptr;
    // After the extraction ts stands behind the step. With "STEP = 1 (...) STEP = 2 (...) )" the
    // first read notes the second step; the second read finds ")" and leaves the offset at -1,
    // which ends the walk. Anything other than STEP at this point ends it too.
    if (ts.is_keyword(KW_STEP))
        cf.next_step = Position{ts.offset, ts.line};
    return fill_spec(values, spec) ? spec : nullptr;
}

StepSpec* first_step(const char* argument, StepSpec* spec, bool log)
{
    // A table being read value by value keeps its place across the walk.
    cf.section = cf.step = cf.next_step = Position{};
    if (!clear_spec(spec))
        return nullptr;
    TokenState ts;
    if (position(ts, SCOPE_TEST))
        return nullptr;
    const std::string_view arg = argument ? argument : "";
    const auto bar = arg.find('|');
    // The argument may carry a suffix for the log: "AMPL|CH1" looks up section AMPL and logs
    // "AMPL-CH1". Without a bar the whole argument is the label.
    const std::string_view wanted = arg.substr(0, bar);
    Position at;
    const int found = find_labelled_block(ts, KW_SECTION, wanted, &at);
    if (found <= 0) {
        if (found == 0)
            (void)record_error("CONTROL ERROR-> CAN NOT FIND SECTION BLOCK");
        return nullptr;
    }
    // Set before the steps are looked for, so a section that has none is still current for
    // section-scope lookups although the call fails.
    cf.section = at;
    // Moves off the "(" on which the search stopped; from there next_keyword would skip the whole
    // section as a nested block.
    if (get_token(ts, 0))
        return nullptr;
    const int r = next_keyword(ts, KW_STEP);
    if (r != 0) {
        if (r > 0)
            (void)record_error("CONTROL ERROR-> CAN NOT FIND STEP BLOCK");
        return nullptr;
    }
    if (!read_step(ts, spec))
        return nullptr;
    // Logged after the first step has been read, so a section that could not be started leaves no
    // label in the log.
    if (log) {
        std::string shown(wanted);
        if (bar != std::string_view::npos)
            shown += "-" + std::string(arg.substr(bar + 1));
        if (log_section_label(shown.c_str()) == -1)
            return nullptr;
    }
    return spec;
}

// Builds a null-terminated array that points into storage. It has to be called again after storage
// changes, as the old pointers may then be stale.
void set_array(std::vector<std::string>& storage, std::vector<char*>& array)
{
    array.clear();
    for (std::string& s : storage)
        array.push_back(s.data());
    array.push_back(nullptr);
}

}  // namespace

// ---- opening ------------------------------------------------------------------


int open_cntlfile()
{
    // The earlier file is closed and its index dropped before the new name is checked, so a
    // failure here leaves no file open, not even the old one.
    trace_monitor("open_cntlfile()");
    (void)init_cntlfile();
    cntl_setup();
    cf.dut_type = run().dut.name;
    if (check_path_name(run().dut.name, "DUT NAME") != 0)
        return -1;
    const std::string name = run().dut.name + ".CON";
    std::string path;
    std::FILE* f = open_system_file(name, run().dut.name.c_str(), "control\\", &path, "rb");
    if (!f) {
        // The missing file is allowed in this mode, so any error recorded by the attempt is
        // cleared. A result of 0 therefore does not prove that a file is open; cntl_is_open()
        // tells.
        if (!cf.types_from_file) {
            clear_error();
            return 0;
        }
        return record_error("CONTROL ERROR-> UNABLE TO OPEN CONTROL FILE '%s'", path.c_str());
    }
    return cntl_open_stream(f, path, run().dut.name);
}

int cntl_open_stream(std::FILE* file, std::string_view path, std::string_view dut_type)
{
    // Owned from the start: closed on every way out, a break during any
    // traced call (the trace pause is a poll point) included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(file, std::fclose);
    (void)init_cntlfile();
    cntl_setup();
    cf.dut_type = dut_type;
    cf.path = path;
    if (!file)
        return record_error("CONTROL ERROR-> UNABLE TO OPEN CONTROL FILE '%s'", cf.path.c_str());
    // The check has to start at the top of the file, wherever the caller left it.
    std::rewind(file);
    show_title(CHECKING_TITLE, cf.path.c_str());
    auto stream = std::make_unique<CntlStream>(file);
    // Stream and index are built in locals and reach cf after the check has passed, so a break or
    // a failed check does not leave an unchecked file in use.
    ControlIndex index;
    const int r = begin(*stream, CHECK_MODE, &index);
    clear_title();
    if (r != 0) {
        cntl_setup();
        return -1;
    }
    // File, stream and index change hands together. From release() on, close_file() is what closes
    // the file.
    CriticalSection cs;
    cf.file = owned.release();
    cf.stream = std::move(stream);
    cf.index = std::move(index);
    return 0;
}

// Closes the file but keeps the index; the callers here follow it with cntl_setup() to drop that
// as well.
int init_cntlfile()
{
    trace_monitor("init_cntlfile()");
    close_file();
    return 0;
}

void cntl_setup()
{
    trace_monitor("cntl_setup()");
    // The current test and the positions refer to the index, so they are reset with it. The path,
    // the DUT type, the spec type and types_from_file are kept.
    cf.index = ControlIndex{};
    forget_positions();
    cf.current_test = -1;
}

// Strings and records handed out by CntlVar, CntlText, CntlMText or the step calls come from the
// memory list that cntl_free() releases, so they must not be used afterwards.
void cntl_release()
{
    (void)init_cntlfile();
    cntl_setup();
    cntl_free();
}

bool cntl_is_open() { return cf.stream != nullptr; }
const std::string& cntl_path() { return cf.path; }
const std::string& cntl_revision() { return cf.index.revision; }
// Null means an empty label. The value is read when a step is extracted, so a change applies from
// the next step on and not to one already returned.
void cntl_set_spec_type(const char* label) { cf.spec_type = label ? label : ""; }
const std::string& cntl_spec_type() { return cf.spec_type; }
void cntl_set_types_from_file(bool from_file) { cf.types_from_file = from_file; }

// ---- the current test ---------------------------------------------------------------

int CntlBegin(const char* label)
{
    trace_monitor("CntlBegin()");
    // The new test is current from here on, even if reaching its block or logging it fails further
    // down.
    if (make_current(label))
        return -1;
    TokenState ts;
    // A test whose block cannot be reached cannot run; its error stays.
    if (position(ts, SCOPE_TEST))
        return -1;
    std::string header;
    const int r = next_keyword(ts, KW_HEADER);
    if (r < 0)
        return -1;
    if (r == 0) {
        if (get_token(ts, 0))
            return -1;
        // A test without a header, or with something other than a string after the keyword, is
        // logged with an empty header.
        if (ts.is(TOK_STRING))
            header.assign(ts.view().substr(0, HEADER_MAX));
    }
    return log_test_label(label, header.c_str()) == -1 ? -1 : 0;
}

// Chooses the test from the index alone: nothing is logged and the file is not read, so a changed
// block shows up at the first lookup.
int CntlUtil(const char* label)
{
    trace_monitor("CntlUtil()");
    return make_current(label);
}

// Leaves the current test and its positions alone, so it can be asked in the middle of a step
// walk.
bool cntl_has_test(const char* label) { return label && find_test(label) >= 0; }

// ---- variables, texts, tables -----------------------------------------------------

int CntlVar(const char* label, VarRecord* out, std::int16_t scope)
{
    trace_monitor("CntlVar()");
    if (!out)
        return record_error("CONTROL ERROR-> NO VARIABLE RECORD PASSED");
    *out = VarRecord{nullptr, 0.0};
    if (!label)
        label = "";
    TokenState ts;
    if (position(ts, scope))
        return -1;
    const int found = scan_blocks(ts, KW_VARIABLE, [&] {
        bool matched = false, has_unit = false;
        double value = 0;
        std::string unit;
        if (extract_variable(ts, label, &matched, &value, &unit, &has_unit))
            return -1;
        if (!matched)
            return 0;
        // Stored before the unit is copied, so if that copy fails the call returns -1 with the
        // value already in place. A variable without a unit keeps the null set above.
        out->value = value;
        if (has_unit && !(out->unit = cntl_strdup(unit)))
            return -1;
        return 1;
    });
    if (found != 0)
        return found > 0 ? 0 : -1;
    return record_error("CONTROL ERROR-> CntlVar VARIABLE '%s' NOT FOUND", label);
}

// The lookup for variables that may be absent. It answers 1 when found, 0 when not and -1 on
// failure, whereas CntlVar answers 0 when found and records an error when not.
int cntl_find_var(const char* label, std::int16_t scope, VarRecord* out)
{
    *out = VarRecord{nullptr, 0.0};
    // With no file, test, section or step to look in, the answer is "not there"; position() would
    // record an error for the same state.
    if (!cf.stream || cf.current_test < 0)
        return 0;
    if ((scope == SCOPE_SECTION && cf.section.offset < 0) || (scope == SCOPE_STEP && cf.step.offset < 0))
        return 0;
    TokenState ts;
    if (position(ts, scope))
        return -1;
    return scan_blocks(ts, KW_VARIABLE, [&] {
        bool matched = false, has_unit = false;
        double value = 0;
        std::string unit;
        if (extract_variable(ts, label ? label : "", &matched, &value, &unit, &has_unit))
            return -1;
        if (!matched)
            return 0;
        out->value = value;
        if (has_unit && !(out->unit = cntl_strdup(unit)))
            return -1;
        return 1;
    });
}

int CntlText(const char* label, char** out, std::int16_t scope)
{
    trace_monitor("CntlText()");
    if (!out)
        return record_error("CONTROL ERROR-> NO TEXT POINTER PASSED");
    *out = nullptr;
    std::vector<std::string> strings;
    if (find_text(label ? label : "", &strings, scope, "CntlText"))
        return -1;
    // Hands out the first string of the block. A block without strings gives an empty text, so a
    // null *out means failure.
    if (!(*out = cntl_strdup(strings.empty() ? std::string() : strings.front())))
        return -1;
    return 0;
}

// Returns the number of strings, so 0 is a success with an empty list and -1 a failure.
int CntlMText(const char* label, char*** out, std::int16_t scope)
{
    trace_monitor("CntlMText()");
    if (!out)
        return record_error("CONTROL ERROR-> NO TEXT POINTER PASSED");
    *out = nullptr;
    std::vector<std::string> strings;
    if (find_text(label ? label : "", &strings, scope, "CntlMText"))
        return -1;
    // One pointer more than there are strings: three strings take four entries, the last being the
    // null end mark.
    auto** array = static_cast<char**>(cntl_alloc((strings.size() + 1) * sizeof(char*)));
    if (!array)
        return -1;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (!(array[i] = cntl_strdup(strings[i])))
            return -1;
    }
    // The end mark and *out are set after all copies have succeeded, so a failure part way leaves
    // *out null.
    array[strings.size()] = nullptr;
    *out = array;
    return static_cast<int>(strings.size());
}

// A missing block is answered with 0 and no recorded error, unlike in CntlMText. The strings are
// the caller's own and do not depend on the memory list.
int cntl_text_list(const char* label, std::int16_t scope, std::vector<std::string>* out)
{
    trace_monitor("CntlMText()");
    out->clear();
    const int found = search_text(label ? label : "", out, scope);
    // The last block looked at may have left strings behind although its label did not match.
    if (found <= 0)
        out->clear();
    return found;
}

double* CntlTabFirst(const char* label, double* out)
{
    trace_monitor("CntlTabFirst()");
    // Ends any earlier table walk first, so that after a failure CntlTabNext does not go on in the
    // old table.
    cf.next_table = Position{};
    if (!out) {
        (void)record_error("CONTROL ERROR-> NO TABLE VALUE POINTER PASSED");
        return nullptr;
    }
    const std::string_view wanted = label ? label : "";
    TokenState ts;
    // Tables are searched for directly inside the test block, whichever section or step is
    // current.
    if (position(ts, SCOPE_TEST))
        return nullptr;
    Position at;
    const int found = find_labelled_block(ts, KW_TABLE, wanted, &at);
    if (found < 0)
        return nullptr;
    if (found > 0) {
        if (!expect(ts, TOK_NUMBER)) {
            (void)file_changed();
            return nullptr;
        }
        if (token_number(ts.kind, ts.text, out))
            return nullptr;
        cf.next_table = Position{ts.offset, ts.line};
        return out;
    }
    (void)record_error("CONTROL ERROR-> TABLE '%.*s' NOT FOUND", static_cast<int>(wanted.size()),
                       wanted.data());
    return nullptr;
}

double* CntlTabNext(double* out)
{
    trace_monitor("CntlTabNext()");
    if (cf.next_table.offset < 0) {
        (void)record_error("CONTROL ERROR-> ROUTINE CntlTabFirst() MUST BE CALLED");
        return nullptr;
    }
    if (!out) {
        (void)record_error("CONTROL ERROR-> NO TABLE VALUE POINTER PASSED");
        return nullptr;
    }
    if (!cf.stream) {
        (void)not_opened();
        return nullptr;
    }
    TokenState ts(*cf.stream);
    const int r = seek_token(ts, cf.next_table);
    if (r > 0) {
        (void)record_error("CONTROL ERROR-> TABLE OFFSET NOT FOUND");
        (void)seek_failed();
        return nullptr;
    }
    if (r < 0)
        return nullptr;
    // Starts on the value handed out last and looks for a comma behind it. In "(1.5, 2, 7)" after
    // 2 was given, the call reads 2, the comma and 7, and notes the place of 7; the call after
    // that finds ")" and reports the end.
    if (!ts.is(TOK_NUMBER) || get_token(ts, 0) != 0) {
        (void)file_changed();
        return nullptr;
    }
    // next_table is not moved at the end, so a further call gives the same answer, and *out still
    // holds the last value.
    if (!ts.is(TOK_COMMA)) {
        // The end of the table is told, not left for the caller to guess.
        (void)record_error("CONTROL ERROR-> NO MORE TABLE VALUES");
        return nullptr;
    }
    if (!expect(ts, TOK_NUMBER)) {
        (void)file_changed();
        return nullptr;
    }
    if (token_number(ts.kind, ts.text, out))
        return nullptr;
    cf.next_table = Position{ts.offset, ts.line};
    return out;
}

int cntl_text(const char* label, std::string* out)
{
    char* text = nullptr;
    if (CntlText(label, &text, SCOPE_TEST) == -1)
        return -1;
    *out = text;
    return 0;
}

// Looks at test level and drops the unit. *out is left untouched when the variable is not found.
int cntl_number(const char* label, double* out)
{
    VarRecord var{};
    if (CntlVar(label, &var, SCOPE_TEST) == -1)
        return -1;
    *out = var.value;
    return 0;
}

// ---- the step walk ----------------------------------------------------------------

StepSpec* CntlFirstStep(const char* section, StepSpec* spec)
{
    trace_monitor("CntlFirstStep()");
    return first_step(section, spec, true);
}

// The same walk as CntlFirstStep without the log entry. Both use the same positions, so starting
// one ends a walk begun by the other.
StepSpec* CntlFirstUtil(const char* section, StepSpec* spec)
{
    trace_monitor("CntlFirstUtil()");
    return first_step(section, spec, false);
}

StepSpec* CntlNextStep(StepSpec* spec)
{
    trace_monitor("CntlNextStep()");
    if (!clear_spec(spec))
        return nullptr;
    if (cf.next_step.offset < 0) {
        (void)record_error("CONTROL ERROR-> NO MORE STEP");
        return nullptr;
    }
    // The stream is open here, since clear_spec() has just checked it.
    TokenState ts(*cf.stream);
    const Position at = cf.next_step;
    // Cleared before the read, so a failure ends the walk; the next call reports that there is no
    // more step and does not try this one again.
    cf.next_step = Position{};
    const int r = seek_token(ts, at);
    if (r > 0) {
        (void)record_error("CONTROL ERROR-> TEST OFFSET NOT FOUND");
        (void)seek_failed();
        return nullptr;
    }
    if (r < 0)
        return nullptr;
    if (!ts.is_keyword(KW_STEP)) {
        (void)file_changed();
        return nullptr;
    }
    return read_step(ts, spec);
}

// ---- sequences -----------------------------------------------------------------------

int get_proc(char*** out)
{
    trace_monitor("get_proc()");
    if (cf.index.sequences.empty())
        return record_error("CONTROL ERROR-> NO SEQUENCE SECTION");
    cf.proc_labels.clear();
    // The labels are changed to upper case in the index itself, so a later get_test searches the
    // upper-case forms.
    for (LabelNode& node : cf.index.sequences) {
        to_upper(node.label);
        cf.proc_labels.push_back(node.label);
    }
    set_array(cf.proc_labels, cf.proc_array);
    if (out)
        *out = cf.proc_array.data();
    return static_cast<int>(cf.index.sequences.size());
}

int get_test(const char* sequence, char*** names, char*** functions)
{
    trace_monitor("get_test()");
    // The vectors behind the arrays of the previous call are emptied at once, so those arrays are
    // invalid even if this call fails.
    cf.test_names.clear();
    cf.test_functions.clear();
    cf.names_array.clear();
    cf.functions_array.clear();
    const std::string label = sequence ? sequence : "";
    const LabelNode* node = find_label(cf.index.sequences, label);
    if (!node)
        return record_error("CONTROL ERROR-> SEQ %s NOT FOUND", label.c_str());
    if (!cf.stream)
        return not_opened();
    TokenState ts(*cf.stream);
    // The stored place is the token just before the "(": seek_token reads it, and the parenthesis
    // must come next.
    const Position at{node->offset, node->line};
    // First pass: the number of entries.
    int r = seek_token(ts, at);
    if (r > 0) {
        (void)record_error("CONTROL ERROR-> SEQ %s OFFSET NOT FOUND", label.c_str());
        return seek_failed();
    }
    if (r < 0)
        return -1;
    if (!expect(ts, TOK_LPAREN))
        return file_changed();
    std::size_t count = 0;
    for (;;) {
        if (get_token(ts, 0))
            return -1;
        if (ts.is(TOK_RPAREN))
            break;
        if (ts.is(TOK_EOF) || ts.is(TOK_LPAREN))
            return file_changed();
        // Each entry has one equal sign, so "A = f1, B = f2" counts as two.
        if (ts.is(TOK_EQUAL))
            ++count;
    }
    // Second pass: the entries.
    r = seek_token(ts, at);
    if (r > 0) {
        (void)record_error("CONTROL ERROR-> SEQ %s OFFSET NOT FOUND", label.c_str());
        return seek_failed();
    }
    if (r < 0)
        return -1;
    if (!expect(ts, TOK_LPAREN))
        return file_changed();
    // The count from the first pass decides when to stop, so the ")" after the last entry is
    // checked but does not itself end the loop.
    for (std::size_t i = 0; i < count; ++i) {
        if (!expect(ts, TOK_LABEL))
            return record_error("CONTROL ERROR-> SEQ BLOCK - MISSING TESTNAME");
        cf.test_names.emplace_back(ts.view());
        if (!expect(ts, TOK_EQUAL))
            return record_error("CONTROL ERROR-> SEQ BLOCK - MISSING EQUAL SIGN");
        if (!expect(ts, TOK_LABEL))
            return record_error("CONTROL ERROR-> SEQ BLOCK - MISSING FUNCTION NAME");
        cf.test_functions.emplace_back(ts.view());
        if (get_token(ts, 0) || (!ts.is(TOK_RPAREN) && !ts.is(TOK_COMMA)))
            return record_error("CONTROL ERROR-> SEQ BLOCK - MISSING ')' OR ','");
    }
    // Built after the last entry, because a growing vector moves its strings and would leave
    // earlier pointers stale. The caller's pointers are set after this, so a failure above does
    // not touch them.
    set_array(cf.test_names, cf.names_array);
    set_array(cf.test_functions, cf.functions_array);
    if (names)
        *names = cf.names_array.data();
    if (functions)
        *functions = cf.functions_array.data();
    return static_cast<int>(count);
}

int cntl_sequence_labels(std::vector<std::string>* labels)
{
    char** array = nullptr;
    const int n = get_proc(&array);
    if (n < 0)
        return -1;
    // Copies the labels, so they outlive the next get_proc. The range stops before the null end
    // mark.
    labels->assign(array, array + n);
    return n;
}

int cntl_sequence_tests(const char* sequence, std::vector<std::string>* names,
                        std::vector<std::string>* functions)
{
    char** n = nullptr;
    char** f = nullptr;
    const int count = get_test(sequence, &n, &f);
    if (count < 0)
        return -1;
    // The two lists run in step: entry i of functions belongs to the test at entry i of names.
    // Neither list is touched on failure.
    names->assign(n, n + count);
    functions->assign(f, f + count);
    return count;
}

}  // namespace vrx
