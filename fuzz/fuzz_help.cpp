// The help index, help-file, picture, station-name and calibration-line
// readers: any bytes load or are refused with a recorded error, never a
// crash. Every reader takes the input from memory as the stream it reads,
// so an input costs no file on disk and no directory search.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/cal_cfg.h"
#include "core/sysn_cfg.h"
#include "platform/error.h"
#include "ui/help_file.h"
#include "ui/os_display_pcx.h"

namespace {

// The input as a read-only stream.
std::FILE* stream_of(const std::uint8_t* data, std::size_t size)
{
    static char nothing[1] = {0};
    return size == 0 ? fmemopen(nothing, 0, "r") : fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Line by line as shown text (the readers below parse index lines and
    // directives).
    bool high = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        for (const auto& run : vrx::format_help_line(text.substr(start, end - start), &high)) {
            if (run.text.size() > static_cast<std::size_t>(vrx::HELP_COLUMNS) + 1)
                std::abort();
        }
        start = end + 1;
    }

    // As a help picture.
    {
        vrx::PcxImage img;
        (void)vrx::decode_pcx(std::vector<std::uint8_t>(data, data + size), "fuzz.pcx", &img);
    }

    // As an index: every entry is a short topic and a plain file name.
    std::vector<vrx::IndexLine> entries;
    if (std::FILE* f = stream_of(data, size)) {
        int line = 0;
        if (vrx::read_help_index(f, "system.idx", &entries, &line) == 0) {
            for (const auto& e : entries) {
                if (e.topic.empty() || e.topic.size() > static_cast<std::size_t>(vrx::TOPIC_NAME_MAX) ||
                    e.file.empty() || e.line < 1)
                    std::abort();
            }
        }
        std::fclose(f);
    }

    // As a help file whose links may name the topics of the same bytes read
    // as an index.
    if (std::FILE* f = stream_of(data, size)) {
        vrx::HelpFile file;
        std::string bad;
        int line = 0;
        const auto known = [&entries](std::string_view t) {
            for (const auto& e : entries)
                if (e.topic == t)
                    return true;
            return t == "Introduction to Help";
        };
        if (vrx::read_help_file(f, known, &file, &bad, &line) == vrx::HelpFileFault::none) {
            if (file.pages.empty() || file.related.size() > static_cast<std::size_t>(vrx::RELATED_MAX))
                std::abort();
            for (const auto& page : file.pages) {
                if (page.lines.size() > static_cast<std::size_t>(vrx::PAGE_LINES) ||
                    (page.graphic && page.picture.empty()))
                    std::abort();
            }
        }
        std::fclose(f);
    }

    // The same bytes as sysn_cfg and as the calibration lines.
    if (std::FILE* f = stream_of(data, size)) {
        std::string name;
        vrx::read_station_name(f, 1, name);
        std::rewind(f);
        std::vector<vrx::StationLine> stations;
        int line = 0;
        (void)vrx::check_sysn_cfg(f, &stations, &line);
        std::rewind(f);
        vrx::CalLines lines;
        vrx::read_cal_lines(f, &lines);
        for (const auto& l : lines) {
            if (l.size() > vrx::CAL_LINE_MAX)
                std::abort();
        }
        std::fclose(f);
    }
    vrx::clear_error();
    return 0;
}
