/*
 * Builds DOS-form paths and translates them to host paths at the moment a file is touched.
 * host_path picks a base directory from the path's start, then walks the components, matching each
 * against the directory resolved so far; the open, exists and mkdir helpers all go through it. The
 * name checks are separate, and callers apply them to outside text before joining it into a path.
 * The drive settings are read from the environment on each call, so a change takes effect at once.
 */
#include "platform/dospath.h"
#include "platform/error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>


namespace vrx {

std::string make_path(std::string_view root, std::string_view subdir, std::string_view name)
{
    std::string path;
    // A name that starts with a separator or with "./" or ".\" stands alone, and root and subdir
    // are ignored. Otherwise "\vorevud\", "VRX24" and "VRX24.CON" give "\vorevud\VRX24\VRX24.CON",
    // with separators added only where missing.
    const bool absolute = name.starts_with("./") || name.starts_with(".\\") ||
                          name.starts_with('/') || name.starts_with('\\');
    if (absolute) {
        path = name;
    } else {
        path = root;
        // An empty root also gets a separator, so the result starts at the root of the current
        // drive.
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
namespace {

bool is_drive_prefix(std::string_view p)
{
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Finds `name` in directory `dir` without regard to case; the exact name
// wins. Returns the name as stored, or `name` itself when nothing matches.
std::string match_component(const std::string& dir, const std::string& name)
{
    struct stat st {};
    const std::string exact = dir.empty() ? name : dir + "/" + name;
    // lstat rather than stat, so a symbolic link with a missing target still counts as an exact
    // match.
    if (name == "." || name == ".." || ::lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    // A directory that is missing or unreadable leaves the name as given, which is how new files
    // and directories keep the case the caller chose.
    if (!d)
        return name;
    std::string found = name;
    while (dirent* e = ::readdir(d)) {
        // If several entries differ only in case, the first one the directory listing returns
        // wins.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string drives_directory()
{
    if (const char* d = std::getenv("VRXDRIVES"); d && *d)
        return d;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.vrxcal/drives";
}

char current_drive()
{
    const char* d = std::getenv("VRXDRIVE");
    if (d && std::isalpha(static_cast<unsigned char>(d[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
    return 'C';
}

// Drive directories are lower case, so 'D' and 'd' lead to the same place.
std::string drive_directory(char letter)
{
    return drives_directory() + "/" +
           static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// With a stored directory "data", "D:\DATA\New.txt" becomes <drives>/d/data/New.txt: "DATA" takes
// the stored spelling, and "New.txt" stays as typed if nothing matches it. A leading '\' means the
// current drive, while a leading '/' means the host's own root.
std::string host_path(std::string_view p)
{
    std::string base;  // host directory the rest is relative to; empty: cwd
    if (is_drive_prefix(p)) {
        base = drive_directory(p[0]);
        p.remove_prefix(2);
        // "d:x" is relative to the drive's current directory: its root here.
        while (!p.empty() && (p.front() == '\\' || p.front() == '/'))
            p.remove_prefix(1);
    } else if (!p.empty() && p.front() == '\\') {
        base = drive_directory(current_drive());
        while (!p.empty() && (p.front() == '\\' || p.front() == '/'))
            p.remove_prefix(1);
    } else if (!p.empty() && p.front() == '/') {
        base = "/";  // already a host path
        while (!p.empty() && p.front() == '/')
            p.remove_prefix(1);
    }
    std::string out = base;
    std::string part;
    auto flush = [&](bool last) {
        (void)last;
        // Doubled and trailing separators produce empty parts, which are dropped, so "a\\b\" comes
        // out as a/b.
        if (part.empty())
            return;
        // Matching looks in out, which already holds the stored spelling of the earlier parts; the
        // components must therefore be handled from left to right.
        const std::string matched = match_component(out, part);
        if (!out.empty() && out.back() != '/')
            out += '/';
        out += matched;
        part.clear();
    };
    for (char c : p) {
        if (c == '\\' || c == '/')
            flush(false);
        else
            part += c;
    }
    flush(true);
    // An empty path means the working directory.
    if (out.empty())
        out = ".";
    return out;
}

std::FILE* dos_fopen(std::string_view dos_path, const char* mode)
{
    return std::fopen(host_path(dos_path).c_str(), mode);
}

bool dos_exists(std::string_view dos_path)
{
    struct stat st {};
    return ::stat(host_path(dos_path).c_str(), &st) == 0;
}

int dos_mkdir(std::string_view dos_path)
{
    // The parent must already exist, since mkdir creates only the last component.
    return ::mkdir(host_path(dos_path).c_str(), 0775) == 0 ? 0 : -1;
}

bool is_safe_path_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        // Bytes from 0x7F up are refused too, so a name with accented letters in UTF-8 does not
        // pass. The colon is barred because "d:" would select a drive.
        if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    // Two dots in a row are refused anywhere: "a..b" fails, "a.b" passes.
    return name.find("..") == std::string_view::npos;
}

int check_path_name(std::string_view name, const char* what)
{
    if (is_safe_path_name(name))
        return 0;
    // The refused name is cut to 30 bytes and its unprintable bytes become '?', so it can be shown
    // on the screen without upsetting it.
    std::string shown;
    for (unsigned char c : name.substr(0, 30))
        shown += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    return record_error("VEXA ERROR-> %s (%s) CAN'T BE USED IN A FILE NAME", what, shown.c_str());
}

}  // namespace vrx
