/*
 * Turns a drive letter and a DOS file name into a Linux path: the environment gives the root, the
 * letter picks a subdirectory, and the name is matched against the entries there.
 */
#include "install/inst_drive.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vrx::install {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string home_dir()
{
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace

fs::path drives_root()
{
    const char* v = std::getenv("VRXDRIVES");
    fs::path root = (v && *v) ? fs::path(v) : fs::path(home_dir()) / ".vrxcal" / "drives";
    std::error_code ec;
    fs::path abs = fs::absolute(root, ec);
    return ec ? root : abs.lexically_normal();
}

fs::path drive_dir(const fs::path& root, char letter)
{
    return root / std::string(1, lower(std::string(1, letter))[0]);
}

fs::path resolve_name(const fs::path& dir, const std::string& name)
{
    fs::path exact = dir / name;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link is still an exact match.
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::error_code ec;
    std::vector<std::string> hits;
    const std::string want = lower(name);
    const fs::path where = dir.empty() ? fs::path(".") : dir;
    // An error ends the scan without an exception, and the names matched so far still count. With
    // "Abc" and "ABC" present, "abc" gives "ABC", which sorts first.
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (lower(n) == want) hits.push_back(n);
    }
    if (hits.empty()) return exact;
    std::sort(hits.begin(), hits.end());  // same answer on every run
    return dir / hits.front();
}

std::string dos_path(char letter, const std::string& rest)
{
    return std::string(1, letter) + ":\\" + rest;
}

}  // namespace vrx::install
