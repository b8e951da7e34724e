// The station's dutlist and the SEQUENCE_LIST setting: any bytes give a list
// of plain type names or a recorded error, and any text gives sequence
// indexes inside the control file's count or a recorded error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/settings.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace {

// The static's initialiser runs on the first call only, so the directory and the environment are
// set up once per process. The process id in the name keeps fuzzers running side by side out of
// each other's dutlist.
std::filesystem::path files_dir()
{
    static const std::filesystem::path dir = [] {
        const auto root = std::filesystem::temp_directory_path() /
                          ("vrx-fuzz-dutlist-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "c" / "files");
        // Root, drive C and "\files" together must name the directory returned below, or the
        // reader would look somewhere other than where the input is written.
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "C", 1);
        vrx::ctl().files = "\\files";
        return root / "c" / "files";
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        // The inner block closes the stream, which flushes the bytes before read_dutlist opens the
        // file; trunc drops what a longer earlier input left.
        std::ofstream out(files_dir() / "dutlist", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::vector<std::string> names;
    const int n = vrx::read_dutlist(&names);
    if (n >= 0) {
        if (static_cast<std::size_t>(n) != names.size())
            std::abort();
        for (const auto& name : names) {
            if (!vrx::is_safe_path_name(name) || name.size() > vrx::DUTLIST_LINE_MAX)
                std::abort();
        }
    } else if (!names.empty()) {
        std::abort();
    }

    // At most 16 bytes are parsed. With a count of 3, an accepted list may hold only 0, 1 and 2.
    for (int count : {1, 3, 10}) {
        std::vector<int> indexes;
        if (vrx::parse_sequence_list(text.substr(0, 16), count, &indexes) == 0) {
            for (int i : indexes) {
                if (i < 0 || i >= count)
                    std::abort();
            }
        }
    }
    (void)vrx::checkSerialFormat(text);
    (void)vrx::serial_number_problem(text);
    vrx::clear_error();
    return 0;
}
