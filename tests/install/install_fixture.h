#pragma once
// Shared pieces of the installer tests: scratch directories, a small
// distribution tree, tree snapshots and running the real program.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrx::install::test {

namespace fs = std::filesystem;

// A scratch directory, removed with everything in it (permissions restored
// first) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes `text` to `p`, creating parent directories.
void write_file(const fs::path& p, const std::string& text);
std::string read_file(const fs::path& p);
std::vector<std::string> read_lines(const fs::path& p);

// A small distribution "VRX20.ADJ" inside `dir`: text files, a binary file
// larger than one copy chunk, an executable, nested and empty directories.
fs::path make_distribution(const fs::path& dir);

// Every entry below `top`: relative path -> file content, or "<dir>".
std::map<std::string, std::string> snapshot(const fs::path& top);

struct RunResult {
    int status = -1;     // exit status; -1 when killed or timed out
    std::string output;  // stdout and stderr together
};

struct RunOptions {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
    fs::path cwd;
    std::string input;        // piped to stdin, then stdin is closed
    bool as_nobody = false;   // when root, run as an unprivileged user
};

RunResult run_program(const RunOptions& o);

// The installer built beside the tests.
fs::path install_program();

// Answers for a PCIIA run on drive `drive` with DMA 0, interrupt 7, switch 2.
std::string pciia_answers(char drive);

}  // namespace vrx::install::test
