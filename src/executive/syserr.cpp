/*
 * Keeps one current error message for the whole process, builds DOS paths, looks for a file in
 * several places and tracks the files opened through a small table. Failures are mostly reported
 * by recording a message and returning -1, null or an empty result. registry_open searches through
 * open_system_file, so both follow the same order of places. A stream from the table has to be
 * closed here too, or its slot stays taken.
 */
#include "executive/syserr.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "executive/os_env.h"
#include "platform/brk.h"
#include "platform/dospath.h"

namespace vrx {
namespace {

constexpr const char* ERROR_NOT_SET = "ERROR STRING IS NOT SET";

// `current` points either at a constant text or at `buffer`, so a pointer handed out earlier shows
// the new message once another error is recorded.
struct ErrorState {
    char buffer[ERROR_TEXT_MAX + 1] = {};
    const char* current = ERROR_NOT_SET;
    bool pending = false;
    bool shown = false;
};
ErrorState err;

// A null entry is a free slot.
std::array<std::FILE*, REGISTRY_SLOTS> registry{};

// The "CAN'T OPEN" message: a name of 40 characters or more is shown from
// its last '/' and cut to 39; the reason is cut to 25.
int record_cant_open(std::string_view name, std::string_view reason)
{
    // Only '/' is looked for: a long name with none keeps its first 39 characters. The limits add
    // up to the longest message that can be kept: 10 for CAN'T OPEN, 1, 39, 1 and 25 make 76.
    std::string shown(name);
    if (shown.size() >= 40) {
        const auto slash = shown.rfind('/');
        shown = shown.substr(slash == std::string::npos ? 0 : slash).substr(0, 39);
    }
    const std::string why(reason.substr(0, 25));
    return record_error("%s %s %s", "CAN'T OPEN", shown.c_str(), why.c_str());
}

std::FILE* try_open(const std::string& dos_path, const char* mode)
{
    return dos_fopen(dos_path, mode);
}

}  // namespace

// ---- recorded errors -------------------------------------------------------

int record_error(const char* fmt, ...)
{
    CriticalSection cs;
    // The message is formatted here and copied afterwards, so an argument may itself be the
    // current error text without being overwritten while it is read.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const std::size_t n = std::min(std::strlen(text), ERROR_TEXT_MAX);
    std::memcpy(err.buffer, text, n);
    err.buffer[n] = '\0';
    err.current = err.buffer;
    err.pending = true;
    err.shown = false;
    return -1;
}

const char* current_error_text() { return err.current; }

bool error_pending() { return err.pending; }

void clear_error()
{
    // Only the flags are reset; the old text can still be read through current_error_text.
    err.pending = false;
    err.shown = false;
}

namespace detail {
// Used by show_error: decides what to show. Returns null when nothing is.
const char* take_error_for_showing()
{
    // A pending error is handed out once. A second call returns null if mark_error_shown came in
    // between; if not, it falls back to the "not set" text, as it also does after clear_error.
    if (err.pending) {
        err.pending = false;
    } else if (err.shown) {
        return nullptr;
    } else {
        err.current = ERROR_NOT_SET;
    }
    return err.current;
}
void mark_error_shown() { err.shown = true; }
}  // namespace detail

// ---- strings ---------------------------------------------------------------

void to_upper(std::string& text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

const char* skip_words(const char* text, int n)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (*text && blank(*text))
        ++text;
    // Running out of words stops at the terminator, so the result is then an empty string, not
    // null. With "a bc d" and n = 1 the result is "bc d".
    for (int i = 0; i < n && *text; ++i) {
        while (*text && !blank(*text))
            ++text;
        while (*text && blank(*text))
            ++text;
    }
    return text;
}

std::optional<std::string> parse_revision(std::string_view text)
{
    text = text.substr(0, 99);
    const auto first = text.find('$');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = text.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // The cut keeps the first '$' but not the second: "$Revision: 1.7 $" becomes "$Revision: 1.7
    // ", from which 1 and 7 are read.
    const std::string cut(text.substr(first, second - first));
    int major = 0, minor = 0;
    // As "$Revision: %d.%d " reads it, without its overflow.
    constexpr std::string_view keyword = "$Revision:";
    if (cut.starts_with(keyword)) {
        const char* p = cut.c_str() + keyword.size();
        if (scan_int(&p, &major) && *p == '.') {
            ++p;
            (void)scan_int(&p, &minor);
        }
    }
    char out[32];
    std::snprintf(out, sizeof out, "%d.%d", major, minor);
    // A result of 0.0 normally means that no number was found. The bare keyword "$Revision$" is
    // the exception and gives "0.0".
    if (std::strcmp(out, "0.0") == 0 && cut != "$Revision")
        return std::nullopt;
    return std::string(out);
}

bool scan_int(const char** text, int* out)
{
    const char* p = *text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-')
        ++digits;
    // A sign without a digit fails here, before *text has been touched.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    char* end = nullptr;
    // strtol stops at its own limits on overflow; the clamp then brings a wider long into the
    // range of int.
    const long value = std::strtol(p, &end, 10);
    *out = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    *text = end;
    return true;
}

// ---- paths and system files -----------------------------------------------

std::string make_path(std::string_view root, std::string_view subdir, std::string_view name)
{
    std::string path;
    // Such a name is used without root or subdirectory. Otherwise missing separators are added:
    // "\vorevud\", "a" and "x/y" give "\vorevud\a\x\y".
    const bool absolute = name.starts_with("./") || name.starts_with(".\\") ||
                          name.starts_with('/') || name.starts_with('\\');
    if (absolute) {
        path = name;
    } else {
        path = root;
        if (path.empty() || (path.back() != '/' && path.back() != '\\'))
            path += '\\';
        if (!subdir.empty()) {
            path += subdir;
            if (path.back() != '\\' && path.back() != '/')
                path += '\\';
        }
        path += name;
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::FILE* open_system_file(std::string_view name, const char* dut_name, const char* subdir,
                            std::string* path_out, const char* mode)
{
    CriticalSection cs;
    std::FILE* f = nullptr;
    std::string path;
    const std::string& files = ctl().files;
    if (!files.empty()) {
        path = make_path(files, "", name);
        f = try_open(path, mode);
    }
    if (!f) {
        if (name.find(':') != std::string_view::npos) {
            path = std::string(name);
            f = try_open(path, mode);
        } else {
            if (dut_name && *dut_name) {
                // A refused DUT name ends the search without trying the subdirectory. No "CAN'T
                // OPEN" is recorded here, and path_out gets the earlier VEXAFILES path, or an
                // empty string if none was tried.
                if (check_path_name(dut_name, "DUT NAME") != 0) {
                    if (path_out)
                        *path_out = path;
                    return nullptr;
                }
                path = make_path(SYSTEM_ROOT, dut_name, name);
                f = try_open(path, mode);
            }
            if (!f) {
                path = make_path(SYSTEM_ROOT, subdir ? subdir : "", name);
                f = try_open(path, mode);
            }
        }
    }
    if (path_out)
        *path_out = path;
    if (!f)
        (void)record_cant_open(name, "");
    return f;
}

// ---- the file registry ------------------------------------------------------

std::FILE* registry_open(std::string_view path, const char* mode)
{
    CriticalSection cs;
    // Accepts r, w or a, alone or followed by b; update modes with '+' are refused.
    const bool mode_ok = mode && (mode[0] == 'a' || mode[0] == 'r' || mode[0] == 'w') &&
                         (mode[1] == '\0' || (mode[1] == 'b' && mode[2] == '\0'));
    if (!mode_ok) {
        (void)record_cant_open(path, ": INVALID MODE SPECIFIED");
        return nullptr;
    }
    auto slot = std::find(registry.begin(), registry.end(), nullptr);
    if (slot == registry.end()) {
        (void)record_cant_open(path, ": TOO MANY FILES OPEN");
        return nullptr;
    }
    *slot = open_system_file(path, nullptr, nullptr, nullptr, mode);
    // A failed open has stored null, so the slot is still free.
    return *slot;
}

int VEXACLOSE(std::FILE* stream)
{
    CriticalSection cs;
    // Null is kept out of the search because it would match a free slot.
    auto slot = stream ? std::find(registry.begin(), registry.end(), stream) : registry.end();
    if (slot == registry.end())
        return record_error("VEXACLOSE: INVALID FILE POINTER");
    *slot = nullptr;
    // The slot is already released at this point: after fclose the stream must not be used again,
    // even when fclose fails.
    if (std::fclose(stream) != 0)
        return record_error("VEXACLOSE: FCLOSE FAILED");
    return 0;
}

int close_all_files()
{
    CriticalSection cs;
    bool failed = false;
    for (auto& slot : registry) {
        if (slot) {
            // A failure is only noted, so the remaining files are still closed.
            failed |= std::fclose(slot) != 0;
            slot = nullptr;
        }
    }
    return failed ? record_error("ERROR CLOSING ONE OR MORE FILES") : 0;
}

int registry_open_count()
{
    return static_cast<int>(std::count_if(registry.begin(), registry.end(),
                                          [](std::FILE* f) { return f != nullptr; }));
}

}  // namespace vrx
