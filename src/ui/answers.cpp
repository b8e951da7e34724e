/*
 * Turns the text of an answer file into key values and screen answers, and key values back into
 * text. parse_answers splits the text into lines, checks length and characters, and hands each
 * line with content to parse_line, which sorts it by its first word. Both kinds of line send their
 * keys through parse_keys. Faults are recorded where they are found, and parse_answers then
 * empties the result and reports the line number. key_text goes the other way with the same name
 * table.
 */
#include "ui/answers.h"

#include <cstring>

#include "platform/error.h"
#include "ui/keyboard.h"

namespace vrx {
namespace {

struct KeyName {
    const char* name;
    int key;
};

// The first name of a key is the one written back.
constexpr KeyName KEY_NAMES[] = {
    {"RETURN", key::RETURN}, {"ENTER", key::RETURN}, {"ESC", key::ESCAPE},
    {"BS", key::BACKSPACE},  {"SPACE", ' '},         {"LT", '<'},
    {"UP", key::UP},         {"DOWN", key::DOWN},    {"LEFT", key::LEFT},
    {"RIGHT", key::RIGHT},   {"PGUP", key::PPAGE},   {"PGDN", key::NPAGE},
    {"CTRL-C", key::CTRL_C}, {"F1", key::f(1)},      {"F2", key::f(2)},
    {"F3", key::f(3)},       {"F4", key::f(4)},      {"F5", key::f(5)},
    {"F6", key::f(6)},       {"F7", key::f(7)},      {"F8", key::f(8)},
    {"F9", key::f(9)},       {"F10", key::f(10)},
};

constexpr const char* BLANKS = " \t";

// ASCII 32 to 126 only, so tabs and bytes above 126 are refused.
bool printable(char c) { return c >= ' ' && c <= '~'; }

// Returns a view into the caller's text, which must outlive it; a text of blanks alone gives an
// empty view.
std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

// At most 40 characters of a text for a message.
std::string excerpt(std::string_view s) { return std::string(s.substr(0, 40)); }

// For once "Enter" 2<RETURN> the word is once, the closing quote is at index 6 of rest, the text
// is Enter and the keys are 2<RETURN>.
int parse_line(std::string_view line, int line_no, AnswerFile* out)
{
    const auto word_end = line.find_first_of(BLANKS);
    const std::string_view word = line.substr(0, word_end);
    // The test for npos is needed: substr from npos would throw on a line of a single word.
    const std::string_view rest = word_end == std::string_view::npos ? std::string_view{} : trimmed(line.substr(word_end));
    if (word == "keys") {
        if (rest.empty())
            return record_error("VEXA ERROR-> NO KEYS AFTER keys IN ANSWER FILE");
        // Several keys lines add up, in the order of the file.
        return parse_keys(rest, &out->keys_ahead);
    }
    if (word != "once" && word != "always")
        return record_error("VEXA ERROR-> ANSWER LINE IS NOT keys, once OR always (%s)", excerpt(word).c_str());
    if (out->answers.size() >= ANSWERS_MAX)
        return record_error("VEXA ERROR-> MORE THAN %zu ANSWERS IN ANSWER FILE", ANSWERS_MAX);
    if (rest.empty() || rest[0] != '"')
        return record_error("VEXA ERROR-> NO \"SCREEN TEXT\" AFTER %s IN ANSWER FILE", excerpt(word).c_str());
    // The text ends at the next quote, so a screen text cannot hold a quote itself.
    const auto close = rest.find('"', 1);
    if (close == std::string_view::npos)
        return record_error("VEXA ERROR-> SCREEN TEXT WITHOUT ITS CLOSING QUOTE (%s)", excerpt(rest).c_str());
    Answer a;
    a.always = word == "always";
    a.line = line_no;
    a.text = std::string(rest.substr(1, close - 1));
    if (a.text.empty())
        return record_error("VEXA ERROR-> EMPTY SCREEN TEXT IN ANSWER FILE");
    if (a.text.size() > ANSWER_TEXT_MAX)
        return record_error("VEXA ERROR-> SCREEN TEXT LONGER THAN A ROW (%.20s)", a.text.c_str());
    const std::string_view keys = trimmed(rest.substr(close + 1));
    if (keys.empty())
        return record_error("VEXA ERROR-> NO KEYS FOR SCREEN TEXT \"%s\"", excerpt(a.text).c_str());
    if (parse_keys(keys, &a.keys) == -1)
        return -1;
    out->answers.push_back(std::move(a));
    return 0;
}

}  // namespace

// Appends to out without clearing it, and on a fault leaves the keys read so far. "2<F1>" adds '2'
// and then key::f(1); a '>' outside a name is an ordinary key.
int parse_keys(std::string_view text, std::vector<int>* out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!printable(c))
            return record_error("VEXA ERROR-> KEY TEXT HOLDS A CONTROL CHARACTER (code %d)",
                                static_cast<unsigned char>(c));
        if (c != '<') {
            out->push_back(c);
            ++i;
            continue;
        }
        const auto close = text.find('>', i + 1);
        if (close == std::string_view::npos)
            return record_error("VEXA ERROR-> KEY NAME WITHOUT ITS CLOSING > (%s)", excerpt(text.substr(i)).c_str());
        const std::string_view name = text.substr(i + 1, close - i - 1);
        const KeyName* found = nullptr;
        for (const KeyName& k : KEY_NAMES) {
            // Names match in capitals only, as the table writes them.
            if (name == k.name)
                found = &k;
        }
        if (!found)
            return record_error("VEXA ERROR-> UNKNOWN KEY NAME <%s> (<LT> TYPES A <)", excerpt(name).c_str());
        out->push_back(found->key);
        i = close + 1;
    }
    return 0;
}

// '<' and the blank are written as <LT> and <SPACE>, because parse_keys would take a bare '<' as
// the start of a name and blanks at the ends are trimmed. A key without a name becomes <?>, which
// parse_keys does not accept.
std::string key_text(const std::vector<int>& keys)
{
    std::string out;
    for (int k : keys) {
        const KeyName* name = nullptr;
        for (const KeyName& n : KEY_NAMES) {
            if (n.key == k && !name)
                name = &n;
        }
        // The range is tested before the cast: a key value of 321 narrowed to a char would pass
        // for 'A' (65).
        if (k != '<' && k != ' ' && k >= 0 && k < 128 && printable(static_cast<char>(k)))
            out += static_cast<char>(k);
        else if (name)
            out += std::string("<") + name->name + ">";
        else
            out += "<?>";
    }
    return out;
}

int parse_answers(std::string_view text, AnswerFile* out, int* error_line)
{
    *out = AnswerFile{};
    *error_line = 0;
    int line_no = 0;
    // Nothing of a file refused is kept.
    auto refuse = [&]() {
        *error_line = line_no;
        *out = AnswerFile{};
        return -1;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // A newline at the very end of the text does not start another line.
        at = end == std::string_view::npos ? text.size() : end + 1;
        // Comments and blank lines count too, so the number matches what an editor shows.
        ++line_no;
        // Files with CR LF line ends are accepted; the CR is dropped before the length is
        // measured.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > ANSWER_LINE_MAX) {
            (void)record_error("VEXA ERROR-> ANSWER LINE LONGER THAN %zu CHARACTERS", ANSWER_LINE_MAX);
            return refuse();
        }
        // Runs before comments are skipped, so a control character in a comment also refuses the
        // file.
        for (char c : line) {
            if (!printable(c) && c != '\t') {
                (void)record_error("VEXA ERROR-> ANSWER LINE HOLDS A CONTROL CHARACTER (code %d)",
                                   static_cast<unsigned char>(c));
                return refuse();
            }
        }
        const std::string_view body = trimmed(line);
        if (body.empty() || body[0] == '#')
            continue;
        if (parse_line(body, line_no, out) == -1)
            return refuse();
    }
    return 0;
}

}  // namespace vrx
