/*
 * Opens files by trying a series of places and keeps a small table of streams opened for others.
 * registry_open fills a free slot through open_system_file, and VEXACLOSE or close_all_files
 * empties it again. A stream taken from open_system_file directly is not in the table, so its
 * caller has to close it. Opening and closing run inside a CriticalSection.
 */
#include "core/sysfile.h"

#include <algorithm>
#include <array>

#include "core/settings.h"
#include "platform/brk.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace vrx {
namespace {

// A null entry is a free slot; any other entry is a stream still to be closed.
std::array<std::FILE*, REGISTRY_SLOTS> registry{};

// The "CAN'T OPEN" message: a name of 40 characters or more is shown from
// its last '/' and cut to 39; the reason is cut to 25.
int record_cant_open(std::string_view name, std::string_view reason)
{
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

std::FILE* open_system_file(std::string_view name, const char* dut_name, const char* subdir,
                            std::string* path_out, const char* mode)
{
    // registry_open calls in here with its own CriticalSection held, so the class has to allow
    // nesting.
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
                // The DUT name becomes a directory of the path. A name that fails the check ends
                // the search at once, without the subdir attempt and without the "CAN'T OPEN"
                // message.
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
    // Accepts a, r or w, alone or followed by b: "rb" passes, "r+" does not. The order of the
    // tests keeps mode[2] from being read beyond the end of a one-letter mode.
    const bool mode_ok = mode && (mode[0] == 'a' || mode[0] == 'r' || mode[0] == 'w') &&
                         (mode[1] == '\0' || (mode[1] == 'b' && mode[2] == '\0'));
    if (!mode_ok) {
        (void)record_cant_open(path, ": INVALID MODE SPECIFIED");
        return nullptr;
    }
    // The slot is looked for before the open, so a full table leaves no file opened or created. A
    // failed open stores null, which keeps the slot free.
    auto slot = std::find(registry.begin(), registry.end(), nullptr);
    if (slot == registry.end()) {
        (void)record_cant_open(path, ": TOO MANY FILES OPEN");
        return nullptr;
    }
    *slot = open_system_file(path, nullptr, nullptr, nullptr, mode);
    return *slot;
}

int VEXACLOSE(std::FILE* stream)
{
    CriticalSection cs;
    // Null is turned away first, since a search for it would find a free slot and lead to fclose
    // on null.
    auto slot = stream ? std::find(registry.begin(), registry.end(), stream) : registry.end();
    if (slot == registry.end())
        return record_error("VEXACLOSE: INVALID FILE POINTER");
    *slot = nullptr;
    // The slot is already empty here: a stream can't be used after fclose even when that fails, so
    // it must not stay in the table.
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
            // The failure is only noted, so the remaining slots are still closed.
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
