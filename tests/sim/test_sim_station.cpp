// The station description loader and the attachment to the driver's seams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error.h"
#include "platform/portio.h"
#include "sim/devices/generic488.h"
#include "sim/devices/rx71.h"
#include "sim/devices/vrx20.h"
#include "sim/station/station.h"

namespace vrx::sim {
namespace {

// Loads station descriptions from text or files, places their boards and attaches a whole station
// to the driver, checking the result or the error text at each stage. Loading builds the devices,
// wiring and operator; placing then settles each board's ports from the environment or the
// description. Attaching from the environment goes further and installs the station's ports and
// DMA memory for the driver. The process environment is shared by all of this and written by
// placing, so the fixture clears its variables before and after every test.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2", "VRXSIM"})
            ::unsetenv(n);
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT has left the test early, so no attached station reaches
        // the next test. Most tests attach none, so detaching must also work then.
        detach_station();
        for (const char* n : {"GPIB0", "GPIB1", "GPIB2", "VRXSIM"})
            ::unsetenv(n);
    }
};

TEST_F(StationTest, DescriptionPlacesBoardsAndDevices)
{
    Station st;
    // The text mixes what a loader must accept: comments after a statement, quoted values with
    // spaces, a blank line and a CR before the line feed. Address 7.3 means primary 7, secondary
    // 3.
    ASSERT_EQ(st.load_text("# a station\n"
                           "board 1 setting=\"PC2 1 5 87\"   # the DUT's board\n"
                           "device 0 5 generic idn=\"MAKER,MODEL X,1,2\"\n"
                           "device 0 7.3 generic mute delay_us=500 gap_us=20\r\n"
                           "\n"
                           "seed 42\n"),
              0)
        << current_error_text();
    EXPECT_EQ(st.seed, 42u);
    auto* d = dynamic_cast<Generic488*>(st.bus(0).device_at(5));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->idn(), "MAKER,MODEL X,1,2");
    auto* m = dynamic_cast<Generic488*>(st.bus(0).device_at(7, 3));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->knobs.mute);
    EXPECT_EQ(m->knobs.reply_delay_us, 500);
    EXPECT_EQ(m->knobs.byte_gap_us, 20);
    ASSERT_EQ(st.place_boards(), 0);
    // The board's setting went to the environment for the driver.
    ASSERT_NE(std::getenv("GPIB1"), nullptr);
    EXPECT_STREQ(std::getenv("GPIB1"), "PC2 1 5 87");
    // Board 0 has no board statement of its own, only devices on it, and is placed all the same;
    // board 2 is named nowhere and stays unplaced.
    EXPECT_TRUE(st.board(0).placed);
    EXPECT_TRUE(st.board(1).placed);
    EXPECT_FALSE(st.board(2).placed);
    // The last number of the PC2 setting is the port base divided by 8: 87 * 8 = 696 = 0x2B8.
    EXPECT_EQ(st.board(1).ports[0], 0x2B8);
}

TEST_F(StationTest, SettingAlreadyInTheEnvironmentWins)
{
    ::setenv("GPIB1", "PC2 2 5 90", 1);
    Station st;
    ASSERT_EQ(st.load_text("board 1 setting=\"PC2 1 5 87\"\n"), 0);
    ASSERT_EQ(st.place_boards(), 0);
    // The environment's 90 gives port 720 and its DMA channel is 2; the description's 87 and 1
    // would have given 696 and channel 1.
    EXPECT_EQ(st.board(1).ports[0], 90 * 8);
    EXPECT_EQ(st.board(1).cfg.dma, 2);
}

TEST_F(StationTest, EmptySettingCountsAsUnset)
{
    // ADJ20.BAT and adj20.sh leave GPIB1 empty; as in DOS, where "SET GPIB1="
    // removes the variable, the station's own setting then places the board,
    // and board 1 does not fall onto a PCIIA board 0 at the default ports.
    ::setenv("GPIB0", "PC2A 1 7 0", 1);
    ::setenv("GPIB1", "", 1);
    Station st;
    ASSERT_EQ(st.load_text("board 0\nboard 1 setting=\"PC2 2 5 88\"\n"), 0);
    ASSERT_EQ(st.place_boards(), 0) << current_error_text();
    // The empty variable is replaced by the description's setting, so the driver reads the same
    // one the simulated board was placed with.
    EXPECT_STREQ(std::getenv("GPIB1"), "PC2 2 5 88");
    EXPECT_EQ(st.board(0).ports[0], 0x2E1);
    EXPECT_EQ(st.board(1).ports[0], 88 * 8);
    EXPECT_EQ(st.board(1).cfg.dma, 2);
}

TEST_F(StationTest, BadDescriptionsNameTheLine)
{
    struct Case {
        const char* text;
        // A fragment to be found anywhere in the error text, so a row can pin the line number or
        // leave it out.
        const char* message;
    };
    const Case cases[] = {
        {"bored 0\n", "LINE 1: UNKNOWN STATEMENT bored"},
        {"\nboard 3\n", "LINE 2: BAD BOARD NUMBER 3"},
        {"board\n", "MISSING BOARD NUMBER"},
        {"board 0 setting=\"PC2AXX 1 7 0\"\n", "BAD SETTING: BOARD TYPE LONGER"},
        {"board 0 colour=red\n", "UNKNOWN BOARD OPTION colour"},
        {"device 0 31 generic\n", "BAD GPIB ADDRESS 31"},
        {"device 0 30 generic\n", "BAD GPIB ADDRESS 30"},  // the board's own address
        {"device 0 5.x generic\n", "BAD GPIB ADDRESS 5.x"},
        {"device 0 5\n", "DEVICE NEEDS BOARD, ADDRESS AND TYPE"},
        {"device 0 5 toaster\n", "UNKNOWN DEVICE TYPE toaster"},
        {"device 0 5 generic volume=11\n", "BAD DEVICE: UNKNOWN OPTION volume"},
        {"device 0 5 generic delay_us=-3\n", "BAD DEVICE: BAD delay_us"},
        {"device 0 5 generic\ndevice 0 5 generic\n", "LINE 2: CANNOT ATTACH DEVICE AT 5"},
        {"device 0 5 generic idn=\"open\n", "UNTERMINATED QUOTE"},
        {"seed\n", "BAD SEED"},
        {"seed 1 2\n", "BAD SEED"},
        {"board 0\x01\n", "CONTROL CHARACTER"},
        {"wiring\n", "WIRING NEEDS ONE FILE"},
        {"operator clumsy\n", "OPERATOR NEEDS obey, ignore OR wrong_port clumsy"},
        {"operator\n", "OPERATOR NEEDS obey, ignore OR wrong_port"},
        {"operator obey=1\n", "OPERATOR NEEDS obey, ignore OR wrong_port obey"},
        {"operator obey switch=maybe\n", "BAD OPERATOR switch= maybe"},
        {"operator switch_asks=-1\n", "BAD OPERATOR switch_asks= -1"},
        {"wiring /no/such/wiring\n", "CAN'T OPEN /no/such/wiring"},
        {"device 0 7 rx71 unit=1 stuck_open=1,,2\n", "BAD DEVICE: BAD RELAY LIST"},
        {"device 0 3 rf71 unit=A\n", "BAD DEVICE: BAD unit"},
        {"device 0 3 rf71 tb_ppm=2000\n", "BAD DEVICE: BAD tb_ppm"},
        {"device 0 3 rf71 seed=-1\n", "BAD DEVICE: BAD seed"},
        {"device 0 14 rk63 stuck mode=V\n", "BAD DEVICE: UNKNOWN OPTION mode"},
        {"device 0 11 rn71 family=Dc\n", "BAD DEVICE: family IS Fg OR Sg"},
        {"device 0 22 aps1 unit=1 gain=2\n", "BAD DEVICE: UNKNOWN OPTION gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Station st;
        // Without this, the text left by an earlier row could satisfy the search below.
        clear_error();
        EXPECT_EQ(st.load_text(c.text, "T.SIM"), -1);
        EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos)
            << current_error_text();
    }
    Station st;
    EXPECT_EQ(st.load_text(std::string(600, 'x') + "\n"), -1);
    // The return value alone would not prove the length check: a line cut short would also fail,
    // as an unknown statement. The message tells the two apart.
    EXPECT_NE(std::string(current_error_text()).find("LINE TOO LONG"), std::string::npos);
}

TEST_F(StationTest, WiringIsReadFromBesideTheDescription)
{
    const std::string dir = ::testing::TempDir() + "/station_wiring";
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a station loads it. Binary mode keeps the line feeds as written.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    };
    // The wiring file is named without a directory, so it can be found only by looking beside the
    // description.
    write("good.sim", "device 0 7 rx71\nwiring w1\noperator wrong_port switch=refuse switch_asks=5\n");
    write("twice.sim", "wiring w1\nwiring w1\n");
    write("broken.sim", "# the wiring's own line is named\nwiring w2\n");
    write("w1", "PORT 1 A JACK A\nPORT 2 B JACK B\nRELAY 1 101 1 2\n");
    write("w2", "PORT 1 A JACK A\nRELAY 1 101 1 2\n");
    Station st;
    ASSERT_EQ(st.load_file(dir + "/good.sim"), 0) << current_error_text();
    EXPECT_TRUE(st.world().has_relay(1, 101));
    EXPECT_NE(dynamic_cast<Rx71*>(st.bus(0).device_at(7)), nullptr);
    EXPECT_EQ(st.sim_operator().policy, OperatorPolicy::wrong_port);
    EXPECT_EQ(st.sim_operator().switch_policy, SwitchPolicy::refuse);
    EXPECT_EQ(st.sim_operator().switch_asks_max, 5);
    Station twice;
    // Naming the same file again is no exception: a second wiring statement is refused.
    EXPECT_EQ(twice.load_file(dir + "/twice.sim"), -1);
    EXPECT_NE(std::string(current_error_text()).find("twice.sim LINE 2: WIRING GIVEN TWICE"), std::string::npos);
    Station broken;
    EXPECT_EQ(broken.load_file(dir + "/broken.sim"), -1);
    EXPECT_NE(std::string(current_error_text()).find("w2 LINE 2: UNKNOWN PORT 2"), std::string::npos)
        << current_error_text();
    std::filesystem::remove_all(dir);
}

TEST_F(StationTest, ShippedStationHasItsScannerOnTheWiring)
{
    Station st;
    ASSERT_EQ(st.load_file(std::string(VRX_SOURCE_DIR) + "/station/sim/station.sim"), 0) << current_error_text();
    EXPECT_EQ(st.sim_operator().policy, OperatorPolicy::obey);
    auto* rx = dynamic_cast<Rx71*>(st.bus(0).device_at(7));  // g_config: Rt 1 at address 7
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->unit(), 1);
    EXPECT_TRUE(st.world().has_relay(1, 101));
    EXPECT_TRUE(st.world().port_of(sim::Terminal::of("DUT", 1, "CH1")).has_value());
    // The DUT is on the wiring: its probe-compensation output drives its
    // port, and what a relay routes to its input meets the input's load.
    auto* dut = dynamic_cast<Vrx20*>(st.bus(1).device_at(1));
    ASSERT_NE(dut, nullptr);
    const Signal pc = st.world().resolve_port(9);
    EXPECT_EQ(pc.shape, Shape::square);
    EXPECT_EQ(pc.frequency, 1e3);
    st.world().set_relay(1, 201, true);  // PS_OUT to CH1
    // Drives 0.3 into the wiring; with relay 201 closed it reaches CH1, where the current is the
    // level divided by the input's resistance. A load of 1e6 would give 3e-7, against a tolerance
    // of 1e-12. The expected value takes the load from this DUT instance and not from a nominal
    // figure.
    st.world().drive(Terminal::of("Ps", 1, "SCOPE"), Signal::dc(0.3));
    EXPECT_NEAR(st.world().current_into(Terminal::of("DUT", 1, "CH1")).mean(),
                0.3 / dut->hidden().channel[0].meg_ohms, 1e-12);
}

TEST_F(StationTest, BoardsOnTheSamePortsAreRefused)
{
    Station st;
    // Loading accepts the pair, and the clash shows up only when the boards are placed, since the
    // environment can still move a board to other ports.
    ASSERT_EQ(st.load_text("board 0\nboard 1\n"), 0);  // both default to 0x2E1
    EXPECT_EQ(st.place_boards(), -1);
    EXPECT_NE(std::string(current_error_text()).find("SHARE PORT 0x2E1: SET GPIB1"), std::string::npos);
}

TEST_F(StationTest, AttachFromTheEnvironment)
{
    // No VRXSIM is a success and not an error: nothing is attached and there is no current
    // station.
    EXPECT_EQ(attach_station_from_env(), 0);  // unset: the host's ports
    EXPECT_EQ(current_station(), nullptr);
    ::setenv("VRXSIM", (std::string(VRX_SOURCE_DIR) + "/station/sim/station.sim").c_str(), 1);
    ASSERT_EQ(attach_station_from_env(), 0) << current_error_text();
    ASSERT_NE(current_station(), nullptr);
    // Compares addresses, to show that the driver's seams point at this station's own ports and
    // arena.
    EXPECT_EQ(port_io(), &current_station()->ports());
    EXPECT_EQ(dma_memory(), &current_station()->arena());
    EXPECT_NE(current_station()->bus(0).device_at(5), nullptr);
    detach_station();
    // Detaching must reset both pointers; otherwise the driver would keep using objects of the
    // detached station.
    EXPECT_EQ(port_io(), nullptr);
    EXPECT_EQ(dma_memory(), nullptr);
    ::setenv("VRXSIM", "/no/such/station.sim", 1);
    // A station that was asked for but can't be loaded is an error, unlike the unset variable
    // above.
    EXPECT_EQ(attach_station_from_env(), -1);
    EXPECT_NE(std::string(current_error_text()).find("CAN'T OPEN"), std::string::npos);
}

}  // namespace
}  // namespace vrx::sim
