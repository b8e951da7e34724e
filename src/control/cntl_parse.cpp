/*
 * Parses the control language by recursive descent, one method per production, reading through a
 * shared TokenState with one token of lookahead. A block's production is entered with its keyword
 * current and, on success, leaves the first token after the block current; it returns 0, or -1
 * once something has failed. Check mode walks a whole file, enters labels in the symbol table and
 * collects a ControlIndex. Extraction mode reads a single step, variable or text into the caller's
 * storage, and relies on the caller to have placed the TokenState on that block's keyword first.
 */
#include "control/cntl_parse.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "control/cntl_symtab.h"
#include "core/settings.h"
#include "core/trace.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {

namespace {

// Must differ from CHECK_MODE, or check() and extracting() would hold together and an extraction
// would touch the symbol table.
constexpr int EXTRACT_MODE = 2;

// One {keyword, message} row per keyword a block accepts before a string.
struct StringKey {
    Keyword keyword;
    const char* message;
};

// The rows set no order: the block looks up each keyword afresh, so keys may come in any order,
// repeat or be left out. The same holds for the two tables below.
constexpr StringKey ID_KEYS[] = {
    {KW_NAME, "ID BLOCK KEYWORD 'name' EXPECTS A STRING"},
    {KW_AUTHOR, "ID BLOCK KEYWORD 'author' EXPECTS A STRING"},
    {KW_FUNCTIONALITY, "ID BLOCK KEYWORD 'function' EXPECTS A STRING"},
    {KW_VERSION, "ID BLOCK KEYWORD 'version' EXPECTS A STRING"},
    {KW_DATE, "ID BLOCK KEYWORD 'date' EXPECTS A STRING"},
    {KW_TIME, "ID BLOCK KEYWORD 'time' EXPECTS A STRING"},
};

constexpr StringKey UUT_KEYS[] = {
    {KW_MODEL, "UUT BLOCK KEYWORD 'model' EXPECTS A STRING"},
    {KW_VERSION, "UUT BLOCK KEYWORD 'version' EXPECTS A STRING"},
    {KW_DESIGN, "UUT BLOCK KEYWORD 'design' EXPECTS A STRING"},
    {KW_OPTIONS, "UUT BLOCK KEYWORD 'options' EXPECTS A STRING"},
    {KW_LEVEL, "UUT BLOCK KEYWORD 'level' EXPECTS A STRING"},
    {KW_SERIALNO, "UUT BLOCK KEYWORD 'serialno' EXPECTS A STRING"},
    {KW_INSTRUMENTATION, "UUT BLOCK KEYWORD 'instrument' EXPECTS A STRING"},
};

constexpr StringKey LEGAL_KEYS[] = {
    {KW_COPYRIGHT, "LEGAL BLOCK KEYWORD 'copyright' EXPECTS A STRING"},
    {KW_TRADEMARKS, "LEGAL BLOCK KEYWORD 'trademark' EXPECTS A STRING"},
    {KW_NOTE, "LEGAL BLOCK KEYWORD 'note' EXPECTS A STRING"},
};

// kind is compared only after cls, because number tokens use the same field for their own kinds.
// Null ends the caller's loop and leaves the token for the caller to judge.
template <std::size_t N>
const StringKey* find_key(const StringKey (&keys)[N], const TokenState& ts)
{
    if (ts.cls != TOK_KEYWORD)
        return nullptr;
    for (const StringKey& k : keys) {
        if (k.keyword == ts.kind)
            return &k;
    }
    return nullptr;
}

// Folds only a to z, whatever the locale: adj matches ADJ, while adj and adj1 differ in length and
// are passed over at once.
bool same_nocase(const LabelIndex& list, std::string_view label)
{
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const LabelNode& node : list) {
        if (node.label.size() != label.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < label.size(); ++i)
            same = up(node.label[i]) == up(label[i]);
        if (same)
            return true;
    }
    return false;
}

// One Parser serves one call of begin() or of an extract function. Its mode is fixed, and a lexer
// failure stays noted for its lifetime, which mutes later syntax errors.
class Parser {
public:
    Parser(TokenState& ts, int mode) : ts_(ts), mode_(mode) {}

    ControlIndex* index = nullptr;       // check mode: what the check records
    // This view and `wanted` point at the caller's text, which must outlive the Parser.
    std::string_view spec_type;          // extraction of a step
    std::string_view wanted;             // extraction of a variable or text

    // ---- the productions ------------------------------------------------------

    int begin_file()
    {
        trace_monitor("begin()");
        // The check starts from a reset table, and begin() resets it again afterwards, so the
        // labels do not outlast the check.
        symtab_reset();
        if (!ts_.is_keyword(KW_CONTROL))
            return fail("CONTROL BLOCK NAME MISSING");
        if (next() || !ts_.is(TOK_LPAREN))
            return fail("CONTROL BLOCK MISSING '('");
        // Level 0 is the content of the control block; tests, sections and checked steps raise it
        // after their '(' and call symtab_end_level() at their ')'.
        block_level = 0;
        if (next() || consub())
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("CONTROL BLOCK MISSING ')'");
        symtab_end_level();
        if (next())
            return -1;
        if (!ts_.is(TOK_EOF))
            return fail("EXPECTED EOF");
        return 0;
    }

    // The blocks are optional but their order is fixed. A sequence placed after a test matches no
    // branch that is left, so consub() returns 0 on it and begin_file() reports the missing ')'.
    int consub()
    {
        trace_monitor("consub()");
        if (ts_.is_keyword(KW_STD) && stdblk())
            return -1;
        if (ts_.is_keyword(KW_IDENTIFY) && idblk())
            return -1;
        if (ts_.is_keyword(KW_LEGAL) && legblk())
            return -1;
        while (ts_.is_keyword(KW_SEQUENCE)) {
            if (seqblk())
                return -1;
        }
        while (ts_.is_keyword(KW_TEST)) {
            if (testblk())
                return -1;
        }
        return 0;
    }

    int stdblk()
    {
        trace_monitor("stdblk()");
        if (next() || !ts_.is(TOK_LPAREN))
            return fail(" STD BLOCK MISSING '('");
        if (next() || !ts_.is_keyword(KW_VERSION))
            return fail("STD BLOCK MISSING KEYWORD 'version'");
        if (next() || !ts_.is(TOK_STRING))
            return fail("STD BLOCK MISSING DESCRIPTION STRING");
        if (next() || !ts_.is(TOK_RPAREN))
            return fail("STD BLOCK MISSING ')'");
        return next();
    }

    int idblk()
    {
        trace_monitor("idblk()");
        if (next() || !ts_.is(TOK_LPAREN))
            return fail("IDENTIFY BLOCK MISSING '('");
        if (next())
            return -1;
        while (const StringKey* key = find_key(ID_KEYS, ts_)) {
            if (idopt(*key))
                return -1;
        }
        // uut must follow the other keys: after it only ')' is accepted.
        if (ts_.is_keyword(KW_UUT) && uutblk())
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("IDENTIFY BLOCK MISSING ')'");
        return next();
    }

    int idopt(const StringKey& key)
    {
        trace_monitor("idopt()");
        if (next() || !ts_.is(TOK_STRING))
            return fail(key.message);
        // Only this version string must hold a revision; those of the std and uut blocks may be
        // any string. If the key is repeated, the last revision stays.
        if (key.keyword == KW_VERSION) {
            const auto revision = parse_revision(ts_.view());
            if (!revision)
                return fail("REVISION NUMBER NOT FOUND");
            if (index)
                index->revision = *revision;
        }
        return next();
    }

    int uutblk()
    {
        trace_monitor("uutblk()");
        if (next() || !ts_.is(TOK_LPAREN))
            return fail("UUT BLOCK MISSING '('");
        if (next())
            return -1;
        while (const StringKey* key = find_key(UUT_KEYS, ts_)) {
            if (uutkey(*key))
                return -1;
        }
        if (!ts_.is(TOK_RPAREN))
            return fail("UUT BLOCK MISSING ')'");
        return next();
    }

    int uutkey(const StringKey& key)
    {
        trace_monitor("uutkey()");
        if (next() || !ts_.is(TOK_STRING))
            return fail(key.message);
        return next();
    }

    int legblk()
    {
        trace_monitor("legblk()");
        if (next() || !ts_.is(TOK_LPAREN))
            return fail("LEGAL BLOCK EXPECTED '('");
        if (next())
            return -1;
        while (const StringKey* key = find_key(LEGAL_KEYS, ts_)) {
            if (legkey(*key))
                return -1;
        }
        if (!ts_.is(TOK_RPAREN))
            return fail("LEGAL BLOCK EXPECTED ')'");
        return next();
    }

    int legkey(const StringKey& key)
    {
        trace_monitor("legkey()");
        if (next() || !ts_.is(TOK_STRING))
            return fail(key.message);
        return next();
    }

    int seqblk()
    {
        trace_monitor("seqblk()");
        // The sequence label must be in index->sequences before the entries are read, because
        // seq_content() takes the last one as their sequence. It goes into the symbol table under
        // LABEL_TEST, the kind tests use too.
        if (label1(LABEL_TEST, &ControlIndex::sequences))
            return -1;
        if (!ts_.is(TOK_LPAREN))
            return fail(" SEQ BLOCK MISSING '('");
        if (next())
            return -1;
        for (;;) {
            if (seq_content())
                return -1;
            if (ts_.is(TOK_RPAREN))
                return next();
            if (!ts_.is(TOK_COMMA))
                return fail("SEQ BLOCK EXPECTED ')' OR ','");
            // A comma must be followed by another entry: `(a = b,)` fails in seq_content() with
            // the testname message, as does an empty list.
            if (next())
                return -1;
        }
    }

    // One entry: test label '=' function label.
    int seq_content()
    {
        trace_monitor("seq_content()");
        if (!ts_.is(TOK_LABEL))
            return fail("SEQ BLOCK EXPECTED A TESTNAME");
        SequenceEntry entry;
        // Taken now, since label1() moves on and replaces the current token.
        entry.test = ts_.view();
        // Kind -1 keeps the function label out of the symbol table; it is only stored in the
        // entry, together with its line.
        if (label1(-1, nullptr, &entry.function, &entry.line))
            return -1;
        if (check() && index) {
            if (!index->sequences.empty())
                entry.sequence = index->sequences.back().label;
            index->entries.push_back(std::move(entry));
        }
        return 0;
    }

    int testblk()
    {
        trace_monitor("testblk()");
        if (label1(LABEL_TEST, &ControlIndex::tests))
            return -1;
        if (!ts_.is(TOK_LPAREN))
            return fail(" TEST BLOCK EXPECTED '('");
        // The test's own label is entered before the level rises, the labels of its items after.
        // No check() is needed here: tests are parsed only from begin_file(), which begin() runs
        // in check mode.
        ++block_level;
        if (next() || testopt())
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("TEST BLOCK EXPECTED ')'");
        symtab_end_level();
        return next();
    }

    // The header and the items of a test.
    int testopt()
    {
        trace_monitor("testopt()");
        if (ts_.is_keyword(KW_HEADER)) {
            if (next() || !ts_.is(TOK_STRING))
                return fail("KEYWORD 'header' REQUIRES A STRING");
            if (next())
                return -1;
        }
        // Items come in any number and order. Another token is no error here: it ends the loop,
        // and testblk() then demands the ')'.
        for (;;) {
            if (ts_.cls != TOK_KEYWORD)
                return 0;
            int r = 0;
            switch (ts_.kind) {
            case KW_SECTION: r = secblk(); break;
            case KW_TABLE: r = optnum(); break;
            case KW_TEXT: r = textsub(); break;
            case KW_VARIABLE: r = varsub(); break;
            default: return 0;
            }
            if (r)
                return -1;
        }
    }

    int secblk()
    {
        trace_monitor("secblk()");
        if (label1(LABEL_SECTION, nullptr))
            return -1;
        if (!ts_.is(TOK_LPAREN))
            return fail(" SECTION BLOCK MISSING '('");
        ++block_level;
        if (next() || secsub())
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("SECTION BLOCK MISSING ')'");
        symtab_end_level();
        return next();
    }

    // The steps, texts and variables of a section.
    int secsub()
    {
        trace_monitor("secsub()");
        for (;;) {
            if (ts_.cls != TOK_KEYWORD)
                return 0;
            int r = 0;
            switch (ts_.kind) {
            case KW_STEP: r = stepsub(nullptr); break;
            case KW_TEXT: r = textsub(); break;
            case KW_VARIABLE: r = varsub(); break;
            default: return 0;
            }
            if (r)
                return -1;
        }
    }

    // A table block: its label and its list of numbers.
    int optnum()
    {
        trace_monitor("optnum()");
        if (label1(LABEL_TABLE, nullptr))
            return -1;
        if (!ts_.is(TOK_LPAREN))
            return fail("TABLE BLOCK EXPECTED '('");
        for (;;) {
            if (next() || !ts_.is(TOK_NUMBER))
                return fail("EXPECTED A CONSTANT");
            // v is not used afterwards: the call serves to find a number that does not convert,
            // and it may leave v unset.
            double v;
            if (number(&v) || next())
                return -1;
            // A comma loops back and requires a number, so a table has at least one, with no upper
            // limit.
            if (!ts_.is(TOK_COMMA))
                break;
        }
        if (!ts_.is(TOK_RPAREN))
            return fail("TABLE BLOCK EXPECTED ')'");
        return next();
    }

    int stepsub(StepValues* step)
    {
        trace_monitor("stepsub()");
        if (label2(step))
            return -1;
        if (!ts_.is(TOK_LPAREN))
            return fail("STEP BLOCK MISSING '('");
        // Only the check keeps levels; an extraction must leave block_level and the symbol table
        // alone.
        if (check())
            ++block_level;
        if (next())
            return -1;
        // The name is optional but must come first: further on, KW_NAME ends the loop below and
        // the step fails for a missing ')'.
        if (ts_.is_keyword(KW_NAME)) {
            if (next() || !ts_.is(TOK_STRING))
                return fail("KEYWORD 'name' REQUIRES A STRING");
            if (step) {
                step->name.assign(ts_.view());
                step->has_name = true;
            }
            if (next())
                return -1;
        }
        // When a step is extracted, its variables and texts are still parsed to get past them, but
        // var_value, var_unit and text_strings are null then and nothing is stored.
        for (;;) {
            if (ts_.cls != TOK_KEYWORD)
                break;
            int r = 0;
            if (ts_.kind == KW_SPECTYPE)
                r = speckey(step);
            else if (ts_.kind == KW_VARIABLE)
                r = varsub();
            else if (ts_.kind == KW_TEXT)
                r = textsub();
            else
                break;
            if (r)
                return -1;
        }
        if (!ts_.is(TOK_RPAREN))
            return fail("STEP BLOCK MISSING ')'");
        if (check())
            symtab_end_level();
        return next();
    }

    int speckey(StepValues* step)
    {
        trace_monitor("speckey()");
        // Stays null for a spec type that was not asked for; the productions below then check the
        // syntax and drop the numbers.
        LimitValues* target = nullptr;
        if (check()) {
            if (label1(LABEL_SPECTYPE, nullptr))
                return -1;
        } else {
            if (next() || !ts_.is(TOK_EQUAL))
                return fail("SPECTYPE BLOCK MISSING '='");
            if (next() || !ts_.is(TOK_LABEL))
                return fail("SPECTYPE BLOCK MISSING LABEL");
            // ADV is tested first, so a caller that asks for spec_type ADV gets it in advertised
            // and no spec is marked. Assigning fresh LimitValues makes a repeated spec replace the
            // earlier one whole, unit included.
            if (step && ts_.view() == "ADV") {
                step->advertised = LimitValues{};
                step->has_advertised = true;
                target = &step->advertised;
            } else if (step && ts_.view() == spec_type) {
                step->spec = LimitValues{};
                step->has_spec = true;
                target = &step->spec;
            }
            if (next())
                return -1;
        }
        if (!ts_.is(TOK_LPAREN))
            return fail(" SPECTYPE BLOCK MISSING '('");
        if (next() || morespe(target))
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("SPECTYPE BLOCK MISSING ')'");
        return next();
    }

    // A spec: 'unit' string and a limit group, or a limit group and an
    // optional 'unit' string.
    int morespe(LimitValues* target)
    {
        trace_monitor("morespe()");
        // The unit is accepted on one side only: after a leading unit a second one is left
        // current, and speckey() fails for a missing ')'.
        if (ts_.is_keyword(KW_UNITS)) {
            if (unit_string(target, "KEYWORD 'unit' REQUIRES A STRING"))
                return -1;
            return tolorab(target);
        }
        if (tolorab(target))
            return -1;
        return optunit(target ? &target->unit : nullptr, target ? &target->has_unit : nullptr,
                       "KEYWORD 'unit' REQUIRES A STRING");
    }

    // One group is required and the other may follow, in either order; a third group is left
    // current and speckey() rejects it.
    int tolorab(LimitValues* target)
    {
        trace_monitor("tolorab()");
        if (ts_.is_keyword(KW_ABSOLUTE)) {
            if (next() || abscon(target))
                return -1;
            return opttol(target);
        }
        if (ts_.is_keyword(KW_TOLERANCE)) {
            if (next() || tolcon(target))
                return -1;
            return optabs(target);
        }
        return fail("EXPECTED KEYWORD 'tolerance' OR 'absolute'");
    }

    int optabs(LimitValues* target)
    {
        trace_monitor("optabs()");
        if (!ts_.is_keyword(KW_ABSOLUTE))
            return 0;
        if (next())
            return -1;
        return abscon(target);
    }

    int opttol(LimitValues* target)
    {
        trace_monitor("opttol()");
        if (!ts_.is_keyword(KW_TOLERANCE))
            return 0;
        if (next())
            return -1;
        return tolcon(target);
    }

    int abscon(LimitValues* target)
    {
        trace_monitor("abscon()");
        // An absolute group takes 2 to 4 numbers, a tolerance group 3 or 4. Both arrays need room
        // for 4, and slots past the last number read keep the value speckey() reset them to.
        return constants(2, target ? target->absolute.data() : nullptr);
    }

    int tolcon(LimitValues* target)
    {
        trace_monitor("tolcon()");
        return constants(3, target ? target->tolerance.data() : nullptr);
    }

    // '=' and a label. kind >= 0 enters it in the label table (check mode);
    // `list` also enters it in that index with its offset; `seen` and
    // `seen_line` take the label and its line.
    int label1(int kind, LabelIndex ControlIndex::*list, std::string* seen = nullptr,
               int* seen_line = nullptr)
    {
        trace_monitor("label1()");
        if (next() || !ts_.is(TOK_EQUAL))
            return fail("EXPECTED A '='");
        if (next() || !ts_.is(TOK_LABEL))
            return fail("EXPECTED A LABEL");
        // The label's text and line must be taken here: next() at the end replaces the token.
        if (seen)
            *seen = ts_.view();
        if (seen_line)
            *seen_line = ts_.line;
        if (check()) {
            if (list && index) {
                std::int32_t at = 0;
                // The offset is that of the label itself, not of the keyword before it or the '('
                // after it.
                if (token_offset(ts_, &at))
                    return -1;
                // Sequences are offered in upper case, so adj and ADJ would be
                // one sequence on the menu.
                if (list == &ControlIndex::sequences && same_nocase(index->sequences, ts_.view()))
                    return record_error("CONTROL ERROR-> DUPLICATE TEST LABELS");
                if (add_test_label(index->*list, ts_.view(), at, ts_.line))
                    return -1;
            }
            if (kind >= 0 && symtab_add(ts_.view(), static_cast<std::int16_t>(kind), ts_.line))
                return -1;
        } else {
            matched_ = ts_.view() == wanted;
        }
        return next();
    }

    // '=' and the integer label of a step.
    int label2(StepValues* step)
    {
        trace_monitor("label2()");
        if (next() || !ts_.is(TOK_EQUAL))
            return fail("EXPECTED A '='");
        if (next() || !ts_.is(TOK_NUMBER) || ts_.kind != NUM_INTEGER)
            return fail("EXPECTED AN INTEGER LABEL");
        // The step number is kept in 16 bits.
        long n = 0;
        if (!parse_long(ts_.text, 10, INT16_MIN, INT16_MAX, &n))
            return fail("STEP NUMBER OUT OF RANGE");
        if (step)
            step->number = static_cast<int>(n);
        if (check() && symtab_add(ts_.view(), LABEL_STEP, ts_.line))
            return -1;
        return next();
    }

    int varsub()
    {
        trace_monitor("varsub()");
        if (label1(LABEL_VARIABLE, nullptr))
            return -1;
        // False in the check and for a label other than the wanted one; the block is then parsed
        // for its syntax only.
        const bool mine = extracting() && matched_;
        if (!ts_.is(TOK_LPAREN))
            return fail("VARIABLE BLOCK MISSING '('");
        if (next() || valkey(mine))
            return -1;
        if (!ts_.is(TOK_RPAREN))
            return fail("VARIABLE BLOCK MISSING ')'");
        matched_ = mine;
        return next();
    }

    // 'value' number ['unit' string], or 'unit' string 'value' number.
    int valkey(bool mine)
    {
        trace_monitor("valkey()");
        double v = 0;
        // The two pointers go together: if unit is not null, has_unit must not be null either.
        // Without a 'unit' in the block, both targets keep what the caller put there.
        std::string* unit = mine ? var_unit : nullptr;
        bool* has_unit = mine ? var_has_unit : nullptr;
        if (ts_.is_keyword(KW_VALUE)) {
            if (next() || !ts_.is(TOK_NUMBER))
                return fail("KEYWORD 'value' REQUIRES A CONSTANT");
            if (number(&v) || next())
                return -1;
            if (optunit(unit, has_unit, "EXPECTED A STRING"))
                return -1;
        } else if (ts_.is_keyword(KW_UNITS)) {
            if (next() || !ts_.is(TOK_STRING))
                return fail("KEYWORD 'unit' REQUIRES A STRING");
            if (unit) {
                unit->assign(ts_.view());
                *has_unit = true;
            }
            if (next())
                return -1;
            if (!ts_.is_keyword(KW_VALUE))
                return fail("EXPECTED KEYWORD 'value' AFTER 'unit'");
            if (next() || !ts_.is(TOK_NUMBER))
                return fail("KEYWORD 'value' REQUIRES A NUMBER");
            if (number(&v) || next())
                return -1;
        } else {
            return fail("EXPECTED KEYWORD 'value'");
        }
        // Stored last, once the whole content has been read; a unit may already have been stored
        // when a later token fails.
        if (mine && var_value)
            *var_value = v;
        return 0;
    }

    int textsub()
    {
        trace_monitor("textsub()");
        if (label1(LABEL_TEXT, nullptr))
            return -1;
        const bool mine = extracting() && matched_;
        if (!ts_.is(TOK_LPAREN))
            return fail("EXPECTED A '('");
        if (next() || !ts_.is(TOK_STRING))
            return fail("EXPECTED A STRING");
        // Strings follow each other with no comma, and at least one is needed. They are appended,
        // so anything already in text_strings stays, as do strings read before a failure.
        while (ts_.is(TOK_STRING)) {
            if (mine && text_strings)
                text_strings->emplace_back(ts_.view());
            if (next())
                return -1;
        }
        if (!ts_.is(TOK_RPAREN))
            return fail("EXPECTED A ')'");
        matched_ = mine;
        return next();
    }

    // An optional 'unit' string.
    int optunit(std::string* unit, bool* has_unit, const char* message)
    {
        trace_monitor("optunit()");
        // A missing unit is a success and leaves *has_unit untouched, so the flag must start as
        // false to mean anything.
        if (!ts_.is_keyword(KW_UNITS))
            return 0;
        if (next() || !ts_.is(TOK_STRING))
            return fail(message);
        if (unit) {
            unit->assign(ts_.view());
            *has_unit = true;
        }
        return next();
    }

    bool matched() const { return matched_; }

    // Targets of a variable or text extraction.
    double* var_value = nullptr;
    std::string* var_unit = nullptr;
    bool* var_has_unit = nullptr;
    std::vector<std::string>* text_strings = nullptr;

private:
    bool check() const { return mode_ == CHECK_MODE; }
    bool extracting() const { return mode_ == EXTRACT_MODE; }

    // The next token; -1 on a lexer error (already recorded).
    int next()
    {
        if (get_token(ts_, 0) == 0)
            return 0;
        // Notes that the lexer has recorded the error, which lets callers write next() ||
        // !ts_.is(...) and call fail() for both cases.
        lex_failed_ = true;
        return -1;
    }

    // Records a syntax error at the current line, unless the lexer has just
    // recorded its own, which is the one to keep. Returns -1.
    int fail(const char* message)
    {
        if (lex_failed_)
            return -1;
        return line_error(ts_.line, message);
    }

    // Converts the current number token; the check converts every number
    // that could fail, so a file that passes can be read at run time. A
    // plain fraction of at most 250 characters always fits a double.
    int number(double* v)
    {
        // *v is left as it was; the check stores no numbers, so nothing depends on it.
        if (check() && ts_.kind == NUM_FRACTION)
            return 0;
        return token_number(ts_.kind, ts_.text, v);
    }

    // n to 4 numbers separated by ','. A limit list stops at the first token
    // that is not ',' once n numbers are read.
    int constants(int n, double* out)
    {
        // With n = 2, `1, 2)` stops at i = 2 on the ')', while `1)` fails at i = 1 for want of a
        // comma. After 4 numbers a further comma stays current, and speckey() rejects it when it
        // looks for its ')'.
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (!ts_.is(TOK_COMMA)) {
                    if (i >= n)
                        return 0;
                    return fail("EXPECTED A ','");
                }
                if (next())
                    return -1;
            }
            if (!ts_.is(TOK_NUMBER))
                return fail("EXPECTED A CONSTANT");
            double v = 0;
            if (number(&v))
                return -1;
            if (out)
                out[i] = v;
            if (next())
                return -1;
        }
        return 0;
    }

    int unit_string(LimitValues* target, const char* message)
    {
        // Unlike optunit(), this expects the 'unit' keyword to be current already.
        if (next() || !ts_.is(TOK_STRING))
            return fail(message);
        if (target) {
            target->unit.assign(ts_.view());
            target->has_unit = true;
        }
        return next();
    }

    TokenState& ts_;
    int mode_;
    bool matched_ = false;
    bool lex_failed_ = false;
};

}  // namespace

int begin(CntlStream& in, int mode, ControlIndex* index)
{
    // An extraction starts on one block inside a file and goes through the extract functions
    // instead; *index is left alone here.
    if (mode != CHECK_MODE)
        return record_error("CONTROL ERROR-> ONLY THE CHECK READS A WHOLE FILE");
    TokenState ts(in);
    // Filled apart from *index and handed over even when the check fails, with what was found
    // until then and the line reached.
    ControlIndex found;
    Parser p(ts, CHECK_MODE);
    p.index = &found;
    // The productions expect a current token, so the first one is read here; if that fails,
    // begin_file() is not run.
    int r = get_token(ts, 1);
    if (r == 0)
        r = p.begin_file();
    found.line = ts.line;
    symtab_reset();
    if (index)
        *index = std::move(found);
    return r;
}

int check_control_file(const std::string& path, ControlIndex* index)
{
    // Binary mode keeps byte offsets true: text mode may translate line ends, and the recorded
    // label offsets would then not match the bytes.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (index) {
            *index = ControlIndex{};
            index->line = 0;  // nothing was read
        }
        return record_error("CONTROL ERROR-> UNABLE TO OPEN CONTROL FILE '%s'", path.c_str());
    }
    // Closed on every way out, a break in a traced production included.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(f, std::fclose);
    CntlStream in(f);
    return begin(in, CHECK_MODE, index);
}

// Reads one variable block, whose keyword must be current; this is not tested. A block with
// another label is no failure: the call returns 0 with *matched false, the targets untouched and
// the token after the block current, so the caller can go on searching.
int extract_variable(TokenState& ts, std::string_view label, bool* matched, double* value,
                     std::string* unit, bool* has_unit)
{
    Parser p(ts, EXTRACT_MODE);
    p.wanted = label;
    p.var_value = value;
    p.var_unit = unit;
    p.var_has_unit = has_unit;
    const int r = p.varsub();
    *matched = r == 0 && p.matched();
    return r;
}

// Works as extract_variable() does, and appends to *strings without clearing it first.
int extract_text(TokenState& ts, std::string_view label, bool* matched,
                 std::vector<std::string>* strings)
{
    Parser p(ts, EXTRACT_MODE);
    p.wanted = label;
    p.text_strings = strings;
    const int r = p.textsub();
    *matched = r == 0 && p.matched();
    return r;
}

// Reads the step whatever its number is, so picking the right one by step->number is up to the
// caller. *step is reset first, so nothing from an earlier step remains; after a failure it may
// hold part of this one.
int extract_step(TokenState& ts, std::string_view spec_type, StepValues* step)
{
    Parser p(ts, EXTRACT_MODE);
    p.spec_type = spec_type;
    *step = StepValues{};
    return p.stepsub(step);
}

}  // namespace vrx
