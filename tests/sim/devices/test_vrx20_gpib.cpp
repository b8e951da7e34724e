// The simulated VRX20 through the real board driver on board 1: the DUT
// transport's locate, status-mode choice, SRQ and serial poll with the
// event query; a DUT at another address; the bus trace file; and vrxbus.
#include "gpib_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dut/gpib/bus_console.h"
#include "sim/devices/vrx20.h"

namespace vrx::test {
namespace {

constexpr std::int16_t DUT = 101;  // board 1, address 1

class DutOnBoard1 : public GpibTest {
protected:
    sim::Vrx20* add_dut(const sim::vrx20::Config& c = {}, int address = 1)
    {
        auto d = std::make_unique<sim::Vrx20>(c);
        sim::Vrx20* raw = d.get();
        EXPECT_EQ(station_->add_device(1, address, -1, std::move(d)), 0);
        return raw;
    }
    void start()
    {
        // Board 1 where the shipped station has it, apart from board 0's
        // default ports.
        ::setenv("GPIB1", "PC2 2 5 88", 1);
        attach();
        ASSERT_GE(gpib_reset(-2), 0);
        (void)gpib_clear(-2);
    }
    bool write(const std::string& s)
    {
        const bool ok = gpib_write_string(s.c_str(), DUT) != 0;
        unaddress();
        return ok;
    }
    // A terminated read as the DUT transport makes it, or "<failed>".
    std::string read()
    {
        char buf[32001];
        const char* r = gpib_read_string(buf, 32000, DUT);
        unaddress();
        return r ? std::string(r) : "<failed>";
    }
    std::string query(const std::string& s)
    {
        if (!write(s))
            return "<write failed>";
        return read();
    }
    void unaddress() { (void)gpib_command(-2, "_?", 2); }
    // DutWait's loop: no sleeping, until SRQ or the time is up.
    bool wait_srq(Micros limit_us)
    {
        const Micros end = now() + limit_us;
        while (now() < end) {
            if (gpib_srq(-2) & GPIB_SRQ)
                return true;
        }
        return false;
    }
};

TEST_F(DutOnBoard1, QueriesAndTheTransportsOpening)
{
    add_dut();
    start();
    // Locate: device clear, "EVENT?" written, not read.
    EXPECT_GE(gpib_clear(DUT), 0);
    ASSERT_TRUE(write("EVENT?"));
    // Status mode: "*STB?", 2 s, a reply beginning with a digit is mode 2.
    ASSERT_TRUE(write("*STB?"));
    station_clock().sleep_us(2000000);
    EXPECT_EQ(read(), "0\n");  // the unread EVENT? reply went silently
    EXPECT_EQ(query("HEADER OFF;ID?"), "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n");
    EXPECT_EQ(query("*ESR?"), "0\n");
    EXPECT_EQ(gpib_srq(-2) & GPIB_SRQ, 0);
}

// init_dut and d_poll in both status modes: the 402 of "*RST;*OPC" comes
// with an SRQ, the poll byte has RQS, and nothing is left pending after.
TEST_F(DutOnBoard1, OperationCompleteThroughSrqSerialPollAndEventQuery)
{
    add_dut();
    start();
    ASSERT_TRUE(write("EVENT?"));
    for (const bool mode2 : {true, false}) {
        SCOPED_TRACE(mode2 ? "mode 2" : "mode 1");
        ASSERT_TRUE(write("DESE 255;*ESE 255;*SRE 32"));
        ASSERT_TRUE(write("HEADER OFF"));
        EXPECT_EQ(query("*ESR?"), "0\n");
        const Micros sent = now();
        ASSERT_TRUE(write("*RST;*OPC"));
        ASSERT_TRUE(wait_srq(30000000));
        EXPECT_GE(now() - sent, 500000);
        int stb = -1;
        EXPECT_GE(gpib_serial_poll(DUT, &stb), 0);
        EXPECT_EQ(stb, 0x60);
        if (mode2) {
            EXPECT_EQ(query("*ESR?"), "1\n");
        }
        EXPECT_EQ(query("EVENT?"), "402,\"Operation complete\"\n");
        EXPECT_FALSE(wait_srq(1000000));
    }
}

// The preparation and the internal calibration as the station runs them,
// in status mode 2: every event arrives with its SRQ, the ignored ones are
// swallowed, and the self test's reset ends with 401.
TEST_F(DutOnBoard1, InitCalibrationAndSelfTestAsTheStationRunsThem)
{
    add_dut();
    start();
    const std::vector<int> init_ignore = {212, 300, 401, 541, 543, 547, 548, 549};
    // d_poll and DutWait: the event of the next SRQ not in the ignore list,
    // or -1 when none comes in time.
    auto dut_wait = [&](Micros limit_us, const std::vector<int>& ignore) {
        const Micros end = now() + limit_us;
        do {
            while (gpib_srq(-2) & GPIB_SRQ) {
                int stb = -1;
                EXPECT_GE(gpib_serial_poll(DUT, &stb), 0);
                EXPECT_NE(query("*ESR?"), "0\n") << "an SRQ without a status";
                const int code = std::atoi(query("EVENT?").c_str());
                if (!(stb & 0x40) || std::find(ignore.begin(), ignore.end(), code) == ignore.end())
                    return code;
            }
        } while (now() < end);
        return -1;
    };
    ASSERT_TRUE(write("EVENT?"));
    ASSERT_TRUE(write("*STB?"));
    station_clock().sleep_us(2000000);
    ASSERT_EQ(read(), "0\n");
    // init_dut
    (void)gpib_clear(-2);
    (void)gpib_clear(-2);
    ASSERT_TRUE(write("DESE 255;*ESE 255;*SRE 32"));
    ASSERT_TRUE(write("HEADER OFF"));
    EXPECT_EQ(query("*ESR?"), "0\n");
    ASSERT_TRUE(write("*RST;*OPC"));
    EXPECT_EQ(dut_wait(30000000, init_ignore), 402);
    ASSERT_TRUE(write("DATA:START 1;STOP 500;WIDTH 1"));
    ASSERT_TRUE(write(":ACQUIRE:STOPAFTER RUNSTOP"));
    ASSERT_TRUE(write(":ACQUIRE:STATE RUN"));
    EXPECT_EQ(dut_wait(2000000, init_ignore), -1);
    // spc: the 548 after the 402 is swallowed while draining.
    ASSERT_TRUE(write(":PASSWORD HARPOON"));
    ASSERT_TRUE(write("CALIBRATE INTERNAL; *OPC"));
    EXPECT_EQ(dut_wait(300000000, init_ignore), 402);
    EXPECT_EQ(dut_wait(0, init_ignore), -1);
    const std::string word = query("LONGCONSTANT:AT? 1024");
    EXPECT_EQ(std::atoi(word.substr(word.rfind(',') + 1).c_str()), 548);
    // diags: the list cleared, PON alone requests service across the reset.
    ASSERT_TRUE(write("DESE 128; *ESE 128; *SRE 32; *PSC 0"));
    ASSERT_TRUE(write("DIAG:SELECT ALL"));
    ASSERT_TRUE(write(":DIAG:STATE EXECUTE"));
    EXPECT_EQ(dut_wait(60000000, {}), 401);
    ASSERT_TRUE(write("DESE 255;*ESE 255;*SRE 32; *PSC 1"));
    ASSERT_TRUE(write(":PASSWORD HARPOON"));
    ASSERT_TRUE(write(":HEADER OFF"));
    EXPECT_NE(query("DIAG:RESULT:FLAG?").find('P'), std::string::npos);
    EXPECT_EQ(gpib_srq(-2) & GPIB_SRQ, 0);
}

TEST_F(DutOnBoard1, ADutAtAnotherAddressIsFoundByTheScan)
{
    add_dut({}, 7);
    start();
    // Where g_config says: no listener.
    EXPECT_EQ(gpib_write_string("EVENT?", DUT), 0);
    EXPECT_EQ(gpib_status(1) & GPIB_NO_LISTENER_STATUS, GPIB_NO_LISTENER_STATUS);
    unaddress();
    gpib_set_timeout(100);
    int found = -1;
    for (int a = 0; a <= 30 && found < 0; ++a) {
        if (gpib_write_string("EVENT?", static_cast<std::int16_t>(100 + a)) != 0)
            found = a;
        unaddress();
    }
    gpib_set_timeout(15000);
    EXPECT_EQ(found, 7);
}

TEST_F(DutOnBoard1, WithoutTheStbQueryTheStatusReadTimesOut)
{
    sim::vrx20::Config c;
    c.stb_query = false;
    add_dut(c);
    start();
    gpib_set_timeout(15000);
    ASSERT_TRUE(write("*STB?"));
    station_clock().sleep_us(2000000);
    char buf[64];
    EXPECT_EQ(gpib_read_string(buf, 63, DUT), nullptr);
    EXPECT_EQ(gpib_status(1) & GPIB_TIMEOUT_STATUS, GPIB_TIMEOUT_STATUS);
    unaddress();
    EXPECT_EQ(query("EVQTY?"), ":EVQTY 1\n");  // only the power-on event
}

TEST_F(DutOnBoard1, BlockRepliesReadWhole)
{
    add_dut();
    start();
    ASSERT_TRUE(write("HEADER OFF;:SIMDEBUG:BLOCK? 32000"));
    std::string buf(32100, '\0');
    const int n = gpib_read(DUT, buf.data(), 32100);
    unaddress();
    ASSERT_EQ(n, 32000 + 7 + 1);
    EXPECT_EQ(buf.substr(0, 7), "#532000");
    EXPECT_EQ(buf[7 + 31999], static_cast<char>(31999 * 7 & 0xFF));
    EXPECT_EQ(buf[static_cast<std::size_t>(n - 1)], '\n');
}

TEST_F(DutOnBoard1, ConsoleReachesTheDut)
{
    add_dut();
    start();
    struct Case {
        const char* lines;
        const char* expected;
    };
    const Case cases[] = {
        {"board 1\ndevice 1\nHEADER OFF;ID?\n", "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n"},
        {"board 1\ndevice 1\nEVENT?;*ESE 1;*SRE 32;*OPC\nsrq\npoll\nsrq\n",
         "SRQ asserted\npoll byte 0x60 (96) RQS\nSRQ not asserted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string input = c.lines;
        std::FILE* in = fmemopen(input.data(), input.size(), "r");
        char* out_buf = nullptr;
        std::size_t out_size = 0;
        std::FILE* out = open_memstream(&out_buf, &out_size);
        ConsoleState s;
        (void)run_console(s, in, out, false);
        std::fclose(in);
        std::fclose(out);
        const std::string text(out_buf, out_size);
        std::free(out_buf);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_FALSE(s.failed) << text;
    }
}

std::string run_program(const std::string& cmd)
{
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "<popen failed>";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

TEST(Vrx20Program, VrxbusTalksToTheShippedStationsDut)
{
    const std::string state = (std::filesystem::temp_directory_path() / "vrx20-vrxbus.sta").string();
    const std::string cmd = std::string("printf 'HEADER OFF;ID?\\nSERIAL?\\n' | env -u GPIB0 -u GPIB1 VRXSIMSTATE=") +
                            state + " VRXSIM=" + VRX_SOURCE_DIR + "/station/sim/station.sim " + VRX_BIN_DIR +
                            "/vrxbus -b 1 -d 1 2>&1";
    EXPECT_EQ(run_program(cmd), "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n\"B010123\"\n");
    std::remove(state.c_str());
}

TEST(Vrx20Program, BusTraceFileShowsEveryByteWithItsMessage)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vrx20-trace-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path sim = dir / "t.sim";
    std::ofstream(sim) << "board 1 setting=\"PC2 2 5 88\"\ndevice 1 1 vrx20\n";
    const std::string cmd = std::string("printf 'HEADER OFF;ID?\\n*ESE 1;*SRE 32;*OPC\\npoll\\n' | env -u GPIB1 ") +
                            "VRXBUSTRACE=" + (dir / "bus.trace").string() + " VRXSIM=" + sim.string() + " " +
                            VRX_BIN_DIR + "/vrxbus -b 1 -d 1 2>&1";
    EXPECT_NE(run_program(cmd).find("CORVEL/VRX 24"), std::string::npos);
    std::ifstream in(dir / "bus.trace");
    std::ostringstream s;
    s << in.rdbuf();
    const std::string trace = s.str();
    const char* expected[] = {
        " b1 ATN          3F  UNL\n",
        " b1 ATN          21  LAD 1\n",
        " b1 30>          48  'H'  \"HEADER OFF;ID?\\n\"\n",
        " b1 30>      EOI 0A  LF\n",
        " b1 ATN          41  TAD 1\n",
        " b1 1>           43  'C'  \"CORVEL/VRX 24,CF:91.1CT,FV:v1.2\\n\"\n",
        " b1 ATN          18  SPE\n",
        " b1 1> POLL      60  STB RQS\n",
        " b1 ATN          19  SPD\n",
    };
    for (const char* e : expected)
        EXPECT_NE(trace.find(e), std::string::npos) << e << "\n" << trace.substr(0, 3000);
    // Every line after the heading is one byte.
    std::istringstream lines(trace);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 18), "# vrxsim bus trace");
    int bytes = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.substr(12, 3), " b1") << line;
        ++bytes;
    }
    EXPECT_GT(bytes, 60);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vrx::test
