// vrxcheck, the built program, on fixture files: one line per file and an
// exit status that is 0 only when every file is ok.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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

TEST(Vrxcheck, CertificateQuestionsAndVariableRateLists)
{
    const std::string dir = ::testing::TempDir() + "vrxcheck_files/";
    std::filesystem::create_directories(dir + "noend");
    auto file = [&dir](const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    };
    std::string ten = ".HEADER\nSMSPR& Where\n";
    for (int i = 1; i <= 10; ++i)
        ten += "     &choice " + std::to_string(i) + "\n";
    const std::string removed = "****** Test Removed\n*   -> gain  08/14/96 164932\n*   Step = 20 - Gain\n"
                                "*   Low: 0.780  Meas: 0.850  High: 0.820  Units: V\n*   Test System: PC\n"
                                "*   Type / Ser. No.: VRX24 / B010123\n******\n";
    const struct {
        std::string path;
        int status;
        std::string line;  // after the file name
    } cases[] = {
        {std::string(VRX_SOURCE_DIR) + "/station/q_config", 0,
         ": ok certificate questions, header 14 questions (14 asked), footer 4 questions (4 asked)"},
        {file("questions.txt", "# by content\n.HEADER\nSINOP  Operator\nSIDTN *not asked\n.ENDHEADER\n"), 0,
         ": ok certificate questions, header 2 questions (1 asked), footer none"},
        {file("q_config", ".HEADER\nSINOP  Operator\nBOGUS* What\n.ENDHEADER\n"), 1,
         ":3: Q_CONFIG ERROR:  'BOGUS' VARIABLE UNKNOWN"},
        {file("ten.q_config", ten + ".ENDHEADER\n"), 1, ""},
        {file("Q_CONFIG", ".FOOTER\nSCORT* Returned\nSCORC# typo\n.ENDFOOTER\n"), 1,
         ":3: line ends section .FOOTER early (column 6 is not ' ', '*', '=', '&' or '?')"},
        {file("noend/q_config", ".HEADER\nSINOP  Operator\n"), 1, ":2: section .HEADER has no .ENDHEADER line"},
        {file("pv.var", "gain   sampled\n" + removed + "offs\n"), 0,
         ": ok variable test rate list, 2 tests listed (gain,offs), 1 removed"},
        {file("torn.var", "gain   sampled\noffs"), 1, ":2: last line has no line end (the file was cut short)"},
        {file("long.VAR", std::string(100, 'x') + "\n"), 1, ":1: line longer than 99 characters"},
        {file("cut.var", removed.substr(0, removed.size() - 7)), 1,
         ":1: \"Test Removed\" block without its closing \"******\" line"},
    };
    for (const auto& c : cases) {
        const Outcome r = vrxcheck(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(c.path + c.line, 0), 0u) << r.out;
    }
    std::filesystem::remove_all(dir);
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
