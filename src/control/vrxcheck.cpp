// vrxcheck FILE... — checks the station's text files as the station reads
// them, for the engineers who write them. Each file gives one line:
//     FILE:LINE: message          (the first error, as the station shows it)
//     FILE: ok <what was found>
// The exit status is 0 only when every file is ok.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "control/cntl_parse.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "routing/r_config.h"
#include "steps/qconfig_parse.h"
#include "steps/varfile.h"

namespace vrx {
namespace {

struct CheckOutcome {
    int line = 0;          // 0: the error has no line (the file did not open)
    std::string message;   // the recorded error
    std::string summary;   // what an ok file holds
};

// Whether a file is of a kind, from its name and its first bytes.
using Detector = bool (*)(std::string_view path, std::string_view head);
// 0 when the file is ok (summary filled), -1 with line and message.
using Checker = int (*)(const std::string& path, CheckOutcome* out);

struct FileKind {
    const char* kind;
    Detector detect;
    Checker check;
};

bool ends_with_nocase(std::string_view text, std::string_view end)
{
    if (text.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char a = text[text.size() - end.size() + i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (a != end[i])
            return false;
    }
    return true;
}

// The first word of the text after blanks and '#' comments.
std::string_view first_word(std::string_view head)
{
    std::size_t i = 0;
    for (;;) {
        while (i < head.size() && std::strchr(" \t\r\n\v\f|", head[i]) && head[i] != '\0')
            ++i;
        if (i < head.size() && head[i] == '#') {
            while (i < head.size() && head[i] != '\n')
                ++i;
            continue;
        }
        break;
    }
    std::size_t j = i;
    while (j < head.size() && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '_'))
        ++j;
    return head.substr(i, j - i);
}

bool is_control_file(std::string_view path, std::string_view head)
{
    if (ends_with_nocase(path, ".CON"))
        return true;
    const std::string_view word = first_word(head);
    return word.size() >= 3 && keyword_index(word) == KW_CONTROL;
}

std::string joined(const LabelIndex& list)
{
    std::string out;
    for (const LabelNode& node : list) {
        if (!out.empty())
            out += ',';
        out += node.label;
    }
    return out.empty() ? "(none)" : out;
}

int check_control(const std::string& path, CheckOutcome* out)
{
    ControlIndex index;
    if (check_control_file(path, &index) != 0) {
        out->line = index.line;
        out->message = current_error_text();
        return -1;
    }
    out->summary = "control file, revision " +
                   (index.revision.empty() ? std::string("(none)") : index.revision) +
                   ", sequences " + joined(index.sequences) + ", tests " + joined(index.tests);
    return 0;
}

bool is_g_config(std::string_view path, std::string_view head)
{
    const auto slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (base.size() == 8 && ends_with_nocase(base, "G_CONFIG"))
        return true;
    const std::string_view word = first_word(head);
    return word.size() >= 3 && keyword_index(word) == KW_GVERSION;
}

int check_g_config(const std::string& path, CheckOutcome* out)
{
    std::string text;
    if (check_g_config_file(path.c_str(), &out->line, &text) != 0) {
        out->message = text;
        return -1;
    }
    out->summary = "instrument configuration, " + text;
    return 0;
}

std::string_view base_name(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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

// r_config by its name ("r_config", "r_config.draft"), or a file that
// begins with a comment and has a "####" section line in its first bytes.
bool is_r_config(std::string_view path, std::string_view head)
{
    const std::string_view base = base_name(path);
    if ((base.size() == 8 || (base.size() > 8 && base[8] == '.')) && ends_with_nocase(base.substr(0, 8), "R_CONFIG"))
        return true;
    if (head.empty() || head[0] != '#')
        return false;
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

// One row per kind of file; the first whose detector accepts a file checks
// it, and a file no detector claims is checked as a control file.
constexpr FileKind FILE_KINDS[] = {
    {"control", is_control_file, check_control},
    {"g_config", is_g_config, check_g_config},
    {"q_config", is_q_config, check_q_config},
    {"var", is_var_file, check_var_file},
    {"r_config", is_r_config, check_r_config},
};

const FileKind* kind_named(std::string_view name)
{
    for (const FileKind& k : FILE_KINDS) {
        if (name == k.kind)
            return &k;
    }
    return nullptr;
}

const FileKind& kind_of(const std::string& path)
{
    char head[512];
    std::size_t n = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    for (const FileKind& k : FILE_KINDS) {
        if (k.detect(path, std::string_view(head, n)))
            return k;
    }
    return FILE_KINDS[0];
}

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: vrxcheck [--kind=KIND] FILE...\n"
                 "Checks station text files the way the station reads them and prints,\n"
                 "for each file, its first error as FILE:LINE: message, or FILE: ok and\n"
                 "what it holds. The exit status is 0 only when every file is ok.\n"
                 "Kinds (found from the name and the first word when not given):");
    for (const FileKind& k : FILE_KINDS)
        std::fprintf(to, " %s", k.kind);
    std::fprintf(to, "\n");
}

}  // namespace
}  // namespace vrx

int main(int argc, char** argv)
{
    using namespace vrx;
    const FileKind* forced = nullptr;
    int files = 0, failed = 0;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && (arg == "--help" || arg == "-h")) {
            usage(stdout);
            return 0;
        }
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && arg.starts_with("--kind=")) {
            forced = kind_named(arg.substr(7));
            if (!forced) {
                std::fprintf(stderr, "vrxcheck: unknown kind '%s'\n", argv[i] + 7);
                usage(stderr);
                return 2;
            }
            continue;
        }
        if (!options_done && arg.starts_with("-") && arg.size() > 1) {
            std::fprintf(stderr, "vrxcheck: unknown option '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
        const std::string path(arg);
        const FileKind& kind = forced ? *forced : kind_of(path);
        CheckOutcome out;
        clear_error();
        ++files;
        if (kind.check(path, &out) == 0) {
            std::printf("%s: ok %s\n", path.c_str(), out.summary.c_str());
        } else {
            ++failed;
            if (out.line > 0)
                std::printf("%s:%d: %s\n", path.c_str(), out.line, out.message.c_str());
            else
                std::printf("%s: %s\n", path.c_str(), out.message.c_str());
        }
    }
    if (files == 0) {
        usage(stderr);
        return 2;
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
