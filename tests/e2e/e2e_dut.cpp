// vrxcal meets the DUT on the simulated station: it finds the DUT on board 1
// when it asks for the DUT's serial number, initialises it at the start of
// a sequence and prepares it, and the bus trace of the run says byte by
// byte what was said; a DUT that is not there, and a board 1 whose setting
// names board 0's chip, are reported to the operator.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "operator_steps.h"
#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

// From start-up to the serial number of a VRX24, which the DUT is asked for.
void to_serial_number(Terminal& t)
{
    start_up(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT DEVICE UNDER TEST (DUT)")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("DUT NAME : VRX24")) << t.screen();
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    answer(t, "INPUT:", "B010123");
}

void leave_from_the_error(Terminal& t)
{
    acknowledge(t);
    ASSERT_TRUE(t.wait_for("THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();
}

// The shipped station description with `from` replaced by `to`.
void edit_station(const StationFixture& s, const std::string& from, const std::string& to)
{
    const auto path = s.station() / "sim" / "station.sim";
    std::string text = StationFixture::read(path);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    s.write(path, text);
}

// A trace line: "%12.6f b%d %-8s %-3s %02X  %s" (time, board, talker or
// ATN, EOI, byte, meaning).
bool is_byte_line(const std::string& line)
{
    if (line.size() < 33 || line[5] != '.' || line.substr(12, 2) != " b" || line[15] != ' ' ||
        line.substr(31, 2) != "  ")
        return false;
    const std::string who = line.substr(16, 8), eoi = line.substr(25, 3);
    const bool who_ok = who.rfind("ATN", 0) == 0 || who.find('>') != std::string::npos;
    return who_ok && (eoi == "EOI" || eoi == "   ") && std::isxdigit(static_cast<unsigned char>(line[29])) &&
           std::isxdigit(static_cast<unsigned char>(line[30])) && (line[14] == '0' || line[14] == '1');
}

}  // namespace

TEST(DutE2E, TheDutIsFoundInitialisedAndPreparedAndTheBusTraceSaysHow)
{
    StationFixture s;
    const auto trace_path = s.work() / "bus.trace";
    s.set_env("VRXBUSTRACE", trace_path.string());
    s.set_env("VEXATEMP", "23");
    s.set_env("VEXAHYD", "45");
    Terminal t(program(s, "vrxcal"));
    to_serial_number(t);
    ASSERT_TRUE(t.wait_for("PLEASE SELECT SEQUENCE TO EXECUTE")) << t.screen();
    choose(t, 2);
    ASSERT_TRUE(t.wait_for("SEQUENCE : PV")) << t.screen();
    // Found, initialised and prepared: the run goes on to the run mode.
    ASSERT_TRUE(t.wait_for("Let the VRX24 warm up for 20 minutes", 60s)) << t.screen();
    acknowledge(t);
    ASSERT_TRUE(t.wait_for(" RUN FULL SEQUENCE", 60s)) << t.screen();
    EXPECT_EQ(t.screen().find("DUT I/O ERROR"), std::string::npos) << t.screen();
    t.key(Key::F2);
    ASSERT_TRUE(reach(t, "THESE ARE THE INTERRUPT SELECTIONS:")) << t.screen();
    choose(t, 4);
    EXPECT_EQ(t.wait_exit(20s), 0) << t.screen();

    const std::string trace = StationFixture::read(trace_path);
    ASSERT_FALSE(trace.empty());
    const char* expected[] = {
        " b1 ATN          04  SDC\n",                         // device clear to the DUT
        " b1 30>          45  'E'  \"EVENT?\\n\"\n",            // where g_config says it is
        " b1 30>          2A  '*'  \"*STB?\\n\"\n",             // which status mode
        " b1 30>          44  'D'  \"DESE 255;*ESE 255;*SRE 32\\n\"\n",
        " b1 30>          2A  '*'  \"*RST;*OPC\\n\"\n",
        " b1 1> POLL      60  STB RQS\n",                      // the SRQ of the operation complete
        " b1 1>           34  '4'  \"402,\\\"Operation complete\\\"\\n\"\n",
        " b1 30>          3A  ':'  \":ACQUIRE:STATE RUN\\n\"\n",
        " b1 30>          49  'I'  \"ID?\\n\"\n",                  // the identity of the preparation
        " b1 30>          52  'R'  \"RECALL:SETUP FACTORY\\n\"\n",
    };
    std::size_t from = 0;
    for (const char* e : expected) {
        const auto at = trace.find(e, from);
        EXPECT_NE(at, std::string::npos) << "in order: " << e;
        if (at != std::string::npos)
            from = at;
    }
    // One byte a line, each with its time, board, talker and hex value.
    std::istringstream lines(trace);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 18), "# vrxsim bus trace");
    int bytes = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(is_byte_line(line)) << line;
        ++bytes;
    }
    EXPECT_GT(bytes, 200);
}

TEST(DutE2E, ADutThatIsNotOnTheBusIsReportedWhenItsSerialNumberIsAsked)
{
    StationFixture s;
    edit_station(s, "device 1 1 vrx20", "# device 1 1 vrx20");
    Terminal t(program(s, "vrxcal"));
    to_serial_number(t);
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 60s)) << t.screen();
    EXPECT_TRUE(t.wait_for("DUT I/O ERROR->  NO DUT FOUND ON THE BUS")) << t.screen();
    leave_from_the_error(t);
}

TEST(DutE2E, ABoardOneSettingThatNamesBoardZerosChipIsSaidOnceAndTheChipIsNotDrivenTwice)
{
    StationFixture s;
    // One board on the station; GPIB1 left empty, as the installer writes it.
    edit_station(s, "board 1 setting=\"PC2 2 5 88\"", "");
    edit_station(s, "device 1 1 vrx20", "# device 1 1 vrx20");
    s.set_env("GPIB1", "");
    const auto trace_path = s.work() / "bus.trace";
    s.set_env("VRXBUSTRACE", trace_path.string());
    Terminal t(program(s, "vrxcal"));
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 30s)) << t.screen();
    EXPECT_TRUE(t.wait_for("VEXA ERROR-> GPIB1 AND GPIB0 SHARE PORT 0x2E1: BOARD 1 IS NOT USED")) << t.screen();
    acknowledge(t);
    to_serial_number(t);
    ASSERT_TRUE(t.wait_for("VEXA SYSTEM ERROR", 60s)) << t.screen();
    EXPECT_TRUE(t.wait_for("DUT I/O ERROR-> GPIB1 AND GPIB0 SHARE PORT 0x2E1: BOARD 1 IS NOT USED")) << t.screen();
    leave_from_the_error(t);
    // Nothing meant for the DUT went out on the instruments' bus.
    const std::string trace = StationFixture::read(trace_path);
    EXPECT_EQ(trace.find("EVENT?"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_EQ(trace.find("*STB?"), std::string::npos);
}
