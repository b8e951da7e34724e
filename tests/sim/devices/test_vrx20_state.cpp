// The station state file that keeps each simulated DUT's serial number, NV
// RAM and error log between runs: its form, whole-file replacement, a
// damaged file, and constants surviving a restart of the station.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/error.h"
#include "sim/devices/vrx20.h"
#include "sim/devices/vrx20_state.h"
#include "sim/station/station.h"

namespace vrx::sim::test {
namespace {

namespace fs = std::filesystem;
using vrx20::StateFile;
using vrx20::UnitState;
using vrx20::Units;

// Checks the saved state at three levels: the text form through format_state and parse_state, the
// file through StateFile, and a whole Station whose DUT picks its state up again. Each test works
// in a temporary directory of its own, removed afterwards. VRXSIMSTATE is cleared first because it
// overrides the path given in a station description. In these tests load answers 1 for a unit
// found, 0 for one with no entry and -1 for a damaged file.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and dir can be
        // taken from tmpl only after the call.
        std::string tmpl = (fs::temp_directory_path() / "vrx20-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = (dir / "vrxsim.sta").string();
        ::unsetenv("VRXSIMSTATE");
    }
    void TearDown() override
    {
        // With an error_code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller goes on.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    fs::path dir;
    std::string path;
};

UnitState sample()
{
    UnitState u;
    u.serial = "J654321";
    // 0x400 to 0x402 are adjacent and form one run, 02 24 FF; 0x1000 lies apart and must start
    // another.
    u.nv = {{0x400, 0x02}, {0x401, 0x24}, {0x402, 0xFF}, {0x1000, 0x7F}};
    // Quotes, a backslash and a control byte would break a quoted line if they were not escaped.
    u.errlog = {"Test Sequence \"ADJ\" Failed", "back\\slash and \x01 control"};
    return u;
}

TEST_F(StateFileTest, FormRoundTripsAndKnowsADamagedFile)
{
    // The key a unit is filed under may differ from the serial it holds: B010123 holds J654321.
    // The second unit covers empty NV RAM and an empty log.
    const Units units = {{"B010123", sample()}, {"C000001", UnitState{"C000001", {}, {}}}};
    const std::string text = vrx20::format_state(units);
    Units back;
    std::string why;
    ASSERT_TRUE(vrx20::parse_state(text, &back, &why)) << why;
    EXPECT_EQ(back, units);
    EXPECT_NE(text.find("nv 000400 0224FF\n"), std::string::npos) << text;  // one run per line

    struct Damage {
        const char* what;
        std::string text;
        const char* why;
    };
    std::string flipped = text;
    // One letter for another keeps the length and the line structure, so the checksum has to catch
    // it.
    flipped[text.find("J654321")] = 'K';
    // Adding 4 keeps "end" and its newline, so that text ends cleanly but lacks its sum line.
    // Texts without a final newline, the empty one included, count as cut short.
    const Damage cases[] = {
        {"a changed byte", flipped, "checksum does not match"},
        {"cut after a whole line", text.substr(0, text.find("end\n") + 4), "no checksum line"},
        {"cut inside a line", text.substr(0, text.size() / 2), "cut short"},
        {"no newline at the end", text.substr(0, text.size() - 1), "cut short"},
        {"empty", "", "cut short"},
        {"not ours", "hello\nsum 00000000\n", "checksum"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Units u;
        std::string w;
        EXPECT_FALSE(vrx20::parse_state(d.text, &u, &w));
        EXPECT_NE(w.find(d.why), std::string::npos) << w;
        // A refused text must not leave some of its units behind in the output.
        EXPECT_TRUE(u.empty());
    }
}

TEST_F(StateFileTest, SavingReplacesTheWholeFileAndKeepsOtherUnits)
{
    StateFile f(path);
    UnitState got;
    std::string why;
    EXPECT_EQ(f.load("B010123", &got, &why), 0);  // no file yet: a fresh unit
    ASSERT_EQ(f.save("C000001", UnitState{"C000001", {{5, 5}}, {}}, &why), 0) << why;
    // This second save must carry over C000001, which is already in the file.
    ASSERT_EQ(f.save("B010123", sample(), &why), 0) << why;
    ASSERT_EQ(f.load("B010123", &got, &why), 1) << why;
    EXPECT_EQ(got, sample());
    ASSERT_EQ(f.load("C000001", &got, &why), 1);
    EXPECT_EQ(got.nv.at(5), 5);
    EXPECT_EQ(f.load("H999999", &got, &why), 0);
    // Nothing but the file itself is left in the directory.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    // A leftover temporary file or a ".bad" copy would make this 2.
    EXPECT_EQ(entries, 1);
}

TEST_F(StateFileTest, ADamagedFileIsKeptAsideAndTheUnitStartsFresh)
{
    write(path, "vrxsim-state 1\nunit \"B010123\"\ngarbage\n");
    StateFile f(path);
    UnitState got;
    std::string why;
    EXPECT_EQ(f.load("B010123", &got, &why), -1);
    EXPECT_NE(why.find("checksum"), std::string::npos) << why;
    ASSERT_EQ(f.save("B010123", sample(), &why), 0) << why;
    // By the time the save returns, the damaged text has been kept byte for byte under the ".bad"
    // name.
    EXPECT_EQ(read(path + ".bad"), "vrxsim-state 1\nunit \"B010123\"\ngarbage\n");
    ASSERT_EQ(f.load("B010123", &got, &why), 1);

    // An unreadable path says why; a DUT on it starts with factory NV RAM
    // and says so in its error log, as a DUT whose NV memory failed does.
    fs::create_directory(dir / "adir");
    vrx20::Config c;
    // A directory exists at this path but cannot be read as a state file.
    c.state_path = (dir / "adir").string();
    Vrx20 dut(c);
    EXPECT_NE(dut.state_problem().find("STARTS WITH FACTORY NV RAM"), std::string::npos) << dut.state_problem();
    ASSERT_EQ(dut.error_log().size(), 1u);
    EXPECT_EQ(dut.error_log()[0], "NV memory checksum error - factory defaults restored");
}

// The whole path: a station description, the driver on board 1, a new
// station from the same description after the first is gone.
TEST_F(StateFileTest, ConstantsSurviveARestartOfTheStation)
{
    const std::string description = "board 1 setting=\"PC2 2 5 88\"\n"
                                     "device 1 1 vrx20 serial=B010123 state=\"" +
                                     path + "\"\n";
    auto dut_of = [](Station& st) { return dynamic_cast<Vrx20*>(st.bus(1).device_at(1)); };
    auto run = [](Station& st, const std::string& message) {
        Bus& b = st.bus(1);
        // On the GPIB, '?' is unlisten and '!' (0x20 + 1) makes address 1 listen.
        for (char c : std::string("?!"))
            b.command(static_cast<std::uint8_t>(c));
        const std::string m = message + "\n";
        // The flag is true just for the last byte, the newline, marking the end of the message.
        for (std::size_t i = 0; i < m.size(); ++i)
            (void)b.offer_data(static_cast<std::uint8_t>(m[i]), i + 1 == m.size());
        b.command('?');
    };
    {
        // The inner block destroys this station before the next one loads, so what the second
        // shows must come from the file.
        Station st;
        ASSERT_EQ(st.load_text(description), 0) << current_error_text();
        run(st, "PASSWORD HARPOON;:LONGCONSTANT:AT 3100, 548;:FLOATCONST:AT 3200, 0.0105");
        // The description still says B010123 afterwards, so the entry has to be found by that key
        // and give back the changed serial.
        run(st, "SERIAL \"J000777\";:ERRLOG:ADD \"kept\"");
    }
    Station st;
    ASSERT_EQ(st.load_text(description), 0) << current_error_text();
    Vrx20* d = dut_of(st);
    ASSERT_NE(d, nullptr);
    std::uint64_t v = 0;
    ASSERT_EQ(d->nv().read(3100, 4, &v), vrx20::NvRam::Access::ok);
    EXPECT_EQ(v, 548u);
    EXPECT_EQ(d->serial(), "J000777");
    ASSERT_FALSE(d->error_log().empty());
    EXPECT_EQ(d->error_log().back(), "kept");
    EXPECT_EQ(d->state_problem(), "");

    // Another unit on the same file starts fresh and leaves the first alone;
    // VRXSIMSTATE moves the file.
    const std::string other = (dir / "other.sta").string();
    ::setenv("VRXSIMSTATE", other.c_str(), 1);
    Station st2;
    // The directory in state= does not exist, so the DUT depends on the variable. It is unset
    // again before the command below, which shows that the path is fixed at load.
    ASSERT_EQ(st2.load_text("device 1 1 vrx20 serial=C111111 state=/nonexistent/x.sta\n"), 0);
    ::unsetenv("VRXSIMSTATE");
    EXPECT_EQ(dut_of(st2)->serial(), "C111111");
    run(st2, "PASSWORD HARPOON;:WORDCONSTANT:AT 10, 1");
    EXPECT_TRUE(fs::exists(other));
    EXPECT_NE(read(path).find("J000777"), std::string::npos);
}

TEST_F(StateFileTest, DescriptionLinesOfTheDut)
{
    struct Case {
        const char* line;
        const char* message;  // "" when the line is good
    };
    // 40 is refused as an address because GPIB primary addresses end at 30.
    const Case cases[] = {
        {"device 1 1 vrx20\n", ""},
        {"device 1 1 vrx20 model=VRX21 fw=v1.0 errlog=\"a|b\" mute srq_delay_us=5\n", ""},
        {"device 1 1 vrx20 model=VRX99\n", "BAD DEVICE: BAD model"},
        {"device 1 1 vrx20 colour=red\n", "BAD DEVICE: UNKNOWN OPTION colour"},
        {"device 1 1 vrx20 moved=40\n", "BAD DEVICE: BAD moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Station st;
        // Without this, a message left by an earlier case could satisfy the check below.
        clear_error();
        const int r = st.load_text(c.line);
        if (!*c.message) {
            EXPECT_EQ(r, 0) << current_error_text();
            EXPECT_NE(dynamic_cast<Vrx20*>(st.bus(1).device_at(1)), nullptr);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos) << current_error_text();
        }
    }
    Station st;
    // moved=7 puts the DUT at address 7 although the line names 1, so address 1 must stay empty.
    ASSERT_EQ(st.load_text("device 1 1 vrx20 moved=7\n"), 0);
    EXPECT_EQ(st.bus(1).device_at(1), nullptr);
    EXPECT_NE(dynamic_cast<Vrx20*>(st.bus(1).device_at(7)), nullptr);
}

}  // namespace
}  // namespace vrx::sim::test
