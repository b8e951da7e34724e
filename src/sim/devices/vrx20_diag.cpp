/*
 * Looks up self-test areas by keyword or log name and builds the result of a self test from a list
 * of faulty ones. Both the selected word and the failing names go through find_area(), so they are
 * compared as table indexes and either spelling works.
 */
#include "sim/devices/vrx20_diag.h"

#include <strings.h>

namespace vrx::sim::vrx20 {
namespace {

constexpr DiagArea areas[] = {
    {"CPU", "Processor"},
    {"DISPLAY", "Display"},
    {"FPANEL", "Front Panel"},
    {"ACQUISITION", "Acquisition"},
    {"ATTENUATOR", "Attenuators"},
    {"TRIGGER", "Trigger"},
    {"TIMEBASE", "Time Base"},
    {"NVRAM", "NV Memory"},
    {"CALINIT", "Cal Init"},
    {nullptr, nullptr},
};

bool same(std::string_view a, const char* b)
{
    // Lengths are compared first, so a mere prefix does not match and the view, which need not end
    // in a null, is not read past its end.
    return a.size() == std::char_traits<char>::length(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

std::optional<int> find_area(std::string_view word)
{
    for (int i = 0; areas[i].keyword; ++i) {
        if (same(word, areas[i].keyword) || same(word, areas[i].name))
            return i;
    }
    return std::nullopt;
}

DiagResult run_diagnostics(std::string_view selected, const std::vector<std::string>& failing)
{
    DiagResult r;
    // A word that names no area, such as "ALL", leaves this empty and tests them all.
    const std::optional<int> only = find_area(selected);
    for (int i = 0; areas[i].keyword; ++i) {
        if (only && *only != i)
            continue;
        bool fails = false;
        // Unknown names are ignored. With "TRIGGER" selected, a faulty "CPU" is never reached and
        // the test passes.
        for (const std::string& f : failing) {
            const std::optional<int> a = find_area(f);
            if (a && *a == i)
                fails = true;
        }
        if (!r.log.empty())
            r.log += '\n';
        if (fails) {
            r.pass = false;
            r.log += std::string("fail--") + areas[i].name + " (FAIL)";
            if (!r.failed.empty())
                r.failed += ',';
            r.failed += areas[i].name;
        } else {
            r.log += std::string("pass--") + areas[i].name;
        }
    }
    return r;
}

}  // namespace vrx::sim::vrx20
