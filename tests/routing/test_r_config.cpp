// r_config: each of the loader's messages from a small broken file with the
// line it stopped at; the section counter, lists, version and the records
// kept; the shipped file against the simulated station's wiring; vrxcheck.
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "routing/os_route_init.h"
#include "routing/r_config.h"
#include "sim/world/world.h"

namespace vrx::test {
namespace {

// Feeds small route configurations to parse_r_config from memory and checks the status, the line
// it stopped at and the records, then loads them through load_r_config from the station's drive.
// The shipped file is compared with the simulated wiring, and the vrxcheck program is run on good
// and broken files. The four texts build on each other, each adding the next section to the one
// before, so a line added to one shifts the line numbers expected in the tables.
const std::string HEAD = "# $Revision: 1.2 $\n";
const std::string PORTS = HEAD + "1 SG_OUT SIGNAL GENERATOR OUTPUT\n2 CH1 DUT CHANNEL 1 INPUT\n";
const std::string CONNS = PORTS + "####\n20 C X 1 2 50 OHM CABLE\n30 M X main X REAR SELECTOR\n";
const std::string PATHS = CONNS + "####\nSG_OUT CH1 1 2 20 X O\n";

struct Parsed {
    RConfigStatus status;
    int line;
    RouteConfig cfg;
};

// Clears the error text first, so what a test reads afterwards comes from this parse and not from
// an earlier one.
Parsed parse(const std::string& text)
{
    clear_error();
    Parsed p{};
    // Mode "r" only reads the buffer, so casting away const changes nothing in the text. The
    // stream uses the caller's string directly and is closed before the return.
    std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (text.empty())
        f = std::tmpfile();
    p.status = parse_r_config(f, &p.cfg, &p.line);
    std::fclose(f);
    return p;
}

// Needs only begin() and end(), so it also counts a list type that has no size(); it walks the
// whole list each time.
template <class List>
std::size_t size(const List& l)
{
    return static_cast<std::size_t>(std::distance(l.begin(), l.end()));
}

TEST(RConfig, EachMessageFromABrokenFileWithItsLine)
{
    // "1 1:C" is 5 characters, so the line has 405, over the limit of 399. Its text follows the
    // form of a switch command, leaving length as the reason for refusal.
    const std::string long_line = PATHS + "####\n1 1:C" + std::string(400, '1') + "\n";
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"1 SG_OUT OUTPUT\n", 1, "CAN'T FIND VERSION NO. IN R_CONFIG FILE"},
        {"# no keyword here\n\n1 SG_OUT OUTPUT\n", 3, "CAN'T FIND VERSION NO. IN R_CONFIG FILE"},
        {"# $Revision: 0.0 $\n1 SG_OUT OUTPUT\n", 2, "CAN'T FIND VERSION NO. IN R_CONFIG FILE"},
        {HEAD + "1 SG_OUT\n", 2, "ROUTER-> MISSING FIELD IN PORT DEFINITION (1 SG_OUT)"},
        {HEAD + "SG_OUT 1 OUTPUT\n", 2, "ROUTER-> MISSING FIELD IN PORT DEFINITION (SG_OUT 1 OUTPUT)"},
        {PORTS + "####\n20 C X 1\n", 5, "ROUTER-> MISSING FIELD IN CONN. DEFINITION (20 C X 1)"},
        {PORTS + "####\n20 C X 1 2\n", 5, "ROUTER-> MISSING FIELD IN CONN. DEFINITION (20 C X 1 2)"},
        {PORTS + "####\n20 c X 1 2 CABLE\n", 5, "ROUTER-> INVALID CONN. TYPE USED IN R_CONFIG FILE"},
        {PORTS + "####\n20 S X 1 2 CABLE\n", 5, "ROUTER-> INVALID CONN. TYPE USED IN R_CONFIG FILE"},
        {PORTS + "####\n20 C 21,,22 1 2 CABLE\n", 5, "ROUTER-> INVALID LIST IN CONN. DEFINITION (20 C 21,,22 1 2 CABLE)"},
        {CONNS + "####\nSG_OUT CH1 1 2 20 X\n", 8, "ROUTER-> MISSING FIELD IN PATH DEFINITION (SG_OUT CH1 1 2 20 X)"},
        {CONNS + "####\nSG_OUT CH1 1 2 20 X Z\n", 8, "ROUTER-> INVALID RESET CODE IN R_CONFIG FILE"},
        {CONNS + "####\nSG_OUT CH1 1 2 20 X o\n", 8, "ROUTER-> INVALID RESET CODE IN R_CONFIG FILE"},
        {CONNS + "####\nSG_OUT CH1 1A 2 20 X O\n", 8,
         "ROUTER-> INVALID COMMAND NUMBER IN PATH DEFINITION (SG_OUT CH1 1A 2 20 X O)"},
        // two separators in a row, one in front, and an id 0 would each end
        // the list there and drop the ids after them
        {CONNS + "####\nSG_OUT CH1 1 2 20,,30 X O\n", 8,
         "ROUTER-> INVALID LIST IN PATH DEFINITION (SG_OUT CH1 1 2 20,,30 X O)"},
        {CONNS + "####\nSG_OUT CH1 1 2 ,20 X O\n", 8, "ROUTER-> INVALID LIST IN PATH DEFINITION (SG_OUT CH1 1 2 ,20 X O)"},
        {CONNS + "####\nSG_OUT CH1 1 2 20 0,30 O\n", 8, "ROUTER-> INVALID LIST IN PATH DEFINITION (SG_OUT CH1 1 2 20 0,30 O)"},
        {PATHS + "####\n1\n", 10, "ROUTER-> MISSING FIELD IN AUTO SWITCH COMMAND (1)"},
        {PATHS + "####\n1 1:C101\n9 1:C102\n", 11, "ROUTER-> MISSING AUTO SWITCH COMMAND REF. (9) IN PATH DEF."},
        {long_line, 10, "ROUTER-> LINE LONGER THAN 399 CHARACTERS IN R_CONFIG FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        // The missing version has a status of its own because the loader treats it differently: it
        // ends the program, where other errors return -1.
        EXPECT_EQ(p.status, c.message.starts_with("CAN'T") ? RConfigStatus::no_version : RConfigStatus::failed);
        EXPECT_EQ(p.line, c.line);
        // The expected text is cut to 76 characters. The longest here has 75 and is compared
        // whole; a longer one added to the table must come back cut at 76.
        EXPECT_EQ(current_error_text(), c.message.substr(0, 76));
        // The station is left without routes.
        EXPECT_TRUE(p.cfg.ports.empty() && p.cfg.conns.empty() && p.cfg.paths.empty());
    }
}

TEST(RConfig, SectionsListsAndTheRecordsKept)
{
    // A first comment line is in section 1: ports after one "####" are read
    // as connections. A file that begins with "####" has its ports after it.
    Parsed p = parse(HEAD + "####\n1 SG_OUT SIGNAL GENERATOR RF OUTPUT\n");
    EXPECT_EQ(p.status, RConfigStatus::failed);
    EXPECT_STREQ(current_error_text(), "ROUTER-> INVALID CONN. TYPE USED IN R_CONFIG FILE");
    p = parse("####\n" + HEAD + "1 SG_OUT SIGNAL GENERATOR OUTPUT\n");
    ASSERT_EQ(p.status, RConfigStatus::ok) << current_error_text();
    EXPECT_EQ(size(p.cfg.ports), 1u);

    // The first definitions come from PORTS without its revision line. Port id 1 is then defined a
    // second time and the fifth section holds free text, and neither is an error.
    p = parse("# $Revision: 1.7 $\n# $Revision: 2.1 $\n" + PORTS.substr(HEAD.size()) +
              "\n1 sg_2 second  output   \n####\n"
              "20 C x 1 2 50 OHM CABLE\n21 C 20,22, 1 2 DIRECT\n22 C 20 002 +2 direct\n30 M 31 main OFF REAR SELECTOR\n"
              "####\nsg_out ch1 1 2 20,21 X O\nCH1 SG_OUT 3 X 22 x C\nSG_OUT CH2 x 4 X X D\nA B 1 3 X 20 X\n"
              "####\n1 1:O102;C101\n3 1:C5\n4 1:O5_\n####\nanything at all in section 5\n");
    ASSERT_EQ(p.status, RConfigStatus::ok) << current_error_text();
    EXPECT_EQ(p.cfg.version, "1.7");  // the first comment with a revision keyword
    // Newest first; names upper-cased, descriptions without trailing blanks.
    const RoutePort& last = p.cfg.ports.front();
    EXPECT_EQ(last.id, 1);
    EXPECT_EQ(last.name, "SG_2");
    EXPECT_EQ(last.description, "second  output");
    ASSERT_EQ(size(p.cfg.conns), 4u);
    // Returns a reference, so an id that is not found has to throw; the test framework reports
    // that as a failure.
    auto conn = [&](int id) -> const RouteConn& {
        for (const RouteConn& c : p.cfg.conns)
            if (c.id == id)
                return c;
        throw std::runtime_error("no conn");
    };
    EXPECT_TRUE(conn(20).conflicts.empty());  // "x" is upper-cased to X
    EXPECT_EQ(conn(21).conflicts, (std::vector<int>{20, 22}));  // one trailing separator is no harm
    // Port fields are read as numbers: 002 and +2 both give port 2.
    EXPECT_EQ(conn(22).port_a, 2);
    EXPECT_EQ(conn(22).port_b, 2);
    EXPECT_EQ(conn(30).kind, 'M');
    // For a hand switch the two fields after the conflicts are positions, not ports, and they keep
    // their case, unlike names.
    EXPECT_EQ(conn(30).position, "main");
    EXPECT_EQ(conn(30).second, "OFF");
    EXPECT_EQ(conn(20).state, CONN_UNDETERMINED);

    // Paths are newest first too: paths[0] is the last line of the section, "A B", and paths[3] is
    // the first, "sg_out ch1".
    std::vector<const RoutePath*> paths;
    for (const RoutePath& path : p.cfg.paths)
        paths.push_back(&path);
    ASSERT_EQ(paths.size(), 4u);
    const RoutePath& ab = *paths[0];
    EXPECT_EQ(ab.label1, "A");
    EXPECT_EQ(ab.remove, (std::vector<int>{20}));
    EXPECT_EQ(ab.reset, ResetAction::leave);
    // Two paths name close command 1: only the one later in the file gets it.
    EXPECT_EQ(ab.close_text, "1:O102;C101");
    const RoutePath& sg1 = *paths[3];
    EXPECT_EQ(sg1.label1, "SG_OUT");
    EXPECT_EQ(sg1.label2, "CH1");
    // This path also names close command 1, but the later path took the text. The load still
    // succeeds and the text here stays unset.
    EXPECT_FALSE(sg1.close_text.has_value());
    EXPECT_EQ(sg1.remove, sg1.connect);  // remove X: the connect list
    EXPECT_EQ(sg1.reset, ResetAction::open);
    const RoutePath& ch1 = *paths[2];
    EXPECT_EQ(ch1.close_text, "1:C5");
    EXPECT_EQ(ch1.reset, ResetAction::close);
    // An X in a command number field, in either case, is stored as 0, meaning no command.
    EXPECT_EQ(paths[1]->close_number, 0);
    EXPECT_EQ(paths[1]->open_text, "1:O5_");
}

// The loaded routes are global state, so they are reset after each test, before the station itself
// is taken down.
class LoadRConfig : public StationFixture {
protected:
    void TearDown() override
    {
        reset_route_state();
        StationFixture::TearDown();
    }
};

TEST_F(LoadRConfig, TheStationsRoutesAndTheirMessages)
{
    EXPECT_EQ(load_r_config(), -1);
    EXPECT_STREQ(current_error_text(), "ROUTER-> CANNOT OPEN R_CONFIG FILE");
    EXPECT_EQ(r_config_version(), "");

    write_text(drive_ / "vorevud" / "r_config", PATHS);
    ASSERT_EQ(load_r_config(), 0) << current_error_text();
    EXPECT_EQ(r_config_version(), "1.2");
    EXPECT_NE(r_config_path().find("r_config"), std::string::npos);
    ASSERT_NE(find_path("CH1", "SG_OUT"), nullptr);  // either order
    EXPECT_NE(find_conn(30), nullptr);
    EXPECT_EQ(find_port(2)->description, "DUT CHANNEL 1 INPUT");

    // A failure leaves no routes at all.
    write_text(drive_ / "vorevud" / "r_config", PATHS + "####\n7 1:C1\n");
    EXPECT_EQ(load_r_config(), -1);
    EXPECT_EQ(find_path("SG_OUT", "CH1"), nullptr);
    EXPECT_EQ(find_port(1), nullptr);

    // No version before the first definition ends the program.
    write_text(drive_ / "vorevud" / "r_config", "1 SG_OUT OUTPUT\n");
    EXPECT_THROW((void)load_r_config(), TerminateRequest);
    EXPECT_STREQ(current_error_text(), "CAN'T FIND VERSION NO. IN R_CONFIG FILE");
}

// ---- the shipped route configuration ------------------------------------------

std::string source(const char* path) { return std::string(VRX_SOURCE_DIR) + "/" + path; }

// Ties the two shipped files together: a port, cable or switch position changed in r_config must
// be changed in the wiring as well. Connections are checked from r_config to the wiring only, so
// an extra cable in the wiring is not reported.
TEST(ShippedRConfig, LoadsAndAgreesWithTheSimulatedWiring)
{
    std::FILE* f = std::fopen(source("station/r_config").c_str(), "r");
    ASSERT_NE(f, nullptr);
    RouteConfig cfg;
    int line = 0;
    ASSERT_EQ(parse_r_config(f, &cfg, &line), RConfigStatus::ok) << current_error_text() << " line " << line;
    std::fclose(f);
    sim::World world;
    ASSERT_EQ(world.load_file(source("station/sim/wiring")), 0) << current_error_text();
    const sim::Wiring& w = world.wiring();

    // The loop below finds r_config's ports in the wiring; the equal count catches a port that
    // only the wiring has.
    EXPECT_EQ(size(cfg.ports), w.ports.size());
    for (const RoutePort& p : cfg.ports) {
        SCOPED_TRACE(p.id);
        ASSERT_NE(w.port(p.id), nullptr);
        EXPECT_EQ(w.port(p.id)->name, p.name);
        EXPECT_EQ(w.port(p.id)->description, p.description);
    }
    for (const RouteConn& c : cfg.conns) {
        SCOPED_TRACE(c.id);
        if (c.kind == 'C') {
            const sim::WiredCable* cable = w.cable(c.id);
            ASSERT_NE(cable, nullptr);
            EXPECT_EQ(cable->a, c.port_a);
            EXPECT_EQ(cable->b, c.port_b);
            EXPECT_EQ(cable->description, c.description);
        } else {
            // One hand switch may have several poles under the same connection id, and each must
            // agree on position and name. The count makes sure that at least one was compared.
            int poles = 0;
            for (const sim::WiredSwitchPole& p : w.switch_poles) {
                if (p.conn == c.id) {
                    ++poles;
                    EXPECT_EQ(p.position, c.position);
                    EXPECT_EQ(p.name, c.description);
                }
            }
            EXPECT_GT(poles, 0);
        }
        // The loader accepts a conflict id that names no connection, and a route command is
        // refused only when it needs it, so the ids are looked up here. The whole list is searched
        // because a conflict may name a connection defined later.
        for (int k : c.conflicts) {
            bool listed = false;
            for (const RouteConn& other : cfg.conns)
                listed = listed || other.id == k;
            EXPECT_TRUE(listed) << k;
        }
    }
    for (const RoutePath& p : cfg.paths) {
        SCOPED_TRACE(p.label1 + ":" + p.label2);
        // Connect and remove ids are not checked at load time either.
        for (const std::vector<int>* list : {&p.connect, &p.remove}) {
            for (int id : *list) {
                bool listed = false;
                for (const RouteConn& c : cfg.conns)
                    listed = listed || c.id == id;
                EXPECT_TRUE(listed) << id;
            }
        }
        // Fails for a number without a switch command, and also when two paths share a number,
        // since only the later one gets the text.
        EXPECT_EQ(p.close_number != 0, p.close_text.has_value());
        EXPECT_EQ(p.open_number != 0, p.open_text.has_value());
    }
}

TEST(ShippedRConfig, VrxcheckNamesTheLineOfABrokenOne)
{
    const std::string dir = ::testing::TempDir();
    const std::string broken = dir + "/r_config.broken";
    write_text(broken, PATHS + "####\n1 1:C101\n5 1:C102\n");
    // Known by its sections, whatever its name.
    const std::string named_otherwise = dir + "/routes.txt";
    // The version is found although an ordinary comment comes first. The path names commands 1 and
    // 2 with no switch section present, which is accepted and counted as 0 switch commands.
    write_text(named_otherwise, "# the bench\n" + PATHS);
    // The first entry holds the shipped file's version and counts, so a change to that file needs
    // this line updated.
    const struct {
        std::string path;
        int status;
        std::string line;
    } cases[] = {
        {source("station/r_config"), 0,
         ": ok route configuration, version 1.1, 26 ports, 11 connections, 46 paths, 72 switch commands"},
        {broken, 1, ":11: ROUTER-> MISSING AUTO SWITCH COMMAND REF. (5) IN PATH DEF."},
        {named_otherwise, 0, ": ok route configuration, version 1.2, 2 ports, 2 connections, 1 paths, 0 switch commands"},
    };
    for (const auto& c : cases) {
        std::FILE* p = ::popen((std::string(VRX_BIN_DIR) + "/vrxcheck " + c.path).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char out[256] = {};
        // Only the first line of output is read. It keeps its newline, hence the "\n" in the
        // comparison, and path and message together must fit in 255 characters.
        ASSERT_NE(std::fgets(out, sizeof out, p), nullptr);
        // pclose waits for the program and returns a wait status, from which WEXITSTATUS takes the
        // exit code: 0 for a good file, 1 for a broken one.
        EXPECT_EQ(WEXITSTATUS(::pclose(p)), c.status);
        EXPECT_EQ(std::string(out), c.path + c.line + "\n");
    }
}

}  // namespace
}  // namespace vrx::test
