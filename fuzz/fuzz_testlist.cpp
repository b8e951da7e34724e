// The saved test-list file ./vexa.seq: any bytes give the list they hold
// with white space dropped, when that is a valid list of at most 54
// characters for the menu's count of tests, or a refusal with its message
// and no list. A list taken gives test numbers inside the count.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/settings.h"
#include "platform/error.h"
#include "ui/menu_select.h"

namespace {

void in_own_directory()
{
    static const bool done = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("vrx-fuzz-testlist-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        vrx::ctl().files.clear();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    in_own_directory();
    if (size == 0)
        return 0;
    // The first byte sets the menu's number of tests (1-40), the rest is the file.
    const int count = 1 + data[0] % 40;
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::ofstream("vexa.seq", std::ios::binary | std::ios::trunc) << file;
    vrx::Items items;
    for (int i = 1; i <= count; ++i)
        items.push_back("test" + std::to_string(i));
    vrx::set_menu(items, {});

    std::string kept;
    for (unsigned char c : file) {
        if (!std::isspace(c))
            kept += static_cast<char>(c);
    }
    vrx::clear_error();
    std::string list = "stale";
    const int rc = vrx::recall_list(list, vrx::LIST_MAX + 1);
    if (rc == 0) {
        if (list != kept || list.empty() || list.size() > static_cast<std::size_t>(vrx::LIST_MAX) ||
            vrx::valid_list(list, count) != 0)
            std::abort();
        const vrx::NumberList numbers = vrx::parse_list(list, count);
        if (numbers.empty() || numbers.size() > static_cast<std::size_t>(vrx::LIST_MAX) * count)
            std::abort();
        for (int n : numbers) {
            if (n < 1 || n > count)
                std::abort();
        }
    } else {
        const char* why = vrx::current_error_text();
        const bool too_long = kept.size() > static_cast<std::size_t>(vrx::LIST_MAX);
        const char* expected = too_long ? "VEXA ERROR-> TEST LIST FILE: LIST TOO LONG"
                                        : "VEXA ERROR-> INVALID LIST READ FROM TEST LIST FILE";
        if (rc != -1 || !list.empty() || std::strcmp(why, expected) != 0)
            std::abort();
        if (!too_long && !kept.empty() && vrx::valid_list(kept, count) == 0)
            std::abort();  // a good list refused
    }
    vrx::clear_error();
    return 0;
}
