// The floors of the house: every module of src/ stands on a floor and may
// include only modules of its own floor or of the floors below. A new
// include that runs upwards (a cycle waiting to happen) fails here with the
// file and the two floors named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Floor {
    const char* name;
    std::vector<const char*> prefixes;  // paths under src/, longest match wins
};

// From the ground up. Keep in step with the README's Layout section.
const std::vector<Floor> floors = {
    {"platform", {"platform/"}},
    {"core", {"core/"}},
    {"ui", {"ui/"}},
    {"control language", {"control/cntl_lex", "control/cntl_symtab", "control/cntl_misc", "control/cntl_parse"}},
    {"gpib driver", {"dut/gpib/"}},
    {"simulated station", {"sim/"}},
    {"instrument file readers", {"instruments/g_config", "instruments/sg_table"}},
    {"r_config reader", {"routing/r_config"}},
    {"data-log reader", {"datalog/dlf_reader"}},
    {"instruments", {"instruments/"}},
    {"data log", {"datalog/"}},
    {"control interface", {"control/cntl_interface"}},
    {"dut", {"dut/"}},
    {"routing", {"routing/"}},
    {"steps", {"steps/"}},
    {"procedures", {"procedures/"}},
    {"executive", {"executive/"}},
    {"programs", {"control/vrxcheck.cpp", "datalog/vrxlog.cpp", "dut/gpib/vrxbus.cpp", "executive/main.cpp"}},
};

// The floor of a path under src/, or -1.
int floor_of(std::string_view path)
{
    int best = -1;
    std::size_t best_len = 0;
    for (std::size_t f = 0; f < floors.size(); ++f) {
        for (std::string_view p : floors[f].prefixes) {
            if (path.starts_with(p) && p.size() > best_len) {
                best = static_cast<int>(f);
                best_len = p.size();
            }
        }
    }
    return best;
}

}  // namespace

TEST(Floors, NoModuleIncludesAFloorAboveItsOwn)
{
    const fs::path src = fs::path(VRX_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<std::string> wrong;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp")
            continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        // The installer is its own program and shares nothing with the station.
        if (rel.starts_with("install/")) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch m;
                if (std::regex_search(line, m, include) && !m[1].str().starts_with("install/"))
                    wrong.push_back(rel + " includes " + m[1].str() + ": the installer shares no code");
            }
            continue;
        }
        ++files;
        const int own = floor_of(rel);
        if (own < 0) {
            wrong.push_back(rel + " stands on no floor: add it to the table of tests/test_floors.cpp");
            continue;
        }
        std::ifstream in(entry.path());
        int line_no = 0;
        for (std::string line; std::getline(in, line);) {
            ++line_no;
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const std::string target = m[1].str();
            if (!fs::exists(src / target))
                continue;  // a header of a library outside src/
            const int theirs = floor_of(target);
            if (theirs > own) {
                wrong.push_back(rel + ":" + std::to_string(line_no) + " includes " + target + ": floor '" +
                                floors[static_cast<std::size_t>(own)].name + "' may not include floor '" +
                                floors[static_cast<std::size_t>(theirs)].name + "' above it");
            }
        }
    }
    EXPECT_GT(files, 50);  // the tree was found
    for (const auto& w : wrong)
        ADD_FAILURE() << w;
}
