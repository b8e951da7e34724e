// The bus console's command lines, on a simulated station with one generic
// device: every line is run or refused with a message and none crashes; only
// a quit word ends the console; a timeout given is the one in force; the
// output of a line stays within what its largest read can show. The lines
// of one input run in order, each within a bounded time: a limit set by a
// "timeout" line is held to a short one before the next line runs.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dut/gpib/bus_console.h"
#include "dut/gpib/gpib.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sim/devices/generic488.h"
#include "sim/station/station.h"

namespace {

constexpr std::int32_t TIME_BOUND_MS = 20;  // of station time, per bus phase
constexpr std::size_t LINES_MAX = 32;
// A read shows at most 65535 bytes as \xNN each, plus its status lines.
constexpr std::size_t LINE_OUTPUT_MAX = 4 * 65535 + 4096;

bool ready()
{
    vrx::set_station_clock(std::make_unique<vrx::VirtualClock>(std::time_t{1766397600}, false));
    auto st = std::make_unique<vrx::sim::Station>();
    if (st->add_device(0, 5, -1, std::make_unique<vrx::sim::Generic488>()) != 0)
        return false;
    return vrx::sim::attach_station(std::move(st)) == 0;
}

std::string first_word(const std::string& line)
{
    const std::string t = vrx::trim(line);
    return vrx::lower_case(t.substr(0, t.find_first_of(" \t")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ok = ready();
    if (!ok)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    vrx::gpib_set_timeout(TIME_BOUND_MS);
    vrx::ConsoleState state;
    state.address = 5;
    std::size_t at = 0;
    for (std::size_t n = 0; n < LINES_MAX && at <= input.size(); ++n) {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;

        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        if (!out)
            return 0;
        const int rc = vrx::console_line(state, line, out);
        std::fclose(out);
        std::free(text);
        if (rc != 0 && rc != 1)
            std::abort();
        const std::string word = first_word(line);
        const bool quit = word == "quit" || word == "exit" || word == "q";
        if ((rc == 1) != quit)
            std::abort();
        if (length > LINE_OUTPUT_MAX)
            std::abort();
        if (word == "timeout") {
            long ms = 0;
            const std::string rest = vrx::trim(vrx::trim(line).substr(word.size()));
            if (vrx::parse_long(rest, 10, 1, 86400000, &ms) && vrx::gpib_timeout_ms != ms)
                std::abort();
        }
        if (rc == 1)
            break;
        if (vrx::gpib_timeout_ms > TIME_BOUND_MS)
            vrx::gpib_set_timeout(TIME_BOUND_MS);
    }
    return 0;
}
