// The calibration-configuration file: any bytes give four lines, each the
// corresponding line of the input cut to 49 characters, ended at a NUL and
// without its line end, and empty where the input has no such line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/cal_cfg.h"

namespace {

// The same rules, worked out over the whole text at once.
std::array<std::string, 4> expected_lines(std::string_view text)
{
    std::array<std::string, 4> out;
    std::size_t at = 0;
    for (std::string& line : out) {
        if (at >= text.size())
            break;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view l = text.substr(at, end - at);
        l = l.substr(0, std::min(l.find('\0'), l.size()));
        l = l.substr(0, std::min<std::size_t>(l.size(), 49));
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        line = l;
        at = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vrx::CalLines lines = {"x", "x", "x", "x"};
    std::FILE* in = size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "r") : std::tmpfile();
    if (!in)
        return 0;
    vrx::read_cal_lines(in, &lines);
    std::fclose(in);
    if (lines != expected_lines(text))
        std::abort();
    for (const std::string& line : lines) {
        if (line.size() > 49 || line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
            std::abort();
    }
    return 0;
}
