// vrxcheck, the built program, on fixture files: one line per file and an
// exit status that is 0 only when every file is ok.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string out;
};

Outcome vrxcheck(const std::string& args)
{
    const std::string cmd = std::string(VRX_BIN_DIR) + "/vrxcheck " + args + " 2>&1";
    Outcome r{-1, ""};
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string fixture(const char* name)
{
    return std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/" + name;
}

TEST(Vrxcheck, OneLinePerFile)
{
    const struct {
        const char* file;
        int status;
        std::string line;  // after the file name
    } cases[] = {
        {"example.con", 0, ": ok control file, revision 1.4, sequences ADJ,PV, tests gain,offs"},
        {"short_forms.con", 0, ": ok control file, revision 2.3, sequences PV, tests gain"},
        {"bad_step.con", 1, ":3: CONTROL ERROR-> LINE (3) -  EXPECTED AN INTEGER LABEL"},
        {"dup_tests.con", 1, ":4: CONTROL ERROR-> DUPLICATE TEST LABELS"},
        {"cut_off.con", 1, ":4: CONTROL ERROR-> LINE (4) -  EXPECTED A ','"},
        {"missing.con", 1, ": CONTROL ERROR-> UNABLE TO OPEN CONTROL FILE '" + fixture("missing.con").substr(0, 30)},
    };
    for (const auto& c : cases) {
        const Outcome r = vrxcheck(fixture(c.file));
        EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(fixture(c.file) + c.line, 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST(Vrxcheck, ManyFilesAndJunk)
{
    const std::string junk = ::testing::TempDir() + "vrxcheck_junk.con";
    {
        std::ofstream f(junk, std::ios::binary);
        for (int i = 0; i < 5000; ++i)
            f.put(static_cast<char>((i * 7919) % 256));
    }
    Outcome r = vrxcheck(fixture("example.con") + " " + junk + " " + fixture("short_forms.con"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(junk + ":1: CONTROL ERROR-> LINE (1) -  "), std::string::npos) << r.out;
    int lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    EXPECT_EQ(lines, 3) << r.out;
    std::remove(junk.c_str());

    r = vrxcheck(fixture("example.con") + " " + fixture("short_forms.con"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Vrxcheck, TheShippedControlFilesPass)
{
    const std::string dir = std::string(VRX_SOURCE_DIR) + "/station/";
    int checked = 0;
    for (const char* type : {"VRX21", "VRX24", "VRX28", "VRX29"}) {
        const std::string path = dir + type + ".CON";
        if (!std::ifstream(path))
            continue;
        const Outcome r = vrxcheck(path);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(": ok control file"), std::string::npos) << r.out;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(Vrxcheck, UsageAndBadArguments)
{
    const struct {
        const char* args;
        int status;
        const char* text;
    } cases[] = {
        {"--help", 0, "usage: vrxcheck"},
        {"", 2, "usage: vrxcheck"},
        {"--bogus x", 2, "unknown option '--bogus'"},
        {"--kind=nothing x", 2, "unknown kind 'nothing'"},
    };
    for (const auto& c : cases) {
        const Outcome r = vrxcheck(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
    // --kind=control checks any name as a control file
    const Outcome r = vrxcheck("--kind=control " + fixture("bad_step.con"));
    EXPECT_EQ(r.status, 1);
}

}  // namespace
