// The DUT link over GPIB on the simulated station, through the real board
// driver and emulated chip: finding the DUT (where g_config says, by the
// scan, with secondary addresses, not at all), opening the link again, the
// status modes, framed and counted reads, the bus commands, and the bus
// time limit that the scan and the timeout classes must give back.
#include "dut_fixture.h"

#include "dut/dutgpib.h"
#include "dut/dutintfc.h"

namespace vrx::test {
namespace {

using namespace std::string_literals;

constexpr std::int32_t CALLERS_LIMIT_MS = 12345;

class DutGpib : public DutLinkTest {
protected:
    // The listen addresses the controller used on board 1, in order.
    std::vector<int> listen_addresses() const
    {
        std::vector<int> out;
        for (const auto& e : st_->bus(1).trace()) {
            if (e.atn && e.byte >= 0x20 && e.byte <= 0x3D)
                out.push_back(e.byte - 0x20);
        }
        return out;
    }
    int commands(std::uint8_t byte) const
    {
        int n = 0;
        for (const auto& e : st_->bus(1).trace())
            n += e.atn && e.byte == byte;
        return n;
    }
};

TEST_F(DutGpib, LocatingTheDut)
{
    struct Case {
        const char* name;
        const char* g_config;   // the Dut record's items
        const char* station;    // what sits on board 1
        const char* error;      // "" when the link opens
        int device;             // the handle it is found at
        int entry_address;      // the record's address afterwards
        int entry_secondary;
    } cases[] = {
        {"at its g_config address", "IADDRESS \"1\"", "device 1 1 vrx20\n", "", 101, 1, -1},
        {"an address stored with its board", "IADDRESS \"101\"", "device 1 1 vrx20\n", "", 101, 101, -1},
        {"elsewhere, found by the scan", "IADDRESS \"1\"", "device 1 7 vrx20\n", "", 107, 7, -1},
        {"moved, found by the scan", "IADDRESS \"1\"", "device 1 1 vrx20 moved=12\n", "", 112, 12, -1},
        {"at its secondary address", "IADDRESS \"1\" ISADDRESS \"3\"", "device 1 1.3 vrx20\n", "",
         101 + (3 + 0x60) * 256, 1, 3},
        {"at another secondary address, found by the scan", "IADDRESS \"1\" ISADDRESS \"3\"",
         "device 1 4.9 vrx20\n", "", 104 + (9 + 0x60) * 256, 4, 9},
        {"nowhere", "IADDRESS \"1\"", "", "DUT I/O ERROR->  NO DUT FOUND ON THE BUS", 0, 1, -1},
        {"taking no byte", "IADDRESS \"1\"", "device 1 1 vrx20 stuck\n", "DUT I/O ERROR->  NO DUT FOUND ON THE BUS", 0,
         1, -1},
        {"on a board that is not there", "IADDRESS \"1\"", "board 1 absent\n", "DUT I/O ERROR-> BOARD 1 DOES NOT RESPOND",
         0, 1, -1},
        {"not in g_config", "", "device 1 1 vrx20\n",
         "DUT I/O ERROR-> NO DUT IN G_CONFIG FILE     \t\t\tFOR SYSTEM 1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_g_config(c.g_config);
        start(c.station);
        gpib_set_timeout(CALLERS_LIMIT_MS);
        const int rc = DutWrite("HEADER OFF");
        EXPECT_EQ(gpib_timeout_ms, CALLERS_LIMIT_MS) << "the caller's limit is back";
        if (*c.error) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(current_error_text(), std::string(c.error));
            EXPECT_FALSE(dut_state().link_open);
            continue;
        }
        ASSERT_EQ(rc, 10) << current_error_text();
        EXPECT_EQ(dut_state().device, c.device);
        ASSERT_NE(dut_entry(), nullptr);
        EXPECT_EQ(dut_entry()->address, c.entry_address);
        EXPECT_EQ(dut_entry()->secondary_address, c.entry_secondary);
        std::string reply;
        EXPECT_EQ(dut_query("ID?", &reply), 32);
        EXPECT_EQ(reply, "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n");
    }
}

TEST_F(DutGpib, TheFirstTryIsWhereGConfigSaysAndAFoundAddressIsWhereTheNextOpeningLooks)
{
    start("device 1 7 vrx20\n");
    ASSERT_EQ(DutWrite("HEADER OFF"), 10) << current_error_text();
    const std::vector<int> first = listen_addresses();
    ASSERT_GE(first.size(), 9u);
    // Device clear and "EVENT?" at 1, then the scan from 0 up to 7.
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 10),
              (std::vector<int>{1, 1, 0, 1, 2, 3, 4, 5, 6, 7}));
    // DCL at the board's first opening and at the interface initialisation.
    EXPECT_EQ(commands(0x14), 2);

    // Opened again (a new DUT set up): straight to 7, no scan, no reset.
    st_->bus(1).clear_trace();
    dut_link_reset();
    ASSERT_EQ(DutWrite("HEADER OFF"), 10) << current_error_text();
    const std::vector<int> again = listen_addresses();
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0], 7);
    EXPECT_EQ(again[1], 7);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0), 0);
    EXPECT_EQ(commands(0x04), 1);  // SDC to the DUT
    EXPECT_EQ(commands(0x14), 1);  // the interface initialisation only
    EXPECT_EQ(sent("EVENT?"), 1);
    EXPECT_EQ(sent("*STB?"), 1);

    // After the boards went offline the next opening resets board 1 again.
    EXPECT_EQ(d_close_comm(), 0);
    EXPECT_FALSE(dut_state().link_open);
    st_->bus(1).clear_trace();
    ASSERT_EQ(DutWrite("HEADER OFF"), 10) << current_error_text();
    EXPECT_EQ(commands(0x14), 2);
}

TEST_F(DutGpib, ABreakDuringTheScanStillGivesTheLimitBack)
{
    // Programmed I/O: an absent listener fails at once, so the break lands
    // in the scan.
    ASSERT_EQ(station_->load_text("board 1 setting=\"PC2 0 5 88\"\ndevice 1 20 vrx20\n"), 0);
    attach(true);
    gpib_set_timeout(CALLERS_LIMIT_MS);
    accept_breaks(true);
    rec_->break_after = 400;
    bool broke = false;
    try {
        (void)DutWrite("HEADER OFF");
    } catch (const BreakSignal&) {
        broke = true;
    }
    EXPECT_TRUE(broke);
    const std::vector<int> tried = listen_addresses();
    EXPECT_NE(std::find(tried.begin(), tried.end(), 3), tried.end()) << "the scan had begun";
    EXPECT_EQ(std::find(tried.begin(), tried.end(), 20), tried.end()) << "and was not done";
    EXPECT_EQ(gpib_timeout_ms, CALLERS_LIMIT_MS);
}

TEST_F(DutGpib, StatusModes)
{
    struct Case {
        const char* knobs;
        std::int16_t mode;
        int status;       // what DutWait gives for the 402 of "*OPC"
        int esr_queries;  // "*ESR?" sent for the SRQ
    } cases[] = {
        {"", STATUS_FROM_ESR, 1, 1},                             // the ESR's OPC bit
        {"stb_query_supported=false", STATUS_FROM_POLL, 0x60, 0},  // the poll byte: RQS and ESB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start(std::string("device 1 1 vrx20 ") + c.knobs + "\n");
        const Micros opened = now();
        ASSERT_EQ(DutWrite("DESE 255;*ESE 255;*SRE 32"), 25) << current_error_text();
        EXPECT_EQ(dut_state().status_mode, c.mode);
        // "*STB?" is answered after 2 s, or the read waits out its limit.
        EXPECT_GE(now() - opened, c.mode == STATUS_FROM_ESR ? 2'000'000 : 32'000'000);
        ASSERT_EQ(DutSrqOK(), 0);
        ASSERT_EQ(DutWrite("*OPC"), 4);
        const int esr_before = sent("*ESR?");
        int event = 0;
        EXPECT_EQ(DutWait(&event, 5), c.status);
        EXPECT_EQ(event, EVENT_OPERATION_COMPLETE);
        EXPECT_EQ(sent("*ESR?") - esr_before, c.esr_queries);
        (void)DutSrqNOK();
    }
}

TEST_F(DutGpib, FramedAndCountedReads)
{
    start();
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    std::string r;

    // A reply of exactly 32000 bytes is taken whole, zero bytes and all.
    ASSERT_EQ(dut_query("SIMDEBUG:BLOCK? 31992", &r), 32000) << current_error_text();
    ASSERT_EQ(r.size(), 32000u);
    EXPECT_EQ(r.substr(0, 7), "#531992");
    EXPECT_EQ(r[7], '\0');
    EXPECT_EQ(r[7 + 31991], static_cast<char>(31991 * 7 & 0xFF));
    EXPECT_EQ(r.back(), '\n');

    // A longer one is refused, and its rest is not taken for the next reply.
    EXPECT_EQ(dut_query("SIMDEBUG:BLOCK? 40000", &r), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!");
    {
        BusTimeLimit limit(500);
        EXPECT_EQ(DutRead(&r), -1);  // nothing is left to read
    }
    EXPECT_EQ(dut_query("ID?", &r), 32);
    EXPECT_EQ(r, "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n");

    // Counted: exactly so many bytes, then the rest up to END.
    ASSERT_EQ(DutWrite("SIMDEBUG:BLOCK? 100"), 19);
    EXPECT_EQ(DutNRead(&r, 50), 50);
    EXPECT_EQ(r.substr(0, 6), "#3100\0"s);
    EXPECT_EQ(DutNRead(&r, 100), 56);
    EXPECT_EQ(r.back(), '\n');
    EXPECT_EQ(DutNRead(&r, 0), 0);

    // Raw bytes out, as they are.
    const std::string block = "SIMDEBUG:BLOCK? 3";
    EXPECT_EQ(DutWriteN(block), 17);
    EXPECT_EQ(DutRRead(&r), 7);
    EXPECT_EQ(r, "#13\0\7\16\n"s);
    EXPECT_EQ(critical_depth(), 0);
}

TEST_F(DutGpib, WritesThatCannotGoOut)
{
    start();
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    EXPECT_EQ(DutWrite(""), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> WRITE FAILED");
    EXPECT_EQ(DutWriteN(std::string(70000, 'x')), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> WRITE FAILED");
    EXPECT_EQ(writeGPIB(""), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> CANNOT WRITE STRING TO DUT!");
    std::string r;
    EXPECT_EQ(readGPIB(&r, 70000), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!");
}

TEST_F(DutGpib, BusCommands)
{
    start();
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    struct Case {
        DutBusCommand command;
        std::uint8_t byte;
    } cases[] = {
        {BUS_REMOTE, 0x11}, {BUS_LOCAL, 0x01}, {BUS_DEVICE_CLEAR, 0x04}, {BUS_TRIGGER, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        const int before = commands(c.byte);
        EXPECT_EQ(dut_bus_command(c.command), 0) << current_error_text();
        EXPECT_EQ(commands(c.byte) - before, 1);
        EXPECT_FALSE(st_->bus(1).listener_addressed(1)) << "unaddressed afterwards";
        if (c.command == BUS_REMOTE) {
            EXPECT_TRUE(st_->bus(1).lockout(1));
        }
    }
    EXPECT_EQ(dut_bus_command(static_cast<DutBusCommand>(9)), -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> NO BUS COMMAND 9");
    dut()->knobs.stuck_handshake = true;
    EXPECT_EQ(dut_bus_command(BUS_DEVICE_CLEAR), 0);  // commands go under ATN, held or not
}

TEST_F(DutGpib, TimeoutClassesLastTheirScope)
{
    struct Case {
        int timeout_class;
        std::int32_t ms;
    } cases[] = {{1, 10000}, {2, 15000}, {3, 20000}, {4, 25000}, {5, 30000}, {0, 15000}, {-4, 15000}};
    gpib_set_timeout(CALLERS_LIMIT_MS);
    for (const Case& c : cases) {
        {
            DutTimeoutClass outer(c.timeout_class);
            EXPECT_EQ(gpib_timeout_ms, c.ms) << c.timeout_class;
            {
                DutTimeoutClass inner(1);
                EXPECT_EQ(gpib_timeout_ms, 10000);
            }
            EXPECT_EQ(gpib_timeout_ms, c.ms);
        }
        EXPECT_EQ(gpib_timeout_ms, CALLERS_LIMIT_MS);
    }
}

}  // namespace
}  // namespace vrx::test
