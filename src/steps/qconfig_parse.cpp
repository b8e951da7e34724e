/*
 * Reads the column-based text of q_config into the questions of one section, and checks a whole
 * file. parse_qconfig finds the section's start line, then takes one question at a time with its
 * help line and choices until something ends the section; the reason and the line number go into
 * the QSection, and questions stored before that point stay in it. check_qconfig_text runs the
 * same parser over both sections and turns the reason into a message. Questions hold copies, so
 * they may outlive the text.
 */
#include "steps/qconfig_parse.h"

#include <cstdio>

namespace vrx {

namespace {

constexpr unsigned ASK_0 = 1u << 0;
constexpr unsigned ASK_0_1 = (1u << 0) | (1u << 1);
constexpr unsigned ASK_0_3 = (1u << 0) | (1u << 3);

struct SectionMarks {
    std::string_view start, end;
};
constexpr SectionMarks MARKS[2] = {{".HEADER", ".ENDHEADER"}, {".FOOTER", ".ENDFOOTER"}};

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view l = text.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        // The cut to 256 characters is silent, so check_qconfig_text has to measure the uncut
        // lines itself.
        lines.push_back(l.substr(0, QCONFIG_LINE_MAX));
        pos = nl + 1;
    }
    return lines;
}

// Must be tested before the question format: "LABEL " has a blank in column 6 and would otherwise
// read as a question for a variable LABEL.
bool ignored(std::string_view l)
{
    const auto first = l.find_first_not_of(" \t");
    if (first == std::string_view::npos || l[first] == '#')
        return true;
    return l.starts_with("TITLE") || l.starts_with("LABEL") || l.starts_with("HELP");
}

std::string trimmed_name(std::string_view l)
{
    std::string_view n = l.substr(0, 5);
    while (!n.empty() && (n.back() == ' ' || n.back() == '\t'))
        n.remove_suffix(1);
    return std::string(n);
}

std::string from_column(std::string_view l, std::size_t col, std::size_t max, bool skip_blanks)
{
    if (l.size() <= col)
        return {};
    std::string_view t = l.substr(col);
    if (skip_blanks) {
        const auto first = t.find_first_not_of(' ');
        t = first == std::string_view::npos ? std::string_view() : t.substr(first);
    }
    return std::string(t.substr(0, max));
}

bool kind_char(char c) { return c == ' ' || c == '*' || c == '=' || c == '&'; }

}  // namespace

// Every entry has bit 0, so skip mode 0 allows them all. Names are at most five characters, the
// width trimmed_name reads; a longer one could never match a question.
const CertVariable CERT_VARIABLES[] = {
    {"SCLA1", 50, ASK_0},  {"SCLA2", 50, ASK_0},    {"SCLA3", 50, ASK_0},    {"SCLDD", 8, ASK_0},
    {"SCLFN", 50, ASK_0},  {"SCLIS", 21, ASK_0},    {"SCLMR", 50, ASK_0},    {"SCLSD", 8, ASK_0},
    {"SCMCR", 512, ASK_0}, {"SCMRT", 512, ASK_0_3}, {"SCNA1", 50, ASK_0},    {"SCNA2", 50, ASK_0},
    {"SCNA3", 50, ASK_0},  {"SCNNM", 50, ASK_0},    {"SCNPH", 12, ASK_0},    {"SCORC", 80, ASK_0},
    {"SCORT", 80, ASK_0_3}, {"SCRTN", 20, ASK_0},   {"SCUA1", 50, ASK_0},    {"SCUA2", 50, ASK_0},
    {"SCUA3", 50, ASK_0},  {"SCUNM", 50, ASK_0},    {"SIDCL", 50, ASK_0},    {"SIDDC", 8, ASK_0},
    {"SIDTN", 20, ASK_0},  {"SIDTY", 10, ASK_0},    {"SINOP", 11, ASK_0},    {"SJONN", 9, ASK_0},
    {"SMSPR", 80, ASK_0_1},
};
const std::size_t CERT_VARIABLE_COUNT = sizeof CERT_VARIABLES / sizeof CERT_VARIABLES[0];

const CertVariable* cert_variable(std::string_view name)
{
    for (const CertVariable& v : CERT_VARIABLES) {
        if (name == v.name)
            return &v;
    }
    return nullptr;
}

QSection parse_qconfig(std::string_view text, int section)
{
    QSection out;
    const SectionMarks& marks = MARKS[section == 0 ? 0 : 1];
    const std::vector<std::string_view> lines = split_lines(text);
    std::size_t i = 0;
    // The start mark must stand in column 1. Without one the result stays as built: missing, with
    // end_line 0.
    while (i < lines.size() && !lines[i].starts_with(marks.start))
        ++i;
    if (i == lines.size())
        return out;
    ++i;
    auto end = [&out](SectionEnd why, std::size_t at) {
        out.end = why;
        out.end_line = static_cast<int>(at) + 1;
    };
    while (i < lines.size()) {
        const std::string_view l = lines[i];
        if (ignored(l)) {
            ++i;
            continue;
        }
        // The end marks have a letter in column 6, E in ".ENDHEADER" and O in ".ENDFOOTER", so
        // they fail the kind test and land here together with lines of no known form.
        if (l.size() < 6 || !kind_char(l[5])) {
            end(l.starts_with(marks.end) ? SectionEnd::end_line : SectionEnd::other_line, i);
            return out;
        }
        Question q;
        q.line = static_cast<int>(i) + 1;
        q.variable = trimmed_name(l);
        q.kind = static_cast<QKind>(l[5]);
        // Column 7 is the switch: "SCUNM* Name" is active with the prompt "Name", while "SCUNM*x
        // Name" is inactive. The prompt starts in column 8, after any blanks.
        q.active = l.size() < 7 || l[6] == ' ';
        q.prompt = from_column(l, 7, QPROMPT_MAX, true);
        ++i;
        // A help line counts only directly after its question. With a comment line in between it
        // would end the section, as '?' is not a question kind.
        if (i < lines.size() && lines[i].size() >= 6 && lines[i][5] == '?') {
            q.help = from_column(lines[i], 6, QPROMPT_MAX, false);
            ++i;
        }
        if (q.kind == QKind::selection) {
            // Choices share the '&' of the question and their first five columns are not read, so
            // two selection questions in a row need another line between them, or the second
            // becomes a choice of the first.
            while (i < lines.size() && lines[i].size() >= 6 && lines[i][5] == '&') {
                // The question with the tenth choice is lost, as a question is stored only at the
                // end of the loop; the ones before it stay.
                if (q.choices.size() == static_cast<std::size_t>(QCHOICES_MAX)) {
                    end(SectionEnd::tenth_choice, i);
                    return out;
                }
                char number[16];
                std::snprintf(number, sizeof number, "%d. ", static_cast<int>(q.choices.size()) + 1);
                q.choices.push_back(number + from_column(lines[i], 6, QCHOICE_MAX, false));
                ++i;
            }
        }
        // An unknown name matters only in an active question; an inactive one is kept and never
        // asked. By now i has moved past the help and the choices, so the line comes from q.line.
        if (q.active && !cert_variable(q.variable)) {
            out.unknown = q.variable;
            end(SectionEnd::unknown_variable, static_cast<std::size_t>(q.line - 1));
            return out;
        }
        out.questions.push_back(std::move(q));
    }
    end(SectionEnd::end_of_file, lines.size() ? lines.size() - 1 : 0);
    return out;
}

int check_qconfig_text(std::string_view text, int* line, std::string* message, std::string* summary)
{
    const std::vector<std::string_view> lines = split_lines(text);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto nl = text.find('\n', pos);
        const std::size_t len = (nl == std::string_view::npos ? text.size() : nl) - pos;
        // One more than the limit is let through for the '\r' of a CR LF line: 256 characters and
        // '\r' make 257, while 258 fails.
        if (len > QCONFIG_LINE_MAX + 1) {
            *line = static_cast<int>(i) + 1;
            *message = "line longer than " + std::to_string(QCONFIG_LINE_MAX) + " characters";
            return -1;
        }
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    std::string parts;
    for (int s = 0; s < 2; ++s) {
        const QSection q = parse_qconfig(text, s);
        const std::string name(MARKS[s].start);
        *line = q.end_line;
        switch (q.end) {
        case SectionEnd::end_line:
        // A file without one or both sections is valid; the summary then says "none" for that
        // section.
        case SectionEnd::missing: break;
        case SectionEnd::other_line:
            *message = "line ends section " + name + " early (column 6 is not ' ', '*', '=', '&' or '?')";
            return -1;
        case SectionEnd::end_of_file:
            *message = "section " + name + " has no " + std::string(MARKS[s].end) + " line";
            return -1;
        case SectionEnd::unknown_variable:
            *message = "Q_CONFIG ERROR:  '" + q.unknown + "' VARIABLE UNKNOWN";
            return -1;
        case SectionEnd::tenth_choice:
            *message = "a tenth choice (at most 9) ends section " + name;
            return -1;
        }
        int active = 0;
        for (const Question& question : q.questions)
            active += question.active;
        parts += (s ? ", " : "") + std::string(s ? "footer " : "header ") +
                 (q.end == SectionEnd::missing ? std::string("none")
                                               : std::to_string(q.questions.size()) + " questions (" +
                                                     std::to_string(active) + " asked)");
    }
    *line = 0;
    *summary = "certificate questions, " + parts;
    return 0;
}

}  // namespace vrx
