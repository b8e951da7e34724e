// The bus console: its commands on the simulated station, and the vrxbus
// program scripted through standard input.
#include "gpib_fixture.h"

#include <cstdio>
#include <string>

#include "dut/gpib/bus_console.h"

namespace vrx::test {
namespace {

// Runs a script through the console over in-memory streams and returns all it printed. The return
// value of run_console is dropped: callers judge success by s.failed, which stays readable because
// the state is passed by reference and outlives the run.
std::string run_lines(ConsoleState& s, const std::string& lines)
{
    // fmemopen takes a writable buffer, so the const script is copied first; the copy must live
    // until the stream is closed.
    std::string input = lines;
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    char* out_buf = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_buf, &out_size);
    (void)run_console(s, in, out, false);
    std::fclose(in);
    // open_memstream sets out_buf and out_size for good only on a flush or close, so the close has
    // to come before the text is copied. The buffer is then the caller's to free.
    std::fclose(out);
    std::string text(out_buf, out_size);
    std::free(out_buf);
    return text;
}

TEST_F(GpibTest, ConsoleCommandsAndTheirOutput)
{
    ::setenv("GPIB2", "PC2 1 5 88", 1);  // where the station has no board
    auto* dev = add_generic(0, 5);
    add_generic(0, 6);
    attach();
    struct Case {
        const char* lines;
        const char* expected;  // a part of the output
        bool failed;
    };
    // In the poll case, *ESE 1 lets operation complete through to the event summary bit and *SRE
    // 32 lets that bit request service. The poll byte is thus 0x40 (RQS) + 0x20 = 0x60, or 96, and
    // since the poll takes the request back, the second srq finds the line released.
    const Case cases[] = {
        {"device 5\n*IDN?\n", "VOREVUD,SIM488,0,1.00\n", false},
        {"device 5\nquery *OPC?\n", "1\n", false},
        {"device 5\nwrite DATA? 3\nread\n", "ABC\n", false},
        {"device 5\nwrite DATA? 30\nread 4\n", "ABCD\n(4 bytes, no END: more may follow)\n", false},
        {"device 5\n*ESE 1;*SRE 32;*OPC\nsrq\npoll\nsrq\n",
         "SRQ asserted\npoll byte 0x60 (96) RQS\nSRQ not asserted\n", false},
        {"device 5\nstatus\n", "status 0x0000 \n", false},
        {"timeout 100\ndevice 9\n*IDN?\n", "write failed: status 0xE000 ERR TIMO ENOL\n  no listener on the bus\n",
         true},
        {"device 30\n", "device: give an address 0-29", true},
        {"board 3\n", "board: give 0, 1 or 2", true},
        {"cmd 3F zz\n", "cmd: give hex bytes", true},
        {"board 2\ndevice 5\n*IDN?\n", "board 2 does not respond: BOARD 2 DOES NOT RESPOND", true},
        {"help\n", "serial-poll the device", false},
        {"quit\n*IDN?\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The time limit belongs to the driver and not to ConsoleState, so the case that sets 100
        // ms would otherwise pass it on to the cases after it.
        gpib_set_timeout(30000);
        ConsoleState s;
        const std::string out = run_lines(s, c.lines);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(s.failed, c.failed) << out;
    }
    // Raw command bytes, hex and text, go out under ATN.
    ConsoleState s;
    // Drops what the cases above put on the bus, so that index 0 below is the first byte of this
    // script.
    st_->bus(0).clear_trace();
    (void)run_lines(s, "cmd 0x3F \"^\" 25\nclear\ntrigger\n");
    EXPECT_EQ(st_->bus(0).trace()[0].byte, 0x3F);
    EXPECT_EQ(st_->bus(0).trace()[1].byte, '^');
    // A bare 25 is read as hex like the prefixed form: 0x25, the listen address of device 5 (0x20
    // + 5), and not decimal 25.
    EXPECT_EQ(st_->bus(0).trace()[2].byte, 0x25);
    EXPECT_EQ(dev->clears(), 0);  // "clear" went to device 0, not 5
}

TEST_F(GpibTest, ConsoleLineCutByABreakAndItsUnaddressingCutAgain)
{
    add_generic(0, 5);
    attach(true);
    accept_breaks(true);
    // Every port access asks for a break: the query is cut, and so is the
    // unaddressing after it.
    rec_->break_always = true;
    ConsoleState s;
    std::string out;
    EXPECT_NO_THROW(out = run_lines(s, "device 5\n*IDN?\nstatus\n"));
    rec_->break_always = false;
    accept_breaks(false);
    EXPECT_NE(out.find("interrupted\n"), std::string::npos) << out;
    EXPECT_NE(out.find("status 0x"), std::string::npos) << out;  // the console went on
    // The status line that ran after the cut query does not wipe out the earlier failure.
    EXPECT_TRUE(s.failed);
}

TEST(VrxbusProgram, ScriptedIdentityQueryOnTheSimulatedStation)
{
    // The host's own GPIB0 is removed so that it cannot change the board setting. With stderr
    // merged into the output, the exact comparison below also fails on any stray message.
    const std::string cmd = std::string("printf '*IDN?\\n' | env -u GPIB0 VRXSIM=") + VRX_SOURCE_DIR +
                            "/station/sim/station.sim " + VRX_BIN_DIR + "/vrxbus -d 5 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = pclose(p);
    EXPECT_EQ(out, "VOREVUD,SIM488 GENERIC,0,1.00\n");
    EXPECT_EQ(rc, 0);
}

TEST(VrxbusProgram, BadStationFileIsReportedNotCrashed)
{
    const std::string cmd = std::string("echo '*IDN?' | ") + VRX_BIN_DIR + "/vrxbus --sim /nonexistent.sim 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = pclose(p);
    EXPECT_NE(out.find("CAN'T OPEN /nonexistent.sim"), std::string::npos) << out;
    // The shell reports a program killed by a signal as an exit status above 128, so WIFEXITED
    // alone would not rule out a crash; the value 2 does.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
}

// An ISA bus with no board on it: every port reads back all ones.
class EmptyBus final : public PortIo {
public:
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t, std::uint8_t) override {}
    bool dma_capable() const override { return false; }
};

TEST_F(GpibTest, TheBoardIsProbedBeforeTheConsoleTrustsIt)
{
    ::setenv("GPIB2", "PC2 1 5 88", 1);  // where the station has no board
    add_generic(0, 5);
    attach();
    std::string why;
    ConsoleState s;
    EXPECT_TRUE(console_board_answers(s, &why)) << why;
    s.board = 2;  // the station has no board 2
    EXPECT_FALSE(console_board_answers(s, &why));
    EXPECT_NE(why.find("no GPIB board answers as board 2"), std::string::npos) << why;
}

TEST_F(GpibTest, NoChipAtTheBoardsPortsIsToldAsNoBoard)
{
    // As on a host without the board: nothing answers at the ports the
    // setting gives.
    EmptyBus empty;
    // The driver now points at a local object, so the port access must be reset before this test
    // returns. The checks in between are EXPECTs, which do not leave early.
    set_port_io(&empty);
    std::string why;
    ConsoleState s;
    EXPECT_FALSE(console_board_answers(s, &why));
    EXPECT_NE(why.find("no GPIB board answers as board 0 at port 0x2E1 (GPIB0): BOARD 0 DOES NOT RESPOND"),
              std::string::npos)
        << why;
    set_port_io(nullptr);
}

// Returns the exit status and the merged output, with -1 for a program that could not be started
// or did not exit normally. VRXSIM and GPIB0 are removed so that the arguments alone choose the
// station. The arguments pass through a shell, so a command such as *IDN? needs its own quotes.
std::pair<int, std::string> run_vrxbus(const std::string& args)
{
    const std::string cmd = "env -u VRXSIM -u GPIB0 " + std::string(VRX_BIN_DIR) + "/vrxbus " + args + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p)
        return {-1, out};
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

TEST(VrxbusProgram, WithoutAStationOrRealItTouchesNoPortAndSaysWhy)
{
    const auto [rc, out] = run_vrxbus("-e status");
    EXPECT_EQ(rc, 2);
    EXPECT_NE(out.find("no simulated station (--sim FILE or VRXSIM) and no --real"), std::string::npos) << out;
    // The command given with -e must not have run at all, not merely have failed.
    EXPECT_EQ(out.find("status 0x"), std::string::npos) << out;
}

TEST(VrxbusProgram, ExitStatusTellsWhetherAnyCommandFailed)
{
    const std::string sim = std::string("--sim ") + VRX_SOURCE_DIR + "/station/sim/station.sim ";
    // Three outcomes: 0 when the commands succeed, 1 when one failed even though later ones
    // worked, and 2 when the program refuses to start, here because boards run from 0 to 2.
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"-d 5 -e '*IDN?' -e quit", 0},
        {"-e 'device 30' -e '*IDN?' -e quit", 1},  // failed first, then went on and quit
        {"-b 3", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_vrxbus(sim + c.args).first, c.status) << c.args;
}

}  // namespace
}  // namespace vrx::test
