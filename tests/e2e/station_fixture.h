// A temporary station for end-to-end runs: a drives directory whose drive C
// holds a copy of the shipped station tree as \VRX20.ADJ, a working
// directory, and the settings that point the programs at them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace vrx::e2e {

class StationFixture {
public:
    StationFixture()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vrx-e2e-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
        std::filesystem::create_directories(drive('c'));
        std::filesystem::create_directories(work());
        std::filesystem::copy(std::filesystem::path(VRX_SOURCE_DIR) / "station", station(),
                              std::filesystem::copy_options::recursive);
    }
    ~StationFixture()
    {
        std::error_code ec;
        if (!std::getenv("VRX_KEEP_E2E"))
            std::filesystem::remove_all(root_, ec);
    }
    StationFixture(const StationFixture&) = delete;
    StationFixture& operator=(const StationFixture&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path drives() const { return root_ / "drives"; }
    std::filesystem::path drive(char letter) const { return drives() / std::string(1, letter); }
    // The installed station tree, \VRX20.ADJ on drive C.
    std::filesystem::path station() const { return drive('c') / "VRX20.ADJ"; }
    // The data-log and system root \vorevud\ on drive C.
    std::filesystem::path vorevud() const { return drive('c') / "vorevud"; }
    std::filesystem::path work() const { return root_ / "work"; }

    // The settings a station started from ADJ20.BAT would have, on a purely
    // virtual clock so that runs are reproducible.
    std::vector<std::pair<std::string, std::string>> env() const
    {
        std::vector<std::pair<std::string, std::string>> e = {
            {"VRXDRIVES", drives().string()},
            {"VRXDRIVE", "C"},
            {"VEXAFILES", "\\VRX20.ADJ"},
            {"VRXCLOCK", "2026-03-02 09:00:00"},
            {"VRXTRACEFILE", (work() / "vrxcal.trace").string()},
            {"HOME", root_.string()},
            {"OPER", "TEST OPERATOR"},
        };
        if (std::filesystem::exists(station() / "sim" / "station.sim"))
            e.emplace_back("VRXSIM", (station() / "sim" / "station.sim").string());
        for (const auto& kv : extra_)
            set_in(e, kv.first, kv.second);
        return e;
    }
    // Adds or replaces a setting (an empty value leaves it set but empty).
    void set_env(const std::string& key, const std::string& value) { set_in(extra_, key, value); }
    void unset_env(const std::string& key) { unset_.push_back(key); set_in(extra_, key, ""); }

    void write(const std::filesystem::path& path, const std::string& content) const
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The test labels of a sequence of the shipped control file of `model`
    // ("PV": "pfchk", "spc", ...), in their order: what a run of it goes
    // through, so the tests follow the shipped sequences as they grow.
    static std::vector<std::string> shipped_tests(const std::string& model, const std::string& sequence)
    {
        const std::string con = read(std::filesystem::path(VRX_SOURCE_DIR) / "station" / (model + ".CON"));
        std::vector<std::string> labels;
        const auto at = con.find("sequence = " + sequence + " (");
        if (at == std::string::npos)
            return labels;
        const auto open = con.find('(', at), close = con.find(')', at);
        std::istringstream list(con.substr(open + 1, close - open - 1));
        std::string word, last;
        while (list >> word) {
            if (word == "=")
                labels.push_back(last);
            last = word;
        }
        return labels;
    }

private:
    static void set_in(std::vector<std::pair<std::string, std::string>>& e, const std::string& key,
                       const std::string& value)
    {
        for (auto& kv : e) {
            if (kv.first == key) {
                kv.second = value;
                return;
            }
        }
        e.emplace_back(key, value);
    }

    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> extra_;
    std::vector<std::string> unset_;
};

}  // namespace vrx::e2e
