// The vrxlog program as the people downstream run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the built vrxlog program through the shell and checks its exit status and a piece of its
// output. Each table row passes its arguments to vrxlog(), which collects everything printed into
// a Result. The rows expect 0 for good or merely incomplete logs and for help, 1 for a malformed
// log, and 2 for an unreadable path or wrong usage.
struct Result {
    int status;
    std::string out;
};

// Runs vrxlog with the arguments; standard error joins standard output.
Result vrxlog(const std::string& args)
{
    // The shell splits args at spaces, so one row can give several options and files.
    const std::string cmd = std::string(VRX_BIN_DIR) + "/vrxlog " + args + " 2>&1";
    Result r {-1, ""};
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    // pclose gives a wait status, not the exit code. A program ended by a signal yields -1, which
    // no row expects.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string FIXTURE = std::string(VRX_SOURCE_DIR) + "/tests/datalog/fixtures/sequence.DLF";

TEST(Vrxlog, ExitStatusAndFindings)
{
    // The process number keeps runs at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vrxlog-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string bad = (dir / "BAD.DLF").string();
    const std::string cut = (dir / "CUT.DLF").string();
    std::ofstream(bad) << "SQHDR (\n   SINNM \"VRX28\"\n   junk\n";
    std::ofstream(cut) << "SQHDR (\n   SINNM \"VRX28\"\n   SSQVN \"1\"\n   SSQTM \"FULL\"\n";

    const struct {
        std::string args;
        int status;
        std::string expect;
    } cases[] = {
        {FIXTURE, 0, "DUT VRX28  serial B010123  sequence VRX28.PV rev 1.12 (FULL)"},
        {"--check " + bad, 1, bad + ":3: expected a field of SQHDR or its closing line"},
        {"--check " + cut, 0, cut + ":4: warning: incomplete sequence (begun at line 1)"},
        {"--check --quiet " + cut, 0, ""},
        {"--check " + FIXTURE + " " + bad, 1, ":3: expected a field"},
        {"--check " + (dir / "NONE.DLF").string(), 2, "vrxlog: cannot open"},
        {"--check " + dir.string(), 2, "vrxlog: cannot read"},
        {"--bogus " + FIXTURE, 2, "unknown option --bogus"},
        {"", 2, "usage: vrxlog"},
        {"--help", 0, "incomplete sequence"},
        {"--csv " + FIXTURE, 0, "vert_gain,VGAIN,0:FAIL,SEC1,C,F,13,1.051"},
        {"--json " + FIXTURE, 0, "\"section\": \"EDGE\""},
    };
    for (const auto& c : cases) {
        const Result r = vrxlog(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        // An empty expect means no output at all; find("") would succeed on any text.
        if (c.expect.empty())
            EXPECT_EQ(r.out, "") << c.args;
        else
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
