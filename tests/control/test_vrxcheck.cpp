// vrxcheck, the built program, on fixture files: one line per file and an
// exit status that is 0 only when every file is ok.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// status is the exit code of the run, or -1 if the run could not be started or did not exit
// normally; out holds both output streams in one string.
struct Outcome {
    int status;
    std::string out;
};

// Runs the built program through the shell and gathers what it prints. args goes into the command
// as it stands, so several files are separated by a blank, and a path with blanks or shell
// characters must be quoted by the caller.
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
    // pclose gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256, and
    // WEXITSTATUS makes it 1 again. A shell ended by a signal has no exit code and becomes -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string fixture(const char* name)
{
    return std::string(VRX_SOURCE_DIR) + "/tests/control/fixtures/" + name;
}

TEST(Vrxcheck, OneLinePerFile)
{
    // A fault found on a line is reported as path:line: message; a file that cannot be opened has
    // no line to name. For missing.con the expected text stops after at most 30 characters of the
    // quoted path, so the rest of that message is left open.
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
        // rfind with position 0 can match only at the start, so this is a starts-with test. Text
        // after the expected part is not compared.
        EXPECT_EQ(r.out.rfind(fixture(c.file) + c.line, 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST(Vrxcheck, ManyFilesAndJunk)
{
    const std::string junk = ::testing::TempDir() + "vrxcheck_junk.con";
    {
        std::ofstream f(junk, std::ios::binary);
        // 7919 leaves 239 when divided by 256, an odd number, so 256 bytes in a row hold every
        // value once: 0, 239, 222, 205 and so on. NULs and line ends are thus among the 5000
        // bytes, and they are the same on every run.
        for (int i = 0; i < 5000; ++i)
            f.put(static_cast<char>((i * 7919) % 256));
    }
    // The junk stands between two good files: one bad file must turn the status to 1 without
    // stopping the run before the third.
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

TEST(Vrxcheck, EveryFileOfTheShippedStationTreeIsOk)
{
    const std::filesystem::path tree = std::filesystem::path(VRX_SOURCE_DIR) / "station";
    std::string args;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file())
            continue;
        args += " '" + entry.path().string() + "'";
        ++files;
    }
    // Stops here if the tree is nearly empty: with few files the counts below could still agree
    // and the test would show little.
    ASSERT_GT(files, 20);
    const Outcome r = vrxcheck(args);
    EXPECT_EQ(r.status, 0) << r.out;
    int ok = 0;
    // Starting again at at + 1 moves past the match just found. Equal counts show that no file was
    // passed over without a line.
    for (std::size_t at = r.out.find(": ok "); at != std::string::npos; at = r.out.find(": ok ", at + 1))
        ++ok;
    EXPECT_EQ(ok, files) << r.out;
    for (const char* what : {"ok control file", "ok DUT types VRX21,VRX24,VRX28,VRX29", "ok station names 1 BENCH-A",
                             "ok calibration configuration, 4 of 4 lines", "ok help index, topics Introduction to Help",
                             "ok help file, topic Setting system time", "ok station description, boards 0,1",
                             "ok instrument configuration"})
        EXPECT_NE(r.out.find(what), std::string::npos) << what << "\n" << r.out;
}

// Each kind of file in a directory of its own, as a station tree holds it.
class VrxcheckKinds : public ::testing::Test {
protected:
    // The process id in the name keeps runs at the same time apart. The index names two topics and
    // the files intro and other, so both are written too; the help rows later refer to these
    // topics, and a topic outside the index, such as 'No such topic', is refused.
    void SetUp() override
    {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("vrxcheck-kinds-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "help");
        write("help/system.idx", "\"Introduction to Help\" intro\n\"Other topic\" other\n");
        write("help/intro.hlp", "#t \"Introduction to Help\"\nSome text.\n");
        write("help/other.hlp", "#n \"Introduction to Help\"\nMore text.\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Returns the full path for the command line. The unnamed stream is closed at the end of its
    // statement, so the content is written out before the program reads it. Of the subdirectories
    // only help exists.
    std::string write(const std::string& name, const std::string& content)
    {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).string();
    }

    std::filesystem::path dir_;
};

TEST_F(VrxcheckKinds, EachKindIsCheckedAsTheStationReadsIt)
{
    const struct {
        const char* name;
        std::string content;
        int status;
        std::string line;  // after the file's path
    } cases[] = {
        // A sequence the station refuses once it is chosen.
        {"BAD.CON",
         "control ( identify ( version \"$Revision: 1.1 $\" )\nsequence = PV ( gain = vert_gain,\n"
         "  offs = vert_gainx )\ntest = gain ( )\n)\n",
         1, ":3: VEXA ERROR-> NO FUNCTION FOR (vert_gainx) INSIDE THE FuncList"},
        {"NOREV.CON", "control ( sequence = PV ( gain = vert_gain ) test = gain ( ) )\n", 1,
         ": VEXA ERROR-> CAN'T FIND SEQUENCE VERSION NUMBER"},
        {"dutlist", "# types\nVRX21 two channels\nVRX24\n", 0, ": ok DUT types VRX21,VRX24"},
        {"DUTLIST", "VRX21\n   \n", 1, ":2: VEXA ERROR-> MISSING INSTRUMENT NAME IN DUTLIST FILE (   )"},
        {"sysn_cfg", "# names\n1 BENCH-A\nBENCH-B\n", 1,
         ":3: VEXA ERROR-> LINE IS NO STATION NUMBER AND NAME IN sysn_cfg FILE (BENCH-B)"},
        {"cal_cfg", "ONE\nTWO\nTHREE\nFOUR\nFIVE\n", 1,
         ":5: VEXA ERROR-> MORE THAN 4 LINES IN THE CALIBRATION FILE; ONLY 4 ARE KEPT"},
        {"help/VRX24.idx", "# topics\n\"VRX24\" vrx24\n", 1,
         ":2: HELP ERROR-> NO HELP FILE vrx24.hlp FOR TOPIC (VRX24)"},
        {"help/long.idx", "\"A topic name of 21 ch\" intro\n", 1,
         ":1: HELP ERROR-> TOPIC NAME TOO LONG IN long.idx FILE."},
        {"help/clock.hlp", "#t \"Introduction to Help\"\n#r \"Other topic\"\nThe text.\n", 0,
         ": ok help file, topic Introduction to Help, 1 page"},
        {"help/broken.hlp", "#r \"No such topic\"\nThe text.\n", 1,
         ":1: FILE DIRECTIVE USING INVALID TOPIC NAME (TOPIC -> 'No such topic')"},
        {"help/empty.hlp", "#t \"Other topic\"\n#k words\n", 1, ":2: ERROR - FILE HAS NO TEXT"},
        {"bench.sim", "board 0 setting=\"PC2A 1 7 0\"\ndevice 0 5 generic\nseed 7\n", 0,
         ": ok station description, boards 0, 1 device, seed 7"},
        {"bad.sim", "board 0\nmachine 1\n", 1, ":2: SIM ERROR-> bad.sim LINE 2: UNKNOWN STATEMENT machine"},
        {"vrx24-pv.ans", "keys <RETURN>\nonce \"SERIAL\" B010123<RETURN>\nalways \"PRESS RETURN\" <RETURN>\n", 0,
         ": ok answer file, 1 keys ahead, 1 once and 1 always"},
        {"typo.ans", "# answers\nalways \"PRESS RETURN\" <RETRUN>\n", 1,
         ":2: VEXA ERROR-> UNKNOWN KEY NAME <RETRUN> (<LT> TYPES A <)"},
        {"sg2.tbl", "# a comment opens the header\nSerial_No S1\nInst_name rs72\nInst_cal_date 01/02/03\n####\n"
                    "dbm_val: 0,10\nPath_content:1:C101\n1e5 1.0 1.0\n1e6 1.1 1.1\n", 0,
         ": ok correction table of rs72 S1 (calibrated 01/02/03), attenuation 1, 1 paths, 2 rows"},
        {"SG3.TBL", "Serial_No S1\nInst_name rs72\nInst_cal_date 01/02/03\n####\ndbm_val: 0\nPath_content:P\n1e5x 1\n", 1,
         ":7: SG_TBL HAS WRONG FREQ FORMAT"},
        {"notes.txt", "dutlist? no: a note\n", 1, ": unknown kind (use --kind)"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.content);
        const Outcome r = vrxcheck("'" + path + "'");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        // The whole output is compared here, not only its start, so anything more, such as a
        // second line, fails the row.
        EXPECT_EQ(r.out, path + c.line + "\n") << c.name;
    }
}

TEST_F(VrxcheckKinds, AGivenKindChecksAFileOfAnyName)
{
    const std::string list = write("types.txt", "VRX21\nVRX29\n");
    Outcome r = vrxcheck("--kind=dutlist '" + list + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, list + ": ok DUT types VRX21,VRX29\n");
    r = vrxcheck("--kind=sysn_cfg '" + list + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(":1: VEXA ERROR-> LINE IS NO STATION NUMBER AND NAME"), std::string::npos) << r.out;
}

TEST(Vrxcheck, CertificateQuestionsAndVariableRateLists)
{
    const std::string dir = ::testing::TempDir() + "vrxcheck_files/";
    std::filesystem::create_directories(dir + "noend");
    // Writes a file at once and returns its path. The rows call it while the table is built, so
    // all the files exist before the first check and no two may share a path: q_config and
    // Q_CONFIG need a file system that tells case apart.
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
    // Status 2 marks a wrong call, apart from the 1 of a faulty file. --help and an empty command
    // line both print the usage, but only the first is a success.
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

namespace {

TEST(Vrxcheck, LinksNoScreenLibrary)
{
    // The checker runs where there is no terminal (a build machine, CI).
    const Outcome r = [] {
        Outcome o{-1, ""};
        const std::string cmd = "ldd " + std::string(VRX_BIN_DIR) + "/vrxcheck 2>&1";
        if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                o.out.append(buf, n);
            o.status = ::pclose(p);
        }
        return o;
    }();
    // Must stop here: a failed ldd prints no library list, and the search for curses would then
    // pass for the wrong reason.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("curses"), std::string::npos) << r.out;
}

}  // namespace
