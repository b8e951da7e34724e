/*
 * Turns the text of a g_config file into InstRecord values, pulling one token at a time from the
 * control-file lexer. parse_g_config checks the version and the fixed opening of a record, then
 * passes the shared TokenState to read_record for the tag/value pairs. The current token is the
 * one still to be judged, so a step ends by fetching the next. An error is recorded and ends the
 * parse at once, which leaves the records completed before it in the output list.
 */
#include "instruments/g_config.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "control/cntl_lex.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

// The text tags of a record: where the value goes, its longest value and
// the name its "too long" message gives.
struct TextTag {
    Keyword keyword;
    std::optional<std::string> InstRecord::*field;
    std::size_t max;
    const char* what;
};
// A text tag is accepted in a record because it has a row here; read_record has no other list of
// them. The limit counts characters and is inclusive: an INAME of 11 passes, one of 12 is refused.
const TextTag TEXT_TAGS[] = {
    {KW_INAME, &InstRecord::name, 11, "Name"},
    {KW_IDDRIVER, &InstRecord::driver_id, 15, "ID"},
    {KW_IIDNO, &InstRecord::pool_number, 20, "Pool Num"},
    {KW_IDUEDATE, &InstRecord::due_date, 8, "Cal. Due"},
    {KW_IMODELOPTION, &InstRecord::model, 22, "Model"},
    {KW_ISERIALNO, &InstRecord::serial_number, 20, "Serial Num"},
    {KW_ITYPEID, &InstRecord::type_id, 10, "Type ID"},
    {KW_ICALDATE, &InstRecord::cal_date, 8, "Cal. Date"},
    {KW_IVERSION, &InstRecord::version, 7, "g_config vers."},
    {KW_IPATH, &InstRecord::path, 127, "g_config path"},
    {KW_IPNAME, &InstRecord::port_name, 10, "g_config port name"},
    {KW_IDANGER, &InstRecord::danger, 10, "instrument reset too long"},
};

// The usual decimal rule: leading blanks and a sign, digits up to the first
// other character, no error for junk. Out-of-range values are clamped
// rather than left undefined.
long decimal(const char* text) { return leading_long(text); }

// Clamps before narrowing, because a plain cast would change the value: "40000" becomes 32767 and
// "-40000" becomes -32768.
std::int16_t to_int16(const char* text)
{
    const long v = decimal(text);
    if (v > SHRT_MAX)
        return SHRT_MAX;
    if (v < SHRT_MIN)
        return SHRT_MIN;
    return static_cast<std::int16_t>(v);
}

int lex_error(const TokenState& ts)
{
    return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, INVALID CHARACTER", ts.line);
}

// Turns a lexer failure into the recorded line message, so callers only pass the -1 on. A fresh
// value of 1 is given for the first token of a file alone.
int next(TokenState& ts, int fresh = 0) { return get_token(ts, fresh) == 0 ? 0 : lex_error(ts); }

// Reads the tag/value pairs of one record of this station up to its ")".
int read_record(TokenState& ts, InstRecord& rec)
{
    // A pass starts on a tag or the closing ")", consumes the tag and its string, and fetches the
    // token the next pass tests. On success the ")" is still current and the caller steps over it.
    for (;;) {
        if (ts.cls == TOK_EOF)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE MISSING ')'", ts.line);
        if (ts.is(TOK_RPAREN))
            return 0;
        if (ts.cls != TOK_KEYWORD)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE - UNDEFINED TAG", ts.line);
        // Copied now, because the next() below overwrites the token with the value string.
        const std::int16_t tag = ts.kind;
        const TextTag* text_tag = nullptr;
        for (const TextTag& t : TEXT_TAGS) {
            if (t.keyword == tag)
                text_tag = &t;
        }
        const bool numeric = tag == KW_IUNIT || tag == KW_IADDRESS || tag == KW_ISADDRESS;
        // Catches keywords the lexer knows but a record may not hold. A CEDAT met before the ")"
        // therefore ends here, while the missing ")" message is given only at the end of the file.
        if (!text_tag && !numeric)
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE - TAG NOT DEFINED", ts.line);
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_STRING))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, EXPECTED A STRING", ts.line);
        if (text_tag) {
            if (ts.length > text_tag->max)
                return record_error("VEXA ERROR-> %s STRING TOO LONG IN g_config", text_tag->what);
            std::optional<std::string>& field = rec.*(text_tag->field);
            // The first of several equal text tags wins. The numeric tags below overwrite, so
            // there the last one wins.
            if (!field)
                field = std::string(ts.view());
        } else if (tag == KW_IUNIT) {
            rec.unit = to_int16(std::string(ts.view()).c_str());
            rec.has_unit = true;
        } else if (tag == KW_IADDRESS) {
            rec.address = to_int16(std::string(ts.view()).c_str());
            rec.has_address = true;
        } else {
            // Has no has_ flag because it is optional: without the tag it keeps the default of -1.
            rec.secondary_address = to_int16(std::string(ts.view()).c_str());
        }
        if (next(ts) != 0)
            return -1;
    }
}

}  // namespace

// Reads a due date "m/d/y". Two-digit years before 70 are of the 2000s,
// other two-digit years of the 1900s; a year of 1900 or more is taken as
// written. The result counts years from 1900, as the clock does.
bool read_due_date(const std::string& text, int* month, int* day, int* year)
{
    // All three numbers must convert, so "n/a" or "5/12" is refused, and callers must deal with
    // "n/a" first. Text after the year is ignored.
    if (std::sscanf(text.c_str(), "%d/%d/%d", month, day, year) != 3)
        return false;
    // For example 25 becomes 125, 99 stays 99 and 2025 becomes 125.
    if (*year < 70)
        *year += 100;
    else if (*year >= 1900)
        *year -= 1900;
    return true;
}

// *version must come in empty, as both callers arrange: it is written only when a valid revision
// is found, and the check after it looks at nothing but emptiness.
int parse_g_config(std::FILE* file, int station, std::forward_list<InstRecord>* out,
                   std::string* version)
{
    CntlStream in(file);
    TokenState ts(in);
    if (next(ts, 1) != 0)
        return -1;
    if (ts.is_keyword(KW_GVERSION)) {
        if (next(ts) != 0)
            return -1;
        if (ts.is(TOK_STRING)) {
            if (const auto rev = parse_revision(ts.view()))
                *version = rev->substr(0, 39);
        }
    }
    if (version->empty())
        return record_error("VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND");
    if (next(ts) != 0)
        return -1;
    out->clear();

    while (ts.cls != TOK_EOF) {
        if (!ts.is_keyword(KW_CEDAT))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG - REQUIRED %s ", ts.line, "CEDAT");
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_LPAREN))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE MISSING '('", ts.line);
        if (next(ts) != 0)
            return -1;
        if (!ts.is_keyword(KW_ISYSTEMNO))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG - REQUIRED %s ", ts.line,
                                "ISYSTEMNO");
        if (next(ts) != 0)
            return -1;
        if (!ts.is(TOK_STRING))
            return record_error("VEXA ERROR-> LINE %d in G_CONFIG FILE, EXPECTED A STRING", ts.line);
        // The station number has to be the first tag of a record, so that another station's record
        // can be passed over before its other tags are read.
        if (station != ALL_STATIONS && decimal(std::string(ts.view()).c_str()) != station) {
            // Another station's record: its tags are not ours to judge.
            do {
                // The skip looks for the next CEDAT or the end of the file, not for ")". A
                // character the lexer refuses still fails the whole file.
                if (next(ts) != 0)
                    return -1;
            } while (ts.cls != TOK_EOF && !ts.is_keyword(KW_CEDAT));
            continue;
        }
        InstRecord rec;
        if (next(ts) != 0 || read_record(ts, rec) != 0)
            return -1;
        // Code that walks the list dereferences name and driver_id unchecked and relies on this
        // test. Unit and address need flags because their default of 0 is also a legal value.
        if (!rec.name || !rec.driver_id || !rec.pool_number || !rec.due_date || !rec.has_unit ||
            !rec.has_address)
            return record_error("VEXA ERROR-> REQUIRED ITEM UNDEFINED IN G_CONFIG FILE");
        try {
            // Records A, B, C in the file end up as C, B, A, so a search from the front meets the
            // last declared first.
            out->push_front(std::move(rec));
        } catch (const std::bad_alloc&) {
            return record_error("VEXA ERROR-> INSUFFICIENT SPACE FOR INST. LIST");
        }
        if (next(ts) != 0)
            return -1;
    }
    return 0;
}

int check_g_config_file(const char* path, int* line, std::string* message)
{
    *line = 0;
    message->clear();
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        *message = "VEXA ERROR-> UNABLE TO OPEN G_CONFIG FILE";
        return -1;
    }
    // Clears an earlier error, so that the text picked up below belongs to this parse.
    clear_error();
    std::forward_list<InstRecord> list;
    std::string version;
    const int rc = parse_g_config(f, ALL_STATIONS, &list, &version);
    std::fclose(f);
    if (rc == 0) {
        *message = "version " + version + ", " +
                   std::to_string(std::distance(list.begin(), list.end())) + " records";
        return 0;
    }
    *message = current_error_text();
    // The loader's messages carry the line as "LINE %d"; the others have none.
    if (const char* at = std::strstr(message->c_str(), "LINE "))
        *line = static_cast<int>(leading_long(at + 5));
    return -1;
}

}  // namespace vrx
